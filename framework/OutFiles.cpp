// OutFiles: the output file family of one run (root.par, root.stat,
// root.diag, root.tdep, the profiles files root, root.1, root.2, ... and
// root.0), their column heads, the switch to the next profiles file and the
// removal of an empty .tdep file.
// Called by the start-up sequence (open_output, echo_initial_profiles), the
// phases (open_profile_file, diag_header) and the termination routines
// (drop_empty_tdep, close_output_file).
// A file that cannot be created is replaced by stderr (.par, .stat, .diag,
// .tdep) or stdout (profiles); such a stand-in is never closed, since the
// rest of the run still writes there. Either way the run is no success:
// the first file lost (a failed write or close) or, failing that, the
// first one diverted to a stand-in is kept for the code -6 of its end.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <initializer_list>

#include "InOut.h"
#include "dorvantic.h"
#include "driver.h"
#include "lufacv.h"
#include "nl3bandv.h"

namespace {

long tdepHeaderEnd = -1;  // stream position right after the .tdep header

// What became of the run's output, beyond what it claims; reset by
// reset_output_files.
struct OutputRecord {
  // The first output file whose writing failed (a full disk, say); empty
  // while every write succeeded.
  char lost[MAX1_STR_LEN + 16];
  // The -6 text for the first file that could not be created; empty while
  // every file was made.
  char diverted[MSGBUF_LEN];
};
OutputRecord outputRecord;

// root + suffix in a string of its own length (the root may have 74
// characters and the suffix any number of digits; an empty root with no
// suffix, the profiles file of sepProf = 0, is an empty name that cannot
// be opened, not an allocation of no characters).
char *root_name(const char *suffix) {
  size_t lr = strlen(inputState.outRoot), ls = strlen(suffix);
  char *s = makestr(std::max(static_cast<int>(lr + ls), 1));
  memcpy(s, inputState.outRoot, lr);
  memcpy(s + lr, suffix, ls + 1);
  return s;
}

// root + "." + n in plain decimal.
char *numbered_name(int n) {
  char suffix[16];
  snprintf(suffix, sizeof suffix, ".%d", n);
  return root_name(suffix);
}

bool is_standard(FILE *f) { return f == stderr || f == stdout; }

// The file a stream variable of the family writes.
const char *family_name(FILE *const *f, char *buf, size_t n) {
  const char *ext = f == &listFile ? ".par" : f == &statFile ? ".stat"
                  : f == &diagFile ? ".diag" : f == &tdepFile ? ".tdep" : nullptr;
  if (ext == nullptr) return profName != nullptr ? profName : inputState.outRoot;
  snprintf(buf, n, "%s%s", inputState.outRoot, ext);
  return buf;
}

// Remembers f, writing the file name, as lost unless an earlier loss is
// known. A stream of the family whose error flag is already set failed
// before f did (at one of its own flushes): the first of them in the order
// the files were opened is named instead.
void note_lost(FILE *f, const char *name) {
  if (outputRecord.lost[0] != '\0') return;
  char buf[MAX1_STR_LEN + 16];
  for (FILE **g : {&listFile, &statFile, &diagFile, &tdepFile, &profFile})
    if (*g != nullptr && *g != f && ferror(*g)) {
      f = *g;
      name = family_name(g, buf, sizeof buf);
      break;
    }
  snprintf(outputRecord.lost, sizeof outputRecord.lost, "%s",
           f == stdout ? "`stdout`" : f == stderr ? "`stderr`" : name);
}

// Flushes f and remembers it as lost when a write into it has failed; the
// name is the file's own or that of the standard stream standing in for it.
// Returns false for a failure.
bool written(FILE *f, const char *name) {
  if (f == nullptr) return true;
  bool ok = fflush(f) == 0 && !ferror(f);
  if (!ok) note_lost(f, name);
  return ok;
}

void dashes(FILE *f, size_t n) {
  for (size_t i = 0; i < n; i++) fputc('-', f);
  fputc('\n', f);
}

// The column heads of the .stat file; the widths follow the root and the
// time-unit name so that the heads stand over the columns of stat_line.
void stat_heads(size_t rootLen) {
  int w = sepProf < 0 ? 13 : static_cast<int>(rootLen) + 10;
  int L = static_cast<int>(strlen(timeUnit));
  fprintf(statFile, "   simulated  %*s_(sec)   time  runband       NR\n", w + 6,
          "CPU_time");
  if (L <= 1) {
    fprintf(statFile, "    time_(%s)   %-*s", timeUnit, w, "file");
  } else if (L <= 5) {
    fprintf(statFile, "%*stime_(%s)  %-*s", 6 - L, " ", timeUnit, w, "file");
  } else if (L == 6) {
    fprintf(statFile, "time_(%s) ", timeUnit);
    fprintf(statFile, " %-*s", w, "file");
  } else {
    fprintf(statFile, "time_(%s) ", timeUnit);
    int m = w + 7 - L;
    if (m > 4)
      fprintf(statFile, "%-*s", m, "file");
    else if (m >= 1)
      fprintf(statFile, "%*s", m, " ");
  }
  fputs("user   syst", statFile);
  fputs("   steps   calls  iterations\n", statFile);
  dashes(statFile, rootLen + 64);
  fprintf(statFile, "%#13g\n", tStart);
}

}  // namespace

FILE *open_output_file(const char *name, FILE *standIn) {
  FILE *f = fopen(name, "w");
  if (f != nullptr) return f;
  if (outputRecord.diverted[0] == '\0')
    snprintf(outputRecord.diverted, sizeof outputRecord.diverted, trOutputDiverted.text, name,
             strerror(errno),
             standIn == stdout ? "the standard output" : "the standard error stream");
  return standIn;
}

void close_output_file(FILE **f) {
  if (*f == nullptr) return;
  char buf[MAX1_STR_LEN + 16];
  const char *name = family_name(f, buf, sizeof buf);
  const bool ok = written(*f, name);
  FILE *closing = *f;
  *f = nullptr;
  // After the flush fclose has nothing left to write, but a file system
  // may report a failed write only now (NFS, quotas).
  if (!is_standard(closing) && fclose(closing) != 0 && ok) note_lost(nullptr, name);
}

const char *lost_output() {
  char buf[MAX1_STR_LEN + 16];
  for (FILE **f : {&listFile, &statFile, &diagFile, &tdepFile, &profFile})
    written(*f, family_name(f, buf, sizeof buf));
  return outputRecord.lost[0] != '\0' ? outputRecord.lost : nullptr;
}

const char *diverted_output() {
  return outputRecord.diverted[0] != '\0' ? outputRecord.diverted : nullptr;
}

void reset_output_files() {
  outputRecord.lost[0] = '\0';
  outputRecord.diverted[0] = '\0';
}

void diag_header() {
  fprintf(diagFile, "%c Minima and maxima between the time instants of the 1st column\n",
          CmntC);
  fprintf(diagFile, "%c (starting from tStart=%g); usually between pr_Other times.\n",
          CmntC, tStart);
  if (changeState.Nexcl > 0) {
    fprintf(diagFile,
            "%c                     tStep (sec)       cDiffMexcl cDiffMused  allIter   # t steps\n",
            CmntC);
    fprintf(diagFile,
            "%c   t (sec)         min        max         max        max      min  max  sampled\n",
            CmntC);
  } else {
    fprintf(diagFile,
            "%c                     tStep (sec)              cDiffM          allIter   # t steps\n",
            CmntC);
    fprintf(diagFile,
            "%c   t (sec)         min        max         min        max      min  max  sampled\n",
            CmntC);
  }
}

void open_output() {
  fprintf(stderr, "DORVANTIC (InOut): starting open_output for output root name: %s\n",
          inputState.outRoot);

  char *name = root_name(".par");
  listFile = open_output_file(name, stderr);
  file_header(listFile, name, true);
  free_string(1, &name);
  fprintf(listFile, "%c lufacv compiled with: TRUE_FABS=%d\n", CmntC, lufacv_true_fabs());
  fprintf(listFile, "%c dorvantic with: TRUE_FABS=%d, ", CmntC, lufacv_true_fabs());
  if (steady == 0) {
    fprintf(listFile, "attemptMAX=%d", -attemptsPerStep);
  } else {
    fprintf(listFile, "attemptMaxSTEADY=%d", attemptMaxSTEADY);
    if (steady == 2) fprintf(listFile, ", attemptMAX=%d", -attemptsPerStep);
  }
  fputc('\n', listFile);
  pr_solver_options(CmntC);

  if (statFile != nullptr) {
    name = root_name(".stat");
    file_header(statFile, name);
    free_string(1, &name);
  }
  size_t rootLen = strlen(inputState.outRoot);

  if (sepProf < 0) {
    diagFile = open_output_file("/dev/null", stderr);
  } else {
    name = root_name(".diag");
    diagFile = open_output_file(name, stderr);
    file_header(diagFile, name);
    free_string(1, &name);
    if (steady != 0)
      fprintf(diagFile, "%csteady = %d calculation\n%c~~~~~~~~~~~~~~~~~~~~~~\n%c\n",
              CmntC, steady, CmntC, CmntC);
    else
      diag_header();
    fflush(diagFile);
  }

  name = root_name(".tdep");
  tdepFile = open_output_file(name, stderr);
  file_header(tdepFile, name);
  free_string(1, &name);
  fflush(tdepFile);
  tdepHeaderEnd = ftell(tdepFile);

  if (sepProf > 0) sepProf = 1;
  open_profile_file(sepProf);

  if (statFile == nullptr) return;
  if (steady != 0) {
    fprintf(statFile, "\nsteady = %d calculation\n\n", steady);
    if (steady == 1) {
      fflush(statFile);
      return;
    }
  }
  stat_heads(rootLen);
  fflush(statFile);
}

void open_profile_file(int n) {
  if (n < 0) {
    profFile = fopen("/dev/null", "w");
    if (profFile == nullptr) profFile = stdout;
    return;
  }
  if (n >= 2) close_output_file(&profFile);
  free_string(1, &profName);
  profName = n == 0 ? root_name("") : numbered_name(n);
  profFile = open_output_file(profName, stdout);
  file_header(profFile, profName);
}

void echo_initial_profiles() {
  FILE *keptFile = profFile;
  char *keptName = profName;
  profName = numbered_name(0);
  profFile = open_output_file(profName, stdout);
  file_header(profFile, profName);
  fprintf(profFile, "%c Record of initial profiles", CmntC);
  if (init_from_file != nullptr)
    fprintf(profFile, " (after reinitialization from %s)", init_from_file);
  fputc('\n', profFile);
  progress("pr_profiles for initial profiles");
  pr_profiles(0);
  close_output_file(&profFile);
  free_string(1, &profName);
  profFile = keptFile;
  profName = keptName;
}

void drop_empty_tdep() {
  if (tdepFile == nullptr) return;
  char buf[MAX1_STR_LEN + 16];
  written(tdepFile, family_name(&tdepFile, buf, sizeof buf));
  if (is_standard(tdepFile)) {
    // A stand-in for root.tdep: nothing of ours to delete, and the stream
    // stays open for the rest of the run.
    tdepFile = nullptr;
    return;
  }
  long pos = ftell(tdepFile);
  FILE *closing = tdepFile;
  tdepFile = nullptr;
  if (fclose(closing) != 0) note_lost(nullptr, buf);
  if (pos > tdepHeaderEnd) return;
  char *name = root_name(".tdep");
  if (remove(name) == 0)
    fprintf(stderr, "\nFile %s deleted as nothing was written into it\n", name);
  free_string(1, &name);
}

