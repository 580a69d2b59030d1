// exitTR: the orderly end of every run and the emergency end, the job's CPU
// time bookkeeping, the .stat line of every profile output and the steady
// summary of the .diag file.
// exitTR is called by everyone (driver, solver, support, signal handling,
// the model); stat_line by out_profiles; the start recordings by the
// start-up sequence and the transient phase. The end of a run returns to
// the run boundary (run_protected, set by dorvantic_main) with its code.
#include <sys/times.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "DateTime.h"
#include "InOut.h"
#include "dorvantic.h"
#include "driver.h"
#include "nl3bandv.h"
#include "signals.h"

JobRecord jobRecord;
const char exitTRInvoked[] = "!!! exitTR invoked";
const char exitTRSecondEntry[] = " for the 2nd time; exiting immediately\n\n";

namespace {

CpuTicks read_cpu() {
  struct tms now;
  times(&now);
  return {static_cast<long>(now.tms_utime), static_cast<long>(now.tms_stime)};
}

// Ticks per second; read here too when the job start was not recorded.
double tick_rate() {
  if (jobRecord.clkTck <= 0.) jobRecord.clkTck = static_cast<double>(sysconf(_SC_CLK_TCK));
  return jobRecord.clkTck;
}

void write_dashes(FILE *f, int n) {
  for (int i = 0; i < n; i++) fputc('-', f);
  fputc('\n', f);
}

// The .stat ending after the totals (or for steady = 1 alone): whole-job CPU
// time and dates.
void write_job_lines(FILE *f) {
  // A run that randomised names its seed: "seed N" repeats it.
  if (solver.randomSeedFixed) fprintf(f, "Randomised estimates from seed = %d\n\n", solver.randomSeed);
  CpuTicks now = read_cpu();
  double T = static_cast<double>((now.user + now.syst) -
                                 (jobRecord.cpuJobStart.user + jobRecord.cpuJobStart.syst)) /
             tick_rate();
  char line[160];
  whole_job_time_text(T, line, sizeof line);
  fputs(line, f);
  fputs("\n\n", f);
}

// The text of code -6: output lost (a full disk, say).
void lost_output_text(const char *lost, char *buf, size_t n) {
  snprintf(buf, n, trOutputLost.text, lost);
}

void write_dates(FILE *f) {
  fprintf(f, "Job started on %s,\n", jobRecord.jobStart);
  fprintf(f, " terminated on %s.\n", date_text());
}

// The end of a run as it travels to its boundary; nothing else catches it.
struct RunEnded {
  int code;
};

int boundaryDepth;  // run boundaries now active (nested: a run inside a test's)

}  // namespace

int run_protected(const std::function<void()> &body) {
  ++boundaryDepth;
  try {
    body();
  } catch (const RunEnded &end) {
    --boundaryDepth;
    // The end is complete: a later end in this process (the next run, a
    // test's next call) is a first entry again.
    jobRecord.exitCount = 0;
    inExitTR = 0;
    return end.code;
  } catch (...) {
    --boundaryDepth;
    throw;
  }
  --boundaryDepth;
  return runNotEnded;
}

void end_run(int code) {
  if (boundaryDepth == 0) exit(code);  // a hook called outside any run
  throw RunEnded{code};
}

int whole_job_time_text(double T, char *buf, int len) {
  int n = snprintf(buf, len, "Whole job %s time (user+system): %g sec", "CPU", T);
  auto add = [&](const char *fmt, auto v) {
    if (n >= 0 && n < len) n += snprintf(buf + n, len - n, fmt, v);
  };
  if (T >= 60.) {
    add("%s", " = ");
    if (T >= 3600.) {
      int H = static_cast<int>(std::floor(T / 3600.));
      add("%d h", H);
      T -= 3600. * H;
    }
    if (T >= 60.) {
      int M = static_cast<int>(std::floor(T / 60.));
      add(" %d min", M);
      T -= 60. * M;
    }
    if (T > 0.) add(" %g sec", T);
  }
  return n < len ? n : len - 1;
}

void end_if_output_lost() {
  const char *lost = lost_output();
  if (lost == nullptr) return;
  lost_output_text(lost, msgBuf, MSGBUF_LEN);
  exitTR(trOutputLost.code, msgBuf);
}

void record_job_start() {
  strncpy(jobRecord.jobStart, date_text(), sizeof jobRecord.jobStart - 1);
  jobRecord.jobStart[sizeof jobRecord.jobStart - 1] = '\0';
  jobRecord.clkTck = static_cast<double>(sysconf(_SC_CLK_TCK));
  jobRecord.cpuJobStart = read_cpu();
}

void record_transient_start() {
  jobRecord.cpuTransStart = jobRecord.cpuLast = read_cpu();
}

int64_t stat_line(double tNow, int64_t steps, int64_t calls, int64_t iterations) {
  // Without a .stat file the line is skipped; the bookkeeping goes on.
  FILE *f = statFile;
  const int rootLen = static_cast<int>(strlen(inputState.outRoot));
  if (f != nullptr) {
    if (sepProf == -1)
      fprintf(f, "%#13g  n/a     ", tNow);
    else {
      // Profiles that went to a stand-in are not in the file of that name.
      const char *name = profFile == stdout ? "`stdout`" : profName;
      fprintf(f, "%#13g  %s%*s", tNow, name, rootLen + 5 - static_cast<int>(strlen(name)), " ");
    }
  }
  CpuTicks now = read_cpu();
  if (f != nullptr)
    fprintf(f, "%9.2f %6.2f", (now.user - jobRecord.cpuLast.user) / tick_rate(),
            (now.syst - jobRecord.cpuLast.syst) / tick_rate());
  jobRecord.cpuLast = now;
  const int64_t grown = steps - jobRecord.statTSteps;
  if (f != nullptr) {
    fprintf(f, " %7ld %7ld %8ld\n", static_cast<long>(grown),
            static_cast<long>(calls - jobRecord.statRunband), static_cast<long>(iterations - jobRecord.statIters));
    fflush(f);
  }
  jobRecord.statTSteps = steps;
  jobRecord.statRunband = calls;
  jobRecord.statIters = iterations;
  return grown;
}

void diag_steady_summary(int attempts, int iterations, const char *account) {
  if (diagFile == nullptr) return;
  fprintf(diagFile, "%cSteady state: %d attempt(s); %d iterations in the last attempt\n",
          CmntC, attempts, iterations);
  fprintf(diagFile, "%cIn last iteration:\n", CmntC);
  pr_runband_state(diagFile, CmntC);
  if (account != nullptr) fputs(account, diagFile);
  if (steady == 2) {
    fprintf(diagFile, "%c\n%cTransient calculation starting from the steady state:\n",
            CmntC, CmntC);
    diag_header();
  }
}

namespace {

// Everything exitTR does before the run ends; returns the run's code (-6
// when an output was lost).
int close_run(int code, const char *message) {
  orderly_end_begins();
  // The message may be composed in msgBuf, which a fault signal or a routine
  // called below could overwrite before the .stat file gets it.
  char kept[MSGBUF_LEN];
  const std::less<const char *> before;
  if (!before(message, msgBuf) && before(message, msgBuf + MSGBUF_LEN)) {
    memcpy(kept, msgBuf, MSGBUF_LEN);
    kept[MSGBUF_LEN - 1] = '\0';
    message = kept + (message - msgBuf);
  }
  fprintf(stderr, "\n %d: %s\n", code, message);
  fputs(exitTRInvoked, stderr);
  if (jobRecord.exitCount > 0) {
    fputs(exitTRSecondEntry, stderr);
    jobRecord.exitCount++;
    fflush(stderr);
    last_stat_line(code, message);  // the exit status is the .stat file's last code
    _exit(code);
  }
  fputs("; the following are called from exitTR:\n\n", stderr);
  jobRecord.exitCount = 1;

  if (jobRecord.exitLevelHook != nullptr) jobRecord.exitLevelHook();
  out_Other(0);
  out_profiles(0);
  close_output_file(&listFile);
  drop_empty_tdep();

  if (diagFile != nullptr) {
    if (steady != 1) diag_flush();
    if (solver.randomSeedFixed)
      fprintf(diagFile, "%cRandomised estimates from seed = %d\n", CmntC, solver.randomSeed);
    fputs("\n", diagFile);
    if (runCounts.strictFails > 0)
      fprintf(diagFile,
              "%c strict=1 failed to reduce cDiffM to the required value altogether %ld times\n",
              CmntC, static_cast<long>(runCounts.strictFails));
    close_output_file(&diagFile);
  }

  // The profiles file is closed before the .stat file gets the code, so
  // that a failed close still makes it -6.
  close_output_file(&profFile);

  // A run whose output could not all be written, or not all into its own
  // files, is no success: the .stat file (unless it is the one that
  // failed) and the exit status say so.
  char lostText[MSGBUF_LEN];
  auto check_lost = [&] {
    const char *lost = lost_output();
    const char *diverted = diverted_output();
    if ((lost == nullptr && diverted == nullptr) || code != 0) return;
    if (lost != nullptr)
      lost_output_text(lost, lostText, sizeof lostText);
    else
      snprintf(lostText, sizeof lostText, "%s", diverted);
    code = trOutputLost.code;
    message = lostText;
    fprintf(stderr, "\n %d: %s\n", code, message);
  };
  check_lost();

  if (statFile != nullptr) {
    const int rootLen = static_cast<int>(strlen(inputState.outRoot));
    if (steady == 1 || code == trIllegalInput.code) {
      fputs("\n", statFile);
      if (code == trIllegalInput.code) {
        write_dates(statFile);
        fprintf(statFile, "\n%d: %s\n", code, message);
      } else {
        write_job_lines(statFile);
      }
    } else {
      write_dashes(statFile, rootLen + 64);
      fprintf(statFile, "%*s", rootLen + 18, "Totals");
      fprintf(statFile, "%11.2f %6.2f", (jobRecord.cpuLast.user - jobRecord.cpuTransStart.user) / tick_rate(),
              (jobRecord.cpuLast.syst - jobRecord.cpuTransStart.syst) / tick_rate());
      fprintf(statFile, " %7ld %7ld %8ld\n", static_cast<long>(jobRecord.statTSteps),
              static_cast<long>(jobRecord.statRunband), static_cast<long>(jobRecord.statIters));
      if (jobRecord.statTotalsHook != nullptr) jobRecord.statTotalsHook(statFile);
      fputs("\n", statFile);
      write_job_lines(statFile);
    }
    if (code != trIllegalInput.code) {
      write_dates(statFile);
      fprintf(statFile, "\n%d: %s\n", code, message);
    }
    if (code != 0 && (outputSchedule.outFlags & outStepUnderWay) != 0 && steady != 1)
      fprintf(statFile, "  Terminated when trying to advance the solution to t = %le %s\n",
              t, timeUnit);
    fflush(statFile);
    close_output_file(&statFile);
    check_lost();
  }

  orderly_end_files_complete();
  freeNL3BANDV();
  fflush(stdout);
  fflush(stderr);
  return code;
}

void write_at_once(int code) {
  orderly_end_begins();
  fprintf(stderr, "\n%d: %s\n", code, msgBuf);
  fflush(stderr);
  drop_empty_tdep();
  if (statFile != nullptr) {
    fprintf(statFile, "\n%d: %s\n", code, msgBuf);
    fflush(statFile);
    close_output_file(&statFile);
  } else {
    last_stat_line(code, msgBuf);  // exitTR closed it already
  }
}

}  // namespace

void exitTR(int code, const char *message) { end_run(close_run(code, message)); }

void exitTR_from_signal(int code, const char *message) { exit(close_run(code, message)); }

void exit_at_once(int code) {
  write_at_once(code);
  end_run(code);
}

void exit_at_once_from_signal(int code) {
  write_at_once(code);
  exit(code);
}

void reset_job_record() { jobRecord = JobRecord{}; }
