// exitTR and exit_at_once: the .stat and .diag endings of every kind of run,
// the second entry, the emergency end and the standard streams that stand
// in for files that could not be created.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "run_end.h"
#include "term_fixture.h"

namespace {

const std::string kDashes(67, '-');  // root "run": 3 + 64
const char *kHead = "stat head\n";

// The lines after the totals (or after the blank line of steady = 1).
std::string job_lines(const std::string &codeLine) {
  return "Whole job CPU time (user+system): T\n\n"
         "Job started on Friday, 5 January 2024, 9:05:07 CET,\n"
         " terminated on DATE.\n\n" +
         codeLine + "\n";
}

const std::string kTotals = kDashes + "\n" +
                            "               Totals      12.34   0.56     120     150      600\n\n";
const std::string kZeroTotals = kDashes + "\n" +
                                "               Totals       0.00   0.00       0       0        0\n\n";

struct EndCase {
  const char *name;
  int steady;
  int code;
  const char *message;
  int outFlags;
  bool transientRan;  // CPU times and totals of a .stat line exist
  std::string statTail;
};

const EndCase kEnds[] = {
    {"TransientCompleted", 0, 0, "Completed successfully", 8, true,
     kTotals + job_lines("0: Completed successfully")},
    {"SteadyOneNoTotals", 1, 0, "Steady-state run completed successfully", 8, true,
     "\n" + job_lines("0: Steady-state run completed successfully")},
    {"SteadyOneFailureNoAttemptLine", 1, -4, "Convergence not achieved", 8, false,
     "\n" + job_lines("-4: Convergence not achieved")},
    {"SteadyTwoFailsInSteadyPhase", 2, -4,
     "Convergence not achieved;\n\t\t  change the initial guess for the steady-state solution", 0,
     false,
     kZeroTotals + job_lines("-4: Convergence not achieved;\n\t\t  change the initial guess for "
                             "the steady-state solution")},
    {"UpdateOtherAfterAcceptedStep", 0, 1007,
     "Termination requested from update_Other at this time", 0, true,
     kTotals + job_lines("1007: Termination requested from update_Other at this time")},
    {"InversionDuringAttempt", 0, -8, "Inversion failed in runband/lufac", 12, true,
     kTotals + job_lines("-8: Inversion failed in runband/lufac") +
         "  Terminated when trying to advance the solution to t = 1.234500e+03 sec\n"},
    {"SignalInSteadyTwoTransient", 2, 115, "(15) Killed from shell (SIGTERM)", 8, true,
     kTotals + job_lines("115: (15) Killed from shell (SIGTERM)") +
         "  Terminated when trying to advance the solution to t = 1.234500e+03 sec\n"},
    {"IllegalInput", 0, -2, "Correct the illegal input value(s) and rerun!", 0, false,
     "\nJob started on Friday, 5 January 2024, 9:05:07 CET,\n terminated on DATE.\n\n"
     "-2: Correct the illegal input value(s) and rerun!\n"},
};

class ExitEndings : public TermFiles, public ::testing::WithParamInterface<EndCase> {};

TEST_P(ExitEndings, StatDiagAndStatus) {
  const EndCase &k = GetParam();
  steady = k.steady;
  outputSchedule.outFlags = k.outFlags;
  t = 1234.5;
  outputSchedule.diagSteps = 2;  // steps sampled since the last .diag line
  if (k.transientRan) {
    jobRecord.cpuTransStart = {100, 20};
    jobRecord.cpuLast = {1334, 76};
    jobRecord.statTSteps = 120;
    jobRecord.statRunband = 150;
    jobRecord.statIters = 600;
  }
  statFile = open_file("run.stat", kHead);
  diagFile = open_file("run.diag", "diag head\n");
  listFile = open_file("run.par", "par\n");
  profFile = open_file("run.1", "prof\n");
  const std::string err = "\n " + std::to_string(k.code) + ": " + k.message +
                          "\n!!! exitTR invoked; the following are called from exitTR:\n\n";
  const EndOfRun end = end_of([&] { exitTR(k.code, k.message); });
  EXPECT_EQ(end.code, k.code);
  EXPECT_EQ(end.err, err);
  EXPECT_EQ(mask_stat(contents("run.stat")), kHead + k.statTail);
  // Unless steady = 1 the steps sampled since the last .diag line get theirs.
  const std::string diag = contents("run.diag");
  if (k.steady == 1) {
    EXPECT_EQ(diag, "diag head\n\n");
  } else {
    EXPECT_EQ(diag.rfind("diag head\n    1234.500000  ", 0), 0u) << diag;
    EXPECT_EQ(std::count(diag.begin(), diag.end(), '\n'), 3) << diag;
    EXPECT_EQ(diag.substr(diag.size() - 2), "\n\n") << diag;
  }
  EXPECT_EQ(contents("run.par"), "par\n");
  EXPECT_EQ(contents("run.1"), "prof\n");
}

INSTANTIATE_TEST_SUITE_P(Kinds, ExitEndings, testing::ValuesIn(kEnds),
                         [](const testing::TestParamInfo<EndCase> &i) { return i.param.name; });

using ExitTR = TermFiles;

TEST_F(ExitTR, DiagCountsStrictFailures) {
  runCounts.strictFails = 3;
  diagFile = open_file("run.diag", "d\n");
  EXPECT_EQ(end_of([] { exitTR(0, "Completed successfully"); }).code, 0);
  EXPECT_EQ(contents("run.diag"),
            "d\n\n# strict=1 failed to reduce cDiffM to the required value altogether 3 times\n");
}

TEST_F(ExitTR, RootLengthSetsTotalsWidth) {
  strcpy(inputState.outRoot, "longer_root");  // 11 characters
  statFile = open_file("run.stat");
  EXPECT_EQ(end_of([] { exitTR(0, "Completed successfully"); }).code, 0);
  std::string text = contents("run.stat");
  EXPECT_EQ(text.substr(0, 76), std::string(75, '-') + "\n");
  EXPECT_EQ(text.substr(76, 29 + 18), std::string(23, ' ') + "Totals       0.00   0.00");
}

TEST_F(ExitTR, SecondEntryEndsAtOnceWithSecondCode) {
  jobRecord.exitCount = 1;
  statFile = open_file("run.stat", kHead);
  EXPECT_EXIT(exitTR(7, "second"), testing::ExitedWithCode(7),
              re_escape("\n 7: second\n!!! exitTR invoked for the 2nd time; exiting immediately\n\n"));
  EXPECT_EQ(contents("run.stat"), kHead);
}

// A stream whose first write re-enters exitTR, as a model hook or a failing
// routine would while exitTR writes the job record.
ssize_t reenter_on_write(void *, const char *, size_t) {
  exitTR(9, "again");
}

TEST_F(ExitTR, ReentryFromInsideEndsWithSecondCode) {
  cookie_io_functions_t io{};
  io.write = reenter_on_write;
  statFile = fopencookie(nullptr, "w", io);
  ASSERT_NE(statFile, nullptr);
  EXPECT_EXIT(exitTR(0, "Completed successfully"), testing::ExitedWithCode(9),
              re_escape("\n 0: Completed successfully\n!!! exitTR invoked; the following are "
                        "called from exitTR:\n\n\n 9: again\n!!! exitTR invoked for the 2nd "
                        "time; exiting immediately\n\n"));
  statFile = nullptr;  // never flushed in this process
}

// After the end: are the standard descriptors still open, and did exitTR
// leave every stream none?
void expect_streams_left_none() {
  EXPECT_NE(fcntl(1, F_GETFD), -1);
  EXPECT_NE(fcntl(2, F_GETFD), -1);
  for (FILE *f : {listFile, statFile, diagFile, tdepFile, profFile}) EXPECT_EQ(f, nullptr);
}

TEST_F(ExitTR, StandardStreamsStandingInStayOpen) {
  listFile = statFile = diagFile = stderr;
  profFile = stdout;
  const EndOfRun end = end_of([] { exitTR(0, "Completed successfully"); });
  EXPECT_EQ(end.code, 0);
  const size_t totals = end.err.find("Totals");
  EXPECT_NE(totals, std::string::npos) << end.err;
  EXPECT_NE(end.err.find("\n0: Completed successfully\n", totals), std::string::npos) << end.err;
  expect_streams_left_none();
}

TEST_F(ExitTR, FilesAreLeftNone) {
  statFile = open_file("run.stat");
  diagFile = open_file("run.diag");
  listFile = open_file("run.par");
  profFile = open_file("run.1");
  EXPECT_EQ(end_of([] { exitTR(5, "model's own"); }).code, 5);
  expect_streams_left_none();
  EXPECT_NE(contents("run.stat").find("\n5: model's own\n"), std::string::npos);
}

// An unbuffered .stat stream whose first write overwrites msgBuf, as a
// routine called by exitTR (a model hook, a listing) may do.
FILE *realStatFile;
ssize_t clobber_then_write(void *, const char *buf, size_t n) {
  strcpy(msgBuf, "overwritten meanwhile");
  return static_cast<ssize_t>(fwrite(buf, 1, n, realStatFile));
}

TEST_F(ExitTR, MessageInMsgBufSurvives) {
  // The message at the start of msgBuf and one further into it.
  for (int offset : {0, 4}) {
    snprintf(msgBuf, MSGBUF_LEN, "(2) Interrupted by user (Ctrl+C)");
    const std::string want = msgBuf + offset;
    realStatFile = open_file("run.stat");
    cookie_io_functions_t io{};
    io.write = clobber_then_write;
    statFile = fopencookie(nullptr, "w", io);
    ASSERT_NE(statFile, nullptr);
    setvbuf(statFile, nullptr, _IONBF, 0);
    jobRecord.exitCount = 0;  // each offset is a run's end of its own
    inExitTR = 0;
    EXPECT_EQ(end_of([&] { exitTR(102, msgBuf + offset); }).code, 102);
    EXPECT_EQ(statFile, nullptr);  // closed by exitTR
    fclose(realStatFile);
    EXPECT_NE(contents("run.stat").find("\n102: " + want + "\n"), std::string::npos)
        << offset << ":\n" << contents("run.stat");
  }
}

TEST_F(ExitTR, AtOnceWritesMsgBufToStderrAndStat) {
  snprintf(msgBuf, MSGBUF_LEN, "illegal default text of Tau");
  statFile = open_file("run.stat", kHead);
  diagFile = open_file("run.diag", "d\n");
  const EndOfRun end = end_of([] { exit_at_once(-5); });
  EXPECT_EQ(end.code, -5);
  EXPECT_EQ(end.err, "\n-5: illegal default text of Tau\n");
  EXPECT_EQ(contents("run.stat"), std::string(kHead) + "\n-5: illegal default text of Tau\n");
  EXPECT_EQ(contents("run.diag"), "d\n");  // no other file gets a closing line
}

// The pending outputs of the last accepted level: pr_Other first, then the
// profiles with their .stat line.
TEST_F(ExitTR, PendingOutputsPrOtherThenProfiles) {
  outputSchedule.outFlags = 3;
  t = 1234.5;
  statFile = open_file("run.stat");
  profFile = open_file("run.1");
  const EndOfRun end = end_of([] { exitTR(0, "Completed successfully"); });
  EXPECT_EQ(end.code, 0);
  EXPECT_NE(end.err.find("exitTR:\n\n... pr_Other (out_Other)\n\n1234.5 sec "
                         "... pr_profiles (out_profiles) \n"),
            std::string::npos)
      << end.err;
  EXPECT_EQ(contents("run.stat").rfind("      1234.50  run.1   ", 0), 0u) << contents("run.stat");
}

TEST_F(ExitTR, AtOnceWithoutStatFile) {
  snprintf(msgBuf, MSGBUF_LEN, "no files yet");
  const EndOfRun end = end_of([] { exit_at_once(-5); });
  EXPECT_EQ(end.code, -5);
  EXPECT_EQ(end.err, "\n-5: no files yet\n");
}

// A profiles file whose close fails (NFS, a quota) lost its data: the run
// is no success, and the .stat file's code line says so.
ssize_t take_all(void *, const char *, size_t n) { return static_cast<ssize_t>(n); }
int failing_close(void *) { return -1; }

TEST_F(ExitTR, FailedCloseOfTheProfilesFileIsLostOutput) {
  reset_output_files();
  statFile = open_file("run.stat");
  cookie_io_functions_t io{};
  io.write = take_all;
  io.close = failing_close;
  profFile = fopencookie(nullptr, "w", io);
  ASSERT_NE(profFile, nullptr);
  const EndOfRun end = end_of([] { exitTR(0, "Completed successfully"); });
  reset_output_files();
  const std::string code = "-6: Writing into the output file run.1 failed; the output is incomplete";
  EXPECT_EQ(end.code, trOutputLost.code);
  EXPECT_NE(end.err.find("\n " + code + "\n"), std::string::npos) << end.err;
  const std::string stat = contents("run.stat");
  EXPECT_EQ(stat.find("\n0: "), std::string::npos) << stat;
  EXPECT_EQ(stat.rfind("\n" + code + "\n"), stat.size() - code.size() - 2) << stat;
}

}  // namespace
