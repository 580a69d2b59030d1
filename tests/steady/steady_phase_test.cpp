// The steady-state attempt loop with the test model and the real solver:
// which ConvCode counts as converged, the run of -8 failures that the other
// failures break, the size of the random perturbation between attempts and
// the hand-over of a steady = 2 run. Each case runs steady_phase in a child
// process (a failure ends the process); the model's evalf follows a script
// with one letter per attempt.
#include <sys/wait.h>
#include <unistd.h>

#include <cfloat>
#include <csignal>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "InOut.h"
#include "dorvantic.h"
#include "driver.h"
#include "nl3bandv.h"
#include "run_demo.h"

extern void (*testEvalf)(int j);

namespace {

// One letter per attempt (the last one repeats), for two unknowns at one
// node, B the identity unless said otherwise:
//   c  F = c - 1: converges
//   8  B = 0: the block inversion fails (-8)
//   9  F = DBL_MAX twice, B = 1e300: the sum of |F| overflows (-9) while
//      the estimate stays finite
//   q  a stall with ConvCode exactly 10;  r  a stall with ConvCode 10.5
//   i  converges, with an interrupt (Ctrl+C) recorded during the attempt
//   x  F = 0.1 whatever c: no solve and no continuation step ever falls
const char *gScript;
int gAttempt;
double gStart[8][2];  // c as each attempt began

// A residual F whose stall quotient F / CresidPREC is exactly `code`.
double stall_residual(double code) {
  double f = code * solver.CresidPREC;
  while (f / solver.CresidPREC > code) f = std::nextafter(f, 0.);
  while (f / solver.CresidPREC < code) f = std::nextafter(f, INFINITY);
  return f;
}

void scripted_evalf(int) {
  if (lastSolve.NRiter == 1) {
    if (gAttempt < 8) {
      gStart[gAttempt][0] = c[0];
      gStart[gAttempt][1] = c[1];
    }
    gAttempt++;
  }
  size_t len = strlen(gScript);
  char mode = gScript[static_cast<size_t>(gAttempt) <= len ? gAttempt - 1 : len - 1];
  B[0] = B[3] = 1.;
  switch (mode) {
    case '8':
      B[0] = B[3] = 0.;
      F[0] = F[1] = 1.;
      break;
    case '9':
      F[0] = F[1] = DBL_MAX;
      B[0] = B[3] = 1e300;
      break;
    case 'q':
    case 'r':
      F[0] = stall_residual(mode == 'q' ? 10. : 10.5);
      F[1] = 0.;
      break;
    case 'x':
      F[0] = F[1] = 0.1;
      break;
    case 'i':
      pendingSignal = SIGINT;  // what the handler records
      [[fallthrough]];
    default:
      F[0] = c[0] - 1.;
      F[1] = c[1] - 1.;
      break;
  }
}

struct Child {
  int status = -1;
  std::string err, diag, prof, dir;
};

// Runs the steady phase of a one-node problem with two unknowns from
// c = (c0, 0).
Child run_steady(int steadyValue, const char *script, double c0, int sep = 0) {
  Child r;
  r.dir = fresh_dir();
  fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    FILE *err = freopen((r.dir + "/stderr").c_str(), "w", stderr);
    if (err == nullptr) _exit(127);
    setvbuf(stderr, nullptr, _IONBF, 0);
    snprintf(inputState.outRoot, MAX1_STR_LEN, "%s/OUT", r.dir.c_str());
    steady = steadyValue;
    sepProf = sep;
    CmntC = '#';
    monitor = 0;
    solver.NRmonitor = 0;
    TOL = 1.;
    TOLC = 10.;
    changeState.Nexcl = 0;
    tStart = 0.;
    timeUnit = "sec?";
    stepControl.TauInput = 0.5;
    Tau = 0.;
    neqns = 2;
    nodes = 1;
    nUnknowns = 2;
    cStore = dvector(steadyValue == 1 ? 2 : 4);
    c = cStore;
    c_o = steadyValue == 1 ? c : cStore + 2;
    c[0] = c0;
    c[1] = 0.;
    if (c_o != c) c_o[0] = c_o[1] = -7.;
    diagFile = fopen((r.dir + "/diag").c_str(), "w");
    profFile = fopen((r.dir + "/OUT.1").c_str(), "w");
    gScript = script;
    gAttempt = 0;
    testEvalf = scripted_evalf;
    initNL3BANDV(neqns, nodes, c);
    steady_phase();
    // steady = 2 returns: the transient c_o holds the steady solution.
    fprintf(stderr, "\nreturned: c_o %s, c_o %.17g %.17g, c %.17g %.17g, Tau %g, sepProf %d\n",
            c_o == cStore + 2 ? "second half" : "elsewhere", c_o[0], c_o[1], c[0], c[1], Tau,
            sepProf);
    for (int k = 0; k < gAttempt && k < 8; k++)
      fprintf(stderr, "start %d: %.17g %.17g\n", k + 1, gStart[k][0], gStart[k][1]);
    fflush(nullptr);
    _exit(0);
  }
  int st = 0;
  waitpid(pid, &st, 0);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  r.err = read_file(r.dir + "/stderr");
  r.diag = read_file(r.dir + "/diag");
  r.prof = read_file(r.dir + "/OUT.1");
  return r;
}

bool contains(const std::string &text, const std::string &part) {
  return text.find(part) != std::string::npos;
}

// An interrupt during the converging attempt ends the run once the steady
// state is written, not with the success code (steady = 1) and not after a
// transient step (steady = 2).
TEST(SteadyInterrupt, EndsAfterTheSteadyStateIsWritten) {
  for (int s : {1, 2}) {
    SCOPED_TRACE(s);
    Child r = run_steady(s, "i", 0.5);
    EXPECT_EQ(r.status, 102) << r.err;
    EXPECT_TRUE(contains(r.err, "(2) Interrupted by user (Ctrl+C)")) << r.err;
    EXPECT_TRUE(contains(r.diag, "Steady state: 1 attempt(s)")) << r.diag;
    EXPECT_FALSE(contains(r.err, "returned:"));
  }
}

int count(const std::string &text, const std::string &part) {
  int n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) n++;
  return n;
}

// c as the given attempt began (unknown e).
double start_of(const std::string &err, int attempt, int e) {
  std::string key = "start " + std::to_string(attempt) + ": ";
  size_t at = err.find(key);
  EXPECT_NE(at, std::string::npos) << key;
  if (at == std::string::npos) return NAN;
  double v[2];
  if (sscanf(err.c_str() + at + key.size(), "%lf %lf", &v[0], &v[1]) != 2) return NAN;
  return v[e];
}

struct LoopCase {
  const char *what;
  const char *script;
  int attempts;     // the attempt that converged
  const char *note; // expected on stderr ("" for none)
};

const LoopCase kLoop[] = {
    {"FirstAttempt", "c", 1, ""},
    {"ConvCodeTenConverges", "q", 1, "ConvCode=10: Check the quality of the solution\n"},
    {"ConvCodeTenAndAHalfFails", "rc", 2,
     " This was attempt # 1: No or bad NR convergence (ConvCode=10.5):"},
    // The -9 in between breaks the run of inversion failures.
    {"InversionFailuresNotInARow", "898c", 4,
     " This was attempt # 3: Inversion failed (-8):"},
};

class SteadyLoop : public testing::TestWithParam<LoopCase> {};

TEST_P(SteadyLoop, ConvergesAtItsAttempt) {
  const LoopCase &k = GetParam();
  Child r = run_steady(2, k.script, 0.5);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(contains(r.err, k.note)) << r.err;
  EXPECT_EQ(count(r.err, " This was attempt # "), k.attempts - 1) << r.err;
  EXPECT_EQ(count(r.err, "\n Randomizing solution estimate\n"), k.attempts - 1);
  EXPECT_EQ(count(r.err, "... evalf (repeatedly from runband)\n"), k.attempts);
  EXPECT_EQ(contains(r.err, "Check the quality"), k.script[k.attempts - 1] == 'q');
  EXPECT_TRUE(contains(r.diag, "#Steady state: " + std::to_string(k.attempts) + " attempt(s); "))
      << r.diag;
}
INSTANTIATE_TEST_SUITE_P(Scripts, SteadyLoop, testing::ValuesIn(kLoop),
                         [](const auto &paramInfo) { return paramInfo.param.what; });

// Attempts that never converge: the continuation is tried after attempt 10
// and, the retries having failed too, after attempt 100; then the run ends
// with -4 as without a continuation, the .diag file saying what was tried.
TEST(SteadyFallBack, EndsWithMinusFourWhenTheContinuationFailsToo) {
  Child r = run_steady(1, "x", 0.5);
  EXPECT_EQ(r.status, 252) << r.err.substr(r.err.size() > 2000 ? r.err.size() - 2000 : 0);
  EXPECT_EQ(count(r.err, " This was attempt # "), 100);
  EXPECT_EQ(count(r.err, "\n Pseudo-transient continuation from the initial estimate\n"), 2);
  EXPECT_TRUE(contains(r.err, " This was attempt # 10: No or bad NR convergence"));
  EXPECT_TRUE(contains(r.err, "\n -4: Convergence not achieved;"));
  EXPECT_TRUE(contains(r.diag, "#No steady state yet: 10 attempt(s), then pseudo-transient "
                               "continuation from the initial estimate ("))
      << r.diag;
  EXPECT_TRUE(contains(r.diag, "#Steady state not reached: 100 attempt(s), then pseudo-transient "
                               "continuation from the initial estimate ("))
      << r.diag;
  EXPECT_TRUE(contains(r.prof, "\n#Convergence not achieved in 100 attempts\n\n# fresidT = (sum of "
                               "|F|) = 0.2;"))
      << r.prof;
}

// Corrections that stop falling just above the rounding level (8e-14 of
// the value, the stall script's constant residual): the best iterate is
// written, and the .diag file says so.
TEST(SteadyFallBack, CorrectionsStoppedFallingKeepTheBestIterate) {
  Child r = run_steady(1, "q", 0.5);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(contains(r.diag, "#Steady state reached by the first solve\n")) << r.diag;
  EXPECT_TRUE(contains(r.diag, "the corrections stopped falling at 8")) << r.diag;
  EXPECT_TRUE(contains(r.diag, "(relative): the best iterate is written\n")) << r.diag;
  EXPECT_FALSE(contains(r.err, "Pseudo-transient continuation"));
}

// A regular solve's success whose corrections then never fall is no steady
// state: the continuation is tried, and when it fails too the run ends
// with -4 instead of writing the unresolved state.
TEST(SteadyFallBack, UnresolvedSuccessIsNotWritten) {
  Child r = run_steady(1, "cx", 0.5);  // converges, then F = 0.1 forever
  EXPECT_EQ(r.status, 252) << r.err;
  EXPECT_EQ(count(r.err, " This was attempt # "), 0);
  EXPECT_TRUE(contains(r.err, "\n Pseudo-transient continuation from the initial estimate\n"));
  EXPECT_FALSE(contains(r.err, "... pr_profiles (steady)"));
  EXPECT_TRUE(contains(r.diag, "#Steady state not reached: 1 attempt(s), then pseudo-transient "))
      << r.diag;
  EXPECT_TRUE(contains(r.prof, "\n#Convergence not achieved in 1 attempts\n")) << r.prof;
}

// A failed attempt perturbs every value of the estimate by at most 0.001
// of its largest magnitude (also the zero one): not at all when the
// estimate is all zeros.
TEST(SteadyRandomize, AmplitudeFollowsTheLargestValue) {
  for (double c0 : {0., 4., -250.}) {
    SCOPED_TRACE(c0);
    Child r = run_steady(2, "8c", c0);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(start_of(r.err, 1, 0), c0);
    EXPECT_EQ(start_of(r.err, 1, 1), 0.);
    const double moved[2] = {start_of(r.err, 2, 0) - c0, start_of(r.err, 2, 1)};
    for (double d : moved) {
      if (c0 == 0.) {
        EXPECT_EQ(d, 0.);
      } else {
        EXPECT_NE(d, 0.);
        EXPECT_LE(std::fabs(d), 0.001 * std::fabs(c0));
      }
    }
  }
}

// steady = 2: the transient c_o is the second half of the storage again and
// holds the steady solution; Tau is back at its input value; with sepProf = 1
// the transient profiles go on in root.2.
TEST(SteadyHandOver, SecondHalfTauAndNextProfilesFile) {
  Child r = run_steady(2, "c", 0.5, 1);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(contains(r.err, "\nreturned: c_o second half, c_o 1 1, c 1 1, Tau 0.5, sepProf 2\n"))
      << r.err;
  EXPECT_TRUE(std::filesystem::exists(r.dir + "/OUT.2"));
  EXPECT_TRUE(contains(r.diag, "#Transient calculation starting from the steady state:\n"));
}

}  // namespace
