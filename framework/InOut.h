// InOut: the input phase (parameter declarations, the reader and dialogue,
// listings, the allowed-change points), the output file family, and the
// orderly end of a run (exitTR and the job statistics).
// Called by the start-up sequence, the phases and, for exitTR, by everyone.
#ifndef DORVANTIC_INOUT_H
#define DORVANTIC_INOUT_H

#include <cstdint>
#include <cstdio>

#include "DateLen.h"

#include "dorvantic.h"
#include "runstate.h"

constexpr int MAX1_STR_LEN = 80;

// What the reader keeps of the input phase (InOut_read.cpp), reset by
// reset_input.
struct InputState {
  char outRoot[MAX1_STR_LEN] = "";  // output root name, at most 74 characters
  char progName[MAX1_STR_LEN] = ""; // program name, shortened
  char cmntCAtStart = '#';          // CmntC when input began (the .par header)
  int defaultsOnly = 1;             // true until the first processed input line
  // Ownership flags of the two allocated strings for free_string (1: made
  // by the reader, may be freed).
  short cDiffMfExclOwned = 0, init_from_fileOwned = 0;
};
extern InputState inputState;

// ---- input phase ----
// The control parameters' declaration table (CTRLpar.h order), their
// 'Required' checks (1 when any failed) and the ownership flags of the two
// allocated strings for free_string (1: made by the reader, may be freed).
extern const ParDecl ctrlPar[];
extern const int ctrlParCount;
extern const int ctrlParFirstAdded;  // the PARX entries start here
int check_ctrl_PAR();
extern const char helpCDifMxEnd[], helpCDiffMfExcl[], helpInitFromFile[];


// The text of the banner below the model's title (starts and ends with '\n').
extern const char dorvanticBanner[];

// Verifies every declared default text (control list, then the model's);
// on any failure " ... CORRECT THE ABOVE ERROR(S) AND RECOMPILE ...", exit -5.
void check_PAR_format();
// Gives every parameter of the table its declared default again (the
// start of each run of a process; the texts passed check_PAR_format).
void restore_PAR_defaults(const ParDecl *tab, int n);
// 0 when text is a legal default of type; 1 after a message on stderr.
int check_PAR_default(const char *name, const char *type, const char *text,
                      const char *file);
// Converts text by type into *variable (the converted part is stored even
// on error); 0, or 1 after reporting the error.
int check_PAR_value(const char *name, void *variable, const char *type,
                    const char *text);
// The rule for every floating-point parameter of a table: a value that is
// not finite fails as the 'Required' condition isfinite(name), unless the
// parameter is declared any_double. Returns 1 when any failed.
int check_finite_PAR(const ParDecl *tab, int n);
// Copies text into dst (reserved characters + terminator) when it fits: 0;
// else reports, leaves dst unchanged, 1.
int copy_PAR_string(const char *name, char *dst, int reserved, const char *text);
// Input by name in one table: 0 when name is not in it; otherwise 1, with
// the value assigned (value null: the missing-value rule) and *errorFlag
// set on a failed conversion.
int input_PAR_table(const ParDecl *tab, int n, const char *name,
                    const char *value, int *errorFlag);
// The model's input by name (the table pdmPar): 1 when name is its own.
int input_PDM_PAR(int hasValue, const char *name, const char *value,
                  int *errorFlag);
// Writes the value of one declared parameter in its listing format
// (e-notation formats trimmed).
void print_PAR_value(FILE *f, const ParDecl *p);

// The whole input phase; returns the error flag (0: all input legal).
// Ends the process for -h/-d/-p/-c and ??? (0), an overlong root (-5),
// quit/bye (102).
int read_PAR(int argc, char **argv);
// The reader's state and every parameter (control list, its hand-written
// members, the model's) as at the start of a process.
void reset_input();
// End of input: the output root's folder takes files and the init_from_file
// profiles file can be read (each failure reported; 1 when any failed).
int check_run_files();
// Writes the .par header and parameter record, then exitTR(trIllegalInput).
[[noreturn]] void abort_input(int mode);
// Writes text to stderr and to the .stat file (opened on demand).
void report_input_error(const char *text);
// Opens outRoot.stat as statFile unless open (stderr when that fails).
void open_stat_file();

// ---- listings (into listFile; usage and menu into stderr) ----
void print_usage();
void print_menu();
// 0: defaults (-d); 1: with help (-p); -1: the parameter record.
void list_PAR(int mode);
void list_ctrl_PAR(int mode, const char *prefix);
void list_PDM_PAR(int mode, const char *prefix);
void find_ctrl_PAR(const char *text, int help);
void find_PDM_PAR(const char *text, int help);
// value in the e-notation format, trailing mantissa zeros removed; the
// text is in msgBuf (valid until msgBuf is next used).
const char *trim_exponent(double value, const char *format);

// ---- allowed-change points and cDifMxf ----
double cDifMxf_const(double tau);
// The allowed change per step: its point table, its coefficients and the
// routine of its mode (cdifmx.cpp). Made by the reader and
// prepare_cDifMxf, released by reset_cDifMxP.
struct AllowedChange {
  // cDifMxP table: entry i (1..cDifMxSlots-2) is point cDifMxPi, value -1
  // = not given; entry 0 is (tStepInit, cDifMxInit). Times are absolute
  // until prepare_cDifMxf turns entries 1..cDifMxNrel into elapsed times;
  // writing the record completes the table (last entry (the run's span,
  // cDifMxEnd), cDifMxSlots := cDifMxMode-2, the first point of the last
  // segment).
  double *cDifMxTime = nullptr, *cDifMxValue = nullptr;
  int cDifMxSlots = 0, cDifMxNrel = 0;
  double cDifMxSlope = 0., cDifMxCoef = 0.;  // modes 1 and 2
  // The allowed change at the elapsed time tau, chosen once by
  // select_cDifMxf from cDifMxMode; cDifMxSeg is the segment found by the
  // previous piecewise evaluation.
  double (*cDifMxf)(double tau) = cDifMxf_const;
  int cDifMxSeg = 0;
};
extern AllowedChange allowedChange;
// No sensible table has more inner points: a cDifMxP line that would size
// the table beyond it (its index, or a larger cDifMxMode read before it) is
// an illegal line, so a typo cannot allocate gigabytes.
constexpr int cDifMxPMaxIndex = 1000000;
// One input line whose name starts with "cDifMxP".
void input_cDifMxP(int hasValue, const char *name, const char *value,
                   int cmntSeen, int equalsSeen, int *errorFlag);
// Sign, span, coefficients and the point table in elapsed time, from the
// current tStart/tEnd; returns 1 after any order or completeness report.
// May run again when a restart moves tStart: points already turned are
// first turned back with the frame they were turned in, and a table the
// record has completed is completed again for the new span.
int prepare_cDifMxf();
// Called by the record's description when it adds the final entry.
void mark_cDifMxP_completed();
// Releases the point table (no points given, nothing prepared).
void reset_cDifMxP();

// ---- common file header ----
// Header of one output file: stderr progress line, for the parameter
// record (isRecord) the CmntC line, then File:/Created: and, for every
// other file, the name of the .par file. The caller says which form: when
// root.par fell back to stderr, other files on stderr are not the record.
void file_header(FILE *stream, const char *name, bool isRecord = false);

// ---- output files ----
// Opens root.par (with its option lines), writes the headers of root.stat,
// opens root.diag (the null device when sepProf < 0), root.tdep and the
// first profiles file, and writes the .diag and .stat heads. A positive
// sepProf becomes 1. Files that cannot be created fall back to stderr
// (profiles: stdout).
// No output counted as lost or diverted yet, as in a fresh process.
void reset_output_files();
void open_output();
// Makes the profiles file of number n current: n < 0 the null device,
// n = 0 root, n >= 1 root.n (for n >= 2 the previous file is closed first).
// Sets profName and writes the file header.
void open_profile_file(int n);
// Writes the initial profiles (pr_profiles(0)) into root.0 and closes it;
// the current profiles file stays current.
void echo_initial_profiles();
// The column heads of the .diag file of a transient calculation.
void diag_header();
// Opens name for writing; when that fails, remembers the file for
// diverted_output and returns standIn (stdout or stderr) in its place.
FILE *open_output_file(const char *name, FILE *standIn);
// Closes *f and sets it to null; a standard stream standing in for a file
// that could not be created is only flushed, never closed. A failed write
// or close is remembered for lost_output.
void close_output_file(FILE **f);
// Flushes every open file of the family and returns the name of the first
// one whose writing has failed in this run (closed ones included), or null
// when all output was written. Of the files found failed at one check, the
// first opened is named.
const char *lost_output();
// The -6 text (trOutputDiverted) for the first output file that could not
// be created, or null when every file was made.
const char *diverted_output();
// Ends the run through exitTR with code -6 when lost_output finds a file
// whose writing failed; returns otherwise.
void end_if_output_lost();
// Closes root.tdep and deletes it when nothing was written after its
// header (with a note on stderr); tdepFile is null afterwards.
void drop_empty_tdep();

// ---- termination and job statistics ----
// Process CPU times in clock ticks of times().
struct CpuTicks {
  long user, syst;
};
// The job record (exitTR.cpp): the job's start and CPU times, the totals
// of the latest .stat line, the entries into exitTR and scheme 1's
// additions to the end of the run.
struct JobRecord {
  char jobStart[DATELEN];  // date text of the job start
  double clkTck;           // clock ticks per second, read at job start
  CpuTicks cpuJobStart;    // at job start
  CpuTicks cpuTransStart;  // at the start of the transient phase
  CpuTicks cpuLast;        // at the latest .stat line
  // totTSteps, totRunband, totIters as they were at the latest .stat line.
  int64_t statTSteps, statRunband, statIters;
  int exitCount;           // exitTR entries
  // Additions of scheme 1 (null in scheme 0): a line after the .stat
  // totals, and the accepted level put back into c_o when a run ends
  // during a step attempt (c_o holds the BDF combination then), before
  // the pending outputs are written.
  void (*statTotalsHook)(FILE *f);
  void (*exitLevelHook)();
};
extern JobRecord jobRecord;
// The job record as in a fresh process.
void reset_job_record();

// Job start: jobStart, clkTck and the CPU times (start-up sequence).
void record_job_start();
// Start of the transient phase: its CPU times, also the "last" values.
void record_transient_start();
// One .stat line at time t (steps, calls, iterations: the running totals);
// returns the number of steps since the previous .stat line.
int64_t stat_line(double t, int64_t steps, int64_t calls, int64_t iterations);
// After a successful steady state: the summary into the .diag file, then
// the account of how the state was reached (lines ready to write, or
// null), for steady = 2 followed by the column heads of the transient part.
void diag_steady_summary(int attempts, int iterations, const char *account = nullptr);
// The whole-job CPU line without its line end, T in seconds:
// "Whole job CPU time (user+system): T sec", split into h, min and sec from
// 60 s on. Returns the length written (truncated to len - 1).
int whole_job_time_text(double T, char *buf, int len);

#endif
