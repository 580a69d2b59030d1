// dorvantic: the driver's entry point and start-up sequence, and the
// process-wide run state it shares with the solver and the model.
// Called by each model executable's main().
#include "dorvantic.h"

#include <cerrno>
#include <fcntl.h>

#include "InOut.h"
#include "diagonal_check.h"
#include "driver.h"
#include "nl3bandv.h"
#include "bdf.h"
#include "signals.h"
#include "tolerances.h"

// ---- run state ----
int neqns, nodes, nUnknowns;
double *c, *c_o;
double t, tStep, tStepInv, lastTStep;
const char *pdmTitle, *timeUnit;
int diagonalAC;
int outputInsideStep;



RunCounts runCounts;

FILE *listFile, *statFile, *diagFile, *tdepFile, *profFile;
char *profName;

double *cStore;

void progress(const char *step) { fprintf(stderr, "... %s\n", step); }

namespace {

// An earlier run of this process may have left any of it changed: every
// run starts from the state a fresh process has.
void reset_run_state() {
  neqns = nodes = nUnknowns = 0;
  free_dvector(&cStore);
  c = c_o = nullptr;
  t = tStep = tStepInv = lastTStep = 0.;
  pdmTitle = timeUnit = nullptr;
  diagonalAC = 0;
  outputInsideStep = 0;
  runCounts = RunCounts{};
  runFrame = RunFrame{};
  listFile = statFile = diagFile = tdepFile = profFile = nullptr;  // closed by the end
  profName = nullptr;
  inExitTR = 0;
  segvCount = 0;
  pendingSignal = 0;  // one that came after an earlier run's end is not this run's
  reset_input();
  reset_job_record();
  reset_output_files();
  reset_output_times();
  reset_step_control();
  reset_bdf();
  reset_tolerances();
  reset_solver();
  reset_steady();
  reset_change_measure();
}

void write_banner() { fprintf(stderr, "\n%s%s", pdmTitle, dorvanticBanner); }

void write_monitor_box() {
  fprintf(stderr,
          " ..............................................................\n"
          " | Verbosity level of this diagnostic output is controlled by |\n"
          " | the value of the input parameter 'monitor'.   Default: %2d  |\n"
          " | All  available  values:     -1, 0, 1, 2, 3, 10, 20, and 30 |\n"
          " ^~^~^~^~^~^~^~^~^~^~^~^~^~^~^~^~^~^~^~^~^~^~^~^~^~^~^~^~^~^~^~\n",
          monitor);
}

// One block for steady = 1 (c_o aliases c), two halves otherwise.
void allocate_solution() {
  const long long n = static_cast<long long>(nodes) * neqns;
  vector_count("dvector", steady & 1 ? n : 2 * n, "doubles");
  nUnknowns = static_cast<int>(n);
  if (steady & 1) {
    cStore = dvector(nUnknowns);
    c = c_o = cStore;
  } else {
    cStore = dvector(2 * nUnknowns);
    c = cStore;
    c_o = cStore + nUnknowns;
  }
}

// A standard stream started closed gets the null device: otherwise the
// first output file opened takes its descriptor, and everything written to
// that stream (the progress lines, say) ends up inside the file.
void open_missing_std_streams() {
  for (int fd = 0; fd <= 2; fd++)
    if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
}

// The whole run; it ends through exitTR (or an earlier end), which unwinds
// to the boundary of dorvantic_main.
void run(int argc, char **argv) {
  reset_run_state();
  open_missing_std_streams();
  fputs("Starting DORVANTIC\n", stderr);
  check_PAR_format();
  fputs(" After DORVANTIC's check_PAR_format\n", stderr);
  int nSignals = install_signals();
  fprintf(stderr,
          "Reminder: ranges of termination codes available to a PDM author:\n"
          "\t- to use directly in exitTR(): %d - %d and %d - %d\n"
          "\t- when returning negative return code from update_Other(): "
          "%d - %s\n",
          trModelFirst, trModelLast, trSignal.code + nSignals, trModelHighLast,
          trUpdateOther.code + 1, "∞");
  record_job_start();

  progress("get_neqns_etc");
  neqns = get_neqns_etc();
  if (pdmTitle == nullptr) pdmTitle = "                       Unnamed PDM";
  if (timeUnit == nullptr) timeUnit = "sec?";
  write_banner();
  if (steady != 1) write_monitor_box();

  int rc = read_PAR(argc, argv);
  if (steady != 1)
    fprintf(stderr,
            " ......................\n | Using monitor = %2d |\n"
            " ^~^~^~^~^~^~^~^~^~^~^~\n",
            monitor);
  if (cDiffMfExcl != nullptr) rc |= parse_exclusion_list();
  rc |= parse_atol_list();
  check_signal();
  if (rc != 0) abort_input(-1);

  t = tStart;
  if (steady == 1) {
    if (sepProf > 0) sepProf = 0;
  } else {
    stepControl.strictOn = strict != -1;
    stepControl.strictOne = strict == 1;
  }
  open_output();
  list_PAR(-1);

  // Scheme 1 solves the model's backward Euler form (its steps set c_o).
  if (scheme == 1) Tau = 0.;
  if (steady != 0) {
    if (steady == 2) stepControl.TauInput = Tau;
    Tau = 0.;
  }
  if (monitor > 9) {
    stepControl.pauseAtStart = 0;
    monitor /= 10;
  }
  solver.NRmonitor = monitor <= 1 ? steady : monitor;

  progress("generate_grid");
  generate_grid();
  check_signal();
  allocate_solution();
  progress("Initialize");
  Initialize(c, c_o);
  if (init_from_file != nullptr) {
    progress("read_profiles");
    read_profiles(init_from_file);
  }
  if (echoInit != 0) echo_initial_profiles();
  check_signal();

  progress("auxiliary_parameters_for_evalf");
  auxiliary_parameters_for_evalf();
  progress("initNL3BANDV (from startband)");
  initNL3BANDV(neqns, nodes, c);
  progress("startband finished");
  apply_bounds(c);
  if (c_o != c) apply_bounds(c_o);
  check_signal();

  if (steady != 0) steady_phase();
  diagonal_check_arm();  // each phase checks its first iteration's blocks
  transient_phase();
}

}  // namespace

int dorvantic_main(int argc, char **argv) {
  return run_protected([&] { run(argc, argv); });
}
