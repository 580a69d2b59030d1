// The start-up sequence as a user sees it on the standard error stream:
// the progress lines in their order, the banner and the monitor boxes; and
// the two solution arrays that the test model's Initialize receives.
#include <gtest/gtest.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdio>

#include "dorvantic.h"
#include "driver.h"
#include "runstate.h"
#include "run_demo.h"

extern int testNeqns, testNodes;
extern void (*testInitialize)(double *c, double *c_o);
extern void (*testInitOther)();
extern void (*testSetBounds)(double ***lower, double ***upper, double *F, double *A,
                             double *B, double *C);

namespace {

const char kHead[] =
    "Starting DORVANTIC\n"
    " After DORVANTIC's check_PAR_format\n"
    "Reminder: ranges of termination codes available to a PDM author:\n"
    "\t- to use directly in exitTR(): 1 - 100 and 165 - 1000\n"
    "\t- when returning negative return code from update_Other(): 1001 - ∞\n"
    "... get_neqns_etc\n";

const char kBanner[] =
    "\n  .----------         p o w e r e d    b y        ----------.\n"
    "  | DORVANTIC V4.3 nonlinear parabolic diff equation solver |\n"
    "  '----------    ";

const char kMonitorBox[] =
    " ..............................................................\n"
    " | Verbosity level of this diagnostic output is controlled by |\n"
    " | the value of the input parameter 'monitor'.   Default:  0  |\n"
    " | All  available  values:     -1, 0, 1, 2, 3, 10, 20, and 30 |\n"
    " ^~^~^~^~^~^~^~^~^~^~^~^~^~^~^~^~^~^~^~^~^~^~^~^~^~^~^~^~^~^~^~\n";

// Checks that every piece occurs in text, each after the one before.
void expect_in_order(const std::string &text, const std::vector<std::string> &pieces) {
  size_t at = 0;
  for (const auto &p : pieces) {
    size_t found = text.find(p, at);
    ASSERT_NE(found, std::string::npos) << "missing or out of order: " << p << "\nin:\n" << text;
    at = found + p.size();
  }
}

RunResult run_with(const std::string &input) {
  RunSpec job;
  job.args = {"out", "in"};
  job.inputs["in"] = input;
  return run_demo(job);
}

TEST(Startup, ModelWithoutTitleOrUnitGetsTheStandIns) {
  RunSpec job;
  job.exe = testmodel_exe();
  job.args = {"-d"};
  RunResult r = run_demo(job);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err.substr(0, sizeof kHead - 1), kHead);
  expect_in_order(r.err, {std::string(kHead) + "\n                       Unnamed PDM" + kBanner});
}

TEST(Startup, SteadyRunShowsTheHookSequenceWithoutTheUsingBox) {
  RunResult r = run_with("steady 1\nend\n");
  EXPECT_EQ(r.err.substr(0, sizeof kHead - 1), kHead);
  expect_in_order(r.err, {kHead, "Demonstration No. 1", kBanner, kMonitorBox,
                          "... generate_grid\n", "... Initialize\n",
                          "... auxiliary_parameters_for_evalf\n",
                          "... initNL3BANDV (from startband)\n",
                          "... startband finished\n",
                          // monitor 0: the solver still reports every iteration
                          // of a steady solve.
                          "NRiter: (fresidT) fresidM node# eq#  (cresidT) cresidM node# eq#\n" +
                              std::string(70, '~') + "\n 1: ("});
  EXPECT_EQ(r.err.find("Using monitor"), std::string::npos);
  EXPECT_EQ(r.err.find("... read_profiles"), std::string::npos);
}

TEST(Startup, ReadProfilesFollowsInitializeWhenInitFromFileIsSet) {
  RunSpec job;
  job.exe = testmodel_exe();  // its read_profiles reads nothing
  job.args = {"out", "in"};
  job.inputs["in"] = "steady 1\ninit_from_file prof\nend\n";
  job.inputs["prof"] = "";
  RunResult r = run_demo(job);
  EXPECT_EQ(r.status, 0) << r.err;
  expect_in_order(r.err, {"... generate_grid\n... Initialize\n... read_profiles\n"
                          "... auxiliary_parameters_for_evalf\n"});
}

TEST(Startup, UsingBoxShowsMonitorAsRead) {
  // 20 is shown as read; the run then behaves as monitor 2 without a pause.
  RunResult r = run_with("monitor 20\ntEnd 1\ntOutInit 1\nend\n");
  expect_in_order(r.err, {kMonitorBox,
                          " ......................\n | Using monitor = 20 |\n"
                          " ^~^~^~^~^~^~^~^~^~^~^~\n",
                          "... generate_grid\n"});
}

// Initialize's view of the arrays: the distance of c_o from c in doubles,
// and whether the block behind them holds one array or two; then the end.
void report_arrays(double *cArg, double *coArg) {
  const size_t room = malloc_usable_size(cStore) / sizeof(double);
  const size_t n = static_cast<size_t>(nUnknowns);
  const char *block = room >= 2 * n ? "two arrays" : room >= n ? "one array" : "too short";
  if (cArg != c || coArg != c_o || cArg != cStore) block = "not the run's arrays";
  fprintf(stderr, "[c_o - c = %td; nUnknowns = %d; %s]\n", coArg - cArg, nUnknowns, block);
  _exit(0);
}

struct ArraysCase {
  int steady;
  const char *seen;
};

class SolutionArrays : public ::testing::TestWithParam<ArraysCase> {};

// The start-up sequence of the test model in dir, up to Initialize.
void start_in(const std::string &dir, int steadyValue) {
  if (chdir(dir.c_str()) != 0) _exit(3);
  FILE *in = fopen("in", "w");
  if (in == nullptr) _exit(4);
  fprintf(in, "steady %d\nend\n", steadyValue);
  fclose(in);
  testNeqns = 2;
  testNodes = 5;
  testInitialize = report_arrays;
  char prog[] = "testmodel", root[] = "run", name[] = "in";
  char *argv[] = {prog, root, name, nullptr};
  exit(dorvantic_main(3, argv));
}

// Odd steady: c_o is c itself; otherwise c_o is the second half of a block
// of 2 * nUnknowns doubles.
TEST_P(SolutionArrays, OneBlockAsInitializeSeesIt) {
  const std::string dir = fresh_dir();
  EXPECT_EXIT(start_in(dir, GetParam().steady), testing::ExitedWithCode(0),
              "\\.\\.\\. Initialize\n\\[" + std::string(GetParam().seen) + "\\]\n$");
}

INSTANTIATE_TEST_SUITE_P(Steady, SolutionArrays,
                         testing::Values(ArraysCase{0, "c_o - c = 10; nUnknowns = 10; two arrays"},
                                         ArraysCase{1, "c_o - c = 0; nUnknowns = 10; one array"},
                                         ArraysCase{2, "c_o - c = 10; nUnknowns = 10; two arrays"}),
                         [](const testing::TestParamInfo<ArraysCase> &i) {
                           return "steady" + std::to_string(i.param.steady);
                         });

// The run state at every init_Other: Tau and the first unknown of c and
// c_o, after the bounds were applied.
void report_phase() {
  fprintf(stderr, "[Tau=%g c=%g c_o=%g]\n", Tau, c[0], c_o[0]);
}

double lowerHalf[] = {1, 0.5};  // one lower bound of 0.5 for all nodes

void lower_bound_half(double ***, double ***, double *, double *, double *, double *) {
  set_eq_bound(0, 'l', lowerHalf);
}

void run_with_tau(const std::string &dir, int steadyValue) {
  if (chdir(dir.c_str()) != 0) _exit(3);
  FILE *in = fopen("in", "w");
  if (in == nullptr) _exit(4);
  fprintf(in, "steady %d\nTau 0.7\ntEnd 1\ntOutInit 1\nend\n", steadyValue);
  fclose(in);
  testInitOther = report_phase;
  testSetBounds = lower_bound_half;
  char prog[] = "testmodel", root[] = "run", name[] = "in";
  char *argv[] = {prog, root, name, nullptr};
  exit(dorvantic_main(3, argv));
}

struct PhaseCase {
  int steady;
  const char *seen;  // the init_Other lines, in order
};

class PhaseState : public ::testing::TestWithParam<PhaseCase> {};

// Tau is 0 for a steady phase and as read for a transient one; both arrays
// start within the bounds (Initialize set them to 0).
TEST_P(PhaseState, TauAndBoundedArrays) {
  const std::string dir = fresh_dir();
  EXPECT_EXIT(run_with_tau(dir, GetParam().steady), testing::ExitedWithCode(0),
              "^[^[]*" + std::string(GetParam().seen) + "[^[]*$");
}

INSTANTIATE_TEST_SUITE_P(
    Steady, PhaseState,
    testing::Values(PhaseCase{0, "\\[Tau=0.7 c=0.5 c_o=0.5\\]"},
                    PhaseCase{1, "\\[Tau=0 c=0.5 c_o=0.5\\]"},
                    // the transient part starts from the steady solution c = 1
                    PhaseCase{2, "\\[Tau=0 c=0.5 c_o=0.5\\][^[]*\\[Tau=0.7 c=1 c_o=1\\]"}),
    [](const testing::TestParamInfo<PhaseCase> &i) {
      return "steady" + std::to_string(i.param.steady);
    });

}  // namespace
