// runband on small test models: convergence, inversion failures and their
// texts, non-finite norms, the stall value, Newton iterates of a scalar
// problem, the block sweep against a dense solve, the norm variants and
// the two reports.
#include <algorithm>
#include <cmath>
#include <random>

#include "solver_fixture.h"

namespace {

// ---- convergence of the test model's default F = c - 1 ----
TEST_F(SolverTest, ZeroResidualsConvergeAtOnce) {
  solver.NRmonitor = 1;
  stderr_of([&] { init(2, 5, 1.); });
  std::string err = stderr_of([&] { EXPECT_EQ(runband(0., run_band_options()).ConvCode, 1.); });
  EXPECT_EQ(lastSolve.NRiter, 1);
  EXPECT_EQ(lastSolve.fresidT, 0.);
  for (double v : cv) EXPECT_EQ(v, 1.);
  EXPECT_EQ(err, " 1: (0.0000e+00) 0.0000e+00   0  0  (0.0000e+00) 0.0000e+00   0  0\n");
}

TEST_F(SolverTest, LinearModelConvergesInTwoIterations) {
  init(2, 5, 0.);
  EXPECT_EQ(runband(0., run_band_options()).ConvCode, 1.);
  EXPECT_EQ(lastSolve.NRiter, 2);  // the second iteration finds F = 0
  for (double v : cv) EXPECT_EQ(v, 1.);
  EXPECT_EQ(lastSolve.cresidT, 0.);
}

// ---- a diagonal block that cannot be inverted ----
int gBadNode, gEvalCalls;

void singular_evalf(int j) {
  gEvalCalls++;
  F[0] = c[j] - 1.;
  B[0] = j == gBadNode ? 0. : 1.;
}

struct SingularCase {
  const char *what;
  int nodes, bad;
  const char *text;     // after lufac's own message
  const char *partial;  // the NRmonitor line
};

const SingularCase kSingular[] = {
    {"FirstNode", 5, 0, "\tat node 0 in nl3bandv\n", " 1: (>=1) >=1 0 0\n"},
    {"MiddleNode", 5, 2, "\tat node 2 in nl3bandv\n", " 1: (>=3) >=1 0 0\n"},
    {"LastNode", 5, 4, "\tat the last node 4 in nl3bandv\n", " 1: (5) 1 0 0\n"},
    {"OnlyNode", 1, 0, "\tat node 0 in nl3bandv\n", " 1: (>=1) >=1 0 0\n"},
};

class Singular : public SolverTest, public testing::WithParamInterface<SingularCase> {};

TEST_P(Singular, ReportsTheNodeAndLeavesC) {
  const SingularCase &k = GetParam();
  for (int monitor : {0, 1}) {
    solver.NRmonitor = monitor;
    freeNL3BANDV();
    stderr_of([&] { init(1, k.nodes, 0.); });
    gBadNode = k.bad;
    gEvalCalls = 0;
    testEvalf = singular_evalf;
    std::string err = stderr_of([&] { EXPECT_EQ(runband(0., run_band_options()).ConvCode, -8.); });
    std::string want = std::string("lufac: col #0 is all zeroes") + k.text;
    if (monitor) want += k.partial;
    EXPECT_EQ(err, want);
    EXPECT_EQ(lastSolve.ConvCode, -8.);
    EXPECT_EQ(lastSolve.NRiter, 1);
    EXPECT_EQ(gEvalCalls, k.bad + 1);  // the iteration ends at the failing node
    for (double v : cv) EXPECT_EQ(v, 0.);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, Singular, testing::ValuesIn(kSingular),
                         [](const auto &paramInfo) { return paramInfo.param.what; });

// A failure in the second iteration keeps the first iterate.
TEST_F(SolverTest, SingularLaterKeepsPreviousIterate) {
  init(1, 3, 0.);
  testEvalf = [](int j) {
    F[0] = c[j] - 2.;
    B[0] = lastSolve.NRiter == 2 && j == 1 ? 0. : 1.;
  };
  stderr_of([&] { EXPECT_EQ(runband(0., run_band_options()).ConvCode, -8.); });
  EXPECT_EQ(lastSolve.NRiter, 2);
  for (double v : cv) EXPECT_EQ(v, 2.);
}

// ---- non-finite norms ----
struct NonFiniteCase {
  const char *what;
  double value;
};

const NonFiniteCase kNonFinite[] = {{"NaN", NAN}, {"Infinity", INFINITY}};

class NonFinite : public SolverTest, public testing::WithParamInterface<NonFiniteCase> {};

double gOdd;

TEST_P(NonFinite, LineStillWrittenThenMinusNine) {
  solver.NRmonitor = 1;
  stderr_of([&] { init(1, 3, 0.); });
  gOdd = GetParam().value;
  testEvalf = [](int j) {
    F[0] = j == 1 ? gOdd : c[j];
    B[0] = 1.;
  };
  std::string err = stderr_of([&] { EXPECT_EQ(runband(0., run_band_options()).ConvCode, -9.); });
  EXPECT_EQ(lastSolve.NRiter, 1);
  EXPECT_EQ(err.rfind(" 1: (", 0), 0u) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, NonFinite, testing::ValuesIn(kNonFinite),
                         [](const auto &paramInfo) { return paramInfo.param.what; });

// The non-finite test comes before the convergence test: |F| = 1e308 at two
// nodes sums to infinity, while B = inf makes every correction 0.
TEST_F(SolverTest, InfiniteResidualSumWinsOverZeroCorrection) {
  solver.NRmonitor = 1;
  stderr_of([&] { init(1, 3, 0.); });
  testEvalf = [](int j) {
    F[0] = j == 0 ? 0. : 1e308;
    B[0] = j == 0 ? 1. : INFINITY;
  };
  std::string err = stderr_of([&] { EXPECT_EQ(runband(0., run_band_options()).ConvCode, -9.); });
  EXPECT_EQ(lastSolve.fresidT, INFINITY);
  EXPECT_EQ(lastSolve.cresidT, 0.);
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
}

// ---- the stall test and the two thresholds at equality: F per
// iteration from a script, B = 1 unless given, one node ----
std::vector<double> gScript;
double gB;

void scripted_evalf(int) {
  F[0] = gScript[lastSolve.NRiter - 1];
  B[0] = gB;
}

// CresidPREC of one node and equation with TOL = 1 and TOLC = 5000, in the
// set-up's order of operations (FresidPREC is 2e-16).
constexpr double kCresidPrec = 2e-16 * 5000.;

struct StallCase {
  const char *what;
  std::vector<double> script;  // F, so cresidT / B, of iterations 1, 2, ...
  int iterations;
  double b = 1.;
  bool converges = false;  // ends with 1 rather than the stall value
};

const StallCase kStall[] = {
    {"ThirdIteration", {1e-3, 5e-4, 4.99999e-4}, 3},
    // 4.9994e-4 < 0.9999 * 5e-4: still decreasing enough.
    {"DecreasingEnough", {1e-3, 5e-4, 4.9994e-4, 4.9994e-4}, 4},
    // Iteration 2 is not tested, though it did not decrease.
    {"SecondNotTested", {1, 1, 0.5, 0.5}, 4},
    {"Growing", {1, 2, 3}, 3},
    // Exactly 0.9999 times the previous value stalls.
    {"EqualRatioStalls", {2, 1, 0.9999, 0.9999}, 3},
    // cresidT equal to CresidPREC is not converged.
    {"CorrectionAtThresholdGoesOn", {kCresidPrec, 2 * kCresidPrec, 2 * kCresidPrec}, 3},
    // fresidT equal to FresidPREC is, although cresidT is far above CresidPREC.
    {"ResidualAtThresholdConverges", {2e-16, 1, 1, 1}, 1, 1e-5, true},
};

class Stall : public SolverTest, public testing::WithParamInterface<StallCase> {};

TEST_P(Stall, ConvCodeIsCresidOverPrecision) {
  TOLC = 5000.;
  init(1, 1, 0.);
  const StallCase &k = GetParam();
  gScript = k.script;
  gB = k.b;
  testEvalf = scripted_evalf;
  const double code = runband(2.5, run_band_options()).ConvCode;
  EXPECT_EQ(lastSolve.NRiter, k.iterations);
  if (k.converges) {
    EXPECT_EQ(code, 1.);
    EXPECT_EQ(lastSolve.fresidT, solver.FresidPREC);
    EXPECT_GE(lastSolve.cresidT, solver.CresidPREC);
  } else {
    EXPECT_EQ(code, gScript[lastSolve.NRiter - 1] / solver.CresidPREC);
  }
  EXPECT_EQ(lastSolve.ConvCode, code);
  // updated, ConvCode > 0
  EXPECT_EQ(NRstats.maxCresidT, k.converges ? lastSolve.cresidT : gScript[lastSolve.NRiter - 1]);
  EXPECT_EQ(NRstats.maxCresidTt, 2.5);
}

INSTANTIATE_TEST_SUITE_P(Cases, Stall, testing::ValuesIn(kStall),
                         [](const auto &paramInfo) { return paramInfo.param.what; });

// ---- F = c^2 - 2 from c = 1: Newton's iterates towards sqrt(2) ----
std::vector<double> gSeen;

TEST_F(SolverTest, ScalarNewtonIterates) {
  solver.NRmonitor = 1;
  stderr_of([&] { init(1, 1, 1.); });
  gSeen.clear();
  testEvalf = [](int) {
    gSeen.push_back(c[0]);
    F[0] = c[0] * c[0] - 2.;
    B[0] = 2. * c[0];
  };
  std::string err = stderr_of([&] { EXPECT_EQ(runband(0., run_band_options()).ConvCode, 1.); });
  const double known[] = {1., 1.5, 17. / 12., 577. / 408., 665857. / 470832.};
  ASSERT_GE(gSeen.size(), 6u);
  EXPECT_LE(gSeen.size(), 8u);
  for (int k = 0; k < 5; k++) EXPECT_NEAR(gSeen[k], known[k], 4e-16 * known[k]) << k;
  EXPECT_NEAR(cv[0], std::sqrt(2.), 4.5e-16);
  EXPECT_EQ(lastSolve.NRiter, static_cast<int>(gSeen.size()));
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), lastSolve.NRiter);
}

// The caller's options: an iteration limit ends the call as a stall does,
// and the iteration lines follow the call's level, not the run's.
TEST_F(SolverTest, OptionsLimitIterationsAndLines) {
  solver.NRmonitor = 1;
  stderr_of([&] { init(1, 1, 1.); });
  testEvalf = [](int) {
    F[0] = c[0] * c[0] - 2.;
    B[0] = 2. * c[0];
  };
  SolveResult r{};
  std::string err = stderr_of([&] { r = runband(0., BandOptions{2, 0}); });
  EXPECT_EQ(err, "");
  EXPECT_EQ(r.NRiter, 2);
  EXPECT_NEAR(cv[0], 17. / 12., 4e-16 * 17. / 12.);
  EXPECT_GT(r.cresidT, solver.CresidPREC);
  EXPECT_EQ(r.ConvCode, r.cresidT / solver.CresidPREC);
  // The result returned is the one the reports read.
  EXPECT_EQ(lastSolve.ConvCode, r.ConvCode);
  EXPECT_EQ(lastSolve.cresidT, r.cresidT);
  EXPECT_EQ(lastSolve.fresidT, r.fresidT);
  err = stderr_of([&] { r = runband(0., BandOptions{0, 1}); });
  EXPECT_EQ(r.ConvCode, 1.);
  EXPECT_NEAR(cv[0], std::sqrt(2.), 4.5e-16);
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), r.NRiter);
}

// ---- the block sweep against a dense solve ----
// Random block-tridiagonal J (block-diagonally dominant) and b; the model
// is F = J c - b, so from c = 0 one Newton step gives c = J^-1 b.
struct Sweep {
  int ne, nodes;
  std::vector<double> blocks;  // per node: A, B, C (ne*ne each)
  std::vector<double> b;
};
Sweep gSweep;

void sweep_evalf(int j) {
  const int n = gSweep.ne, nn = n * n;
  const double *blk = gSweep.blocks.data() + j * 3 * nn;
  for (int i = 0; i < 3 * nn; i++) A[i] = blk[i];  // A, B, C are adjacent
  for (int e = 0; e < n; e++) {
    double s = -gSweep.b[j * n + e];
    for (int v = 0; v < n; v++) {
      if (j > 0) s += blk[e * n + v] * c[(j - 1) * n + v];
      s += blk[nn + e * n + v] * c[j * n + v];
      if (j < gSweep.nodes - 1) s += blk[2 * nn + e * n + v] * c[(j + 1) * n + v];
    }
    F[e] = s;
  }
}

// Gaussian elimination with partial pivoting on the assembled matrix.
std::vector<double> dense_solve(const Sweep &s) {
  const int n = s.ne, N = n * s.nodes, nn = n * n;
  std::vector<double> M(static_cast<size_t>(N) * N, 0.), x = s.b;
  for (int j = 0; j < s.nodes; j++)
    for (int e = 0; e < n; e++)
      for (int v = 0; v < n; v++) {
        const int row = j * n + e;
        const double *blk = s.blocks.data() + j * 3 * nn;
        if (j > 0) M[static_cast<size_t>(row) * N + (j - 1) * n + v] = blk[e * n + v];
        M[static_cast<size_t>(row) * N + j * n + v] = blk[nn + e * n + v];
        if (j < s.nodes - 1)
          M[static_cast<size_t>(row) * N + (j + 1) * n + v] = blk[2 * nn + e * n + v];
      }
  for (int k = 0; k < N; k++) {
    int p = k;
    for (int r = k + 1; r < N; r++)
      if (std::fabs(M[static_cast<size_t>(r) * N + k]) > std::fabs(M[static_cast<size_t>(p) * N + k])) p = r;
    if (p != k) {
      for (int q = 0; q < N; q++) std::swap(M[static_cast<size_t>(k) * N + q], M[static_cast<size_t>(p) * N + q]);
      std::swap(x[k], x[p]);
    }
    for (int r = k + 1; r < N; r++) {
      const double f = M[static_cast<size_t>(r) * N + k] / M[static_cast<size_t>(k) * N + k];
      if (f == 0.) continue;
      for (int q = k; q < N; q++) M[static_cast<size_t>(r) * N + q] -= f * M[static_cast<size_t>(k) * N + q];
      x[r] -= f * x[k];
    }
  }
  for (int k = N - 1; k >= 0; k--) {
    double v = x[k];
    for (int q = k + 1; q < N; q++) v -= M[static_cast<size_t>(k) * N + q] * x[q];
    x[k] = v / M[static_cast<size_t>(k) * N + k];
  }
  return x;
}

struct SweepCase {
  int ne, nodes;
};

class BlockSweep : public SolverTest, public testing::WithParamInterface<SweepCase> {};

TEST_P(BlockSweep, AgreesWithDenseSolve) {
  const SweepCase k = GetParam();
  std::mt19937 g(17 * k.ne + k.nodes);
  std::uniform_real_distribution<double> u(-1., 1.);
  gSweep.ne = k.ne;
  gSweep.nodes = k.nodes;
  gSweep.blocks.resize(static_cast<size_t>(3) * k.ne * k.ne * k.nodes);
  for (double &v : gSweep.blocks) v = u(g);
  // Strengthen the diagonal of B, with alternating signs so that the
  // blocks are not definite.
  for (int j = 0; j < k.nodes; j++)
    for (int e = 0; e < k.ne; e++)
      gSweep.blocks[(j * 3 + 1) * k.ne * k.ne + e * k.ne + e] += (e % 2 ? -1. : 1.) * 4. * k.ne;
  gSweep.b.resize(k.ne * k.nodes);
  for (double &v : gSweep.b) v = u(g) * 10.;

  TOL = 1e300;  // one iteration
  init(k.ne, k.nodes, 0.);
  testEvalf = sweep_evalf;
  ASSERT_EQ(runband(0., run_band_options()).ConvCode, 1.);
  ASSERT_EQ(lastSolve.NRiter, 1);
  const std::vector<double> x = dense_solve(gSweep);
  double scale = 0., diff = 0.;
  for (size_t i = 0; i < x.size(); i++) {
    scale = std::max(scale, std::fabs(x[i]));
    diff = std::max(diff, std::fabs(cv[i] - x[i]));
    EXPECT_EQ(delta_c[i], -cv[i]);
  }
  EXPECT_LE(diff, 1e-14 * scale * k.ne) << "nodes " << k.nodes << " neqns " << k.ne;
}

INSTANTIATE_TEST_SUITE_P(Sizes, BlockSweep,
                         testing::Values(SweepCase{1, 1}, SweepCase{3, 1}, SweepCase{4, 2},
                                         SweepCase{2, 3}, SweepCase{6, 3}, SweepCase{1, 400},
                                         SweepCase{3, 250}, SweepCase{6, 60}, SweepCase{9, 7},
                                         SweepCase{10, 5}, SweepCase{11, 4}, SweepCase{12, 6},
                                         SweepCase{13, 3}),
                         [](const auto &paramInfo) {
                           return "n" + std::to_string(paramInfo.param.ne) + "_nodes" +
                                  std::to_string(paramInfo.param.nodes);
                         });

// ---- norm variants: F fixed per node (B = I), one iteration ----
// neqns 3, nodes 4; the largest |F| = 5 at (node 1, eq 2), (node 2, eq 0)
// and (node 3, eq 2); eq 1 holds the huge values an exclusion must hide.
const double kF[4][3] = {{1, 100, -2}, {3, -200, 5}, {-5, 300, 1}, {2, 400, -5}};

void fixed_evalf(int j) {
  for (int e = 0; e < 3; e++) {
    F[e] = kF[j][e];
    B[e * 3 + e] = 1.;
  }
}

struct NormCase {
  const char *what;
  int monitor;
  bool exclude1;
  double fT, fM;
  int fEq, fNode;
  double cT, cM;
  int cEq, cNode;  // -1: not tracked (keeps the sentinel)
};

const NormCase kNorms[] = {
    {"AllLocated", 1, false, 1024, 400, 1, 3, 1024, 400, 1, 3},
    {"AllSums", 0, false, 1024, 0, -1, -1, 1024, 400, -1, -1},
    {"UsedLocated", 1, true, 24, 5, 2, 1, 24, 5, 0, 2},
    {"UsedSums", 0, true, 24, 0, -1, -1, 24, 5, -1, -1},
};

class Norms : public SolverTest, public testing::WithParamInterface<NormCase> {};

TEST_P(Norms, SumsMaximaAndLocations) {
  const NormCase &k = GetParam();
  solver.NRmonitor = k.monitor;
  if (k.exclude1) exclude(3, {1});
  TOL = 1e300;
  stderr_of([&] { init(3, 4, 0.); });
  lastSolve.fresidMeq = lastSolve.fresidMnode = lastSolve.cresidMeq = lastSolve.cresidMnode = -1;
  testEvalf = fixed_evalf;
  stderr_of([&] { EXPECT_EQ(runband(0., run_band_options()).ConvCode, 1.); });
  EXPECT_EQ(lastSolve.fresidT, k.fT);
  EXPECT_EQ(lastSolve.fresidM, k.fM);
  EXPECT_EQ(lastSolve.fresidMeq, k.fEq);
  EXPECT_EQ(lastSolve.fresidMnode, k.fNode);
  EXPECT_EQ(lastSolve.cresidT, k.cT);
  EXPECT_EQ(lastSolve.cresidM, k.cM);
  EXPECT_EQ(lastSolve.cresidMeq, k.cEq);
  EXPECT_EQ(lastSolve.cresidMnode, k.cNode);
}

INSTANTIATE_TEST_SUITE_P(Cases, Norms, testing::ValuesIn(kNorms),
                         [](const auto &paramInfo) { return paramInfo.param.what; });

// Without the huge equation, ties: the residual maximum at the lowest node,
// the correction maximum in the earliest equation.
TEST_F(SolverTest, NormTiesAndZeroCorrections) {
  solver.NRmonitor = 1;
  exclude(3, {1});
  TOL = 1e300;
  stderr_of([&] { init(3, 4, 0.); });
  testEvalf = fixed_evalf;
  stderr_of([&] { runband(0., run_band_options()).ConvCode; });
  EXPECT_EQ(lastSolve.fresidMnode, 1);
  EXPECT_EQ(lastSolve.cresidMeq, 0);
  // All corrections zero: the maxima are 0, their locations stay.
  testEvalf = [](int j) {
    for (int e = 0; e < 3; e++) {
      F[e] = 0.;
      B[e * 3 + e] = 1.;
    }
    (void)j;
  };
  stderr_of([&] { runband(0., run_band_options()).ConvCode; });
  EXPECT_EQ(lastSolve.cresidT, 0.);
  EXPECT_EQ(lastSolve.cresidM, 0.);
  EXPECT_EQ(lastSolve.cresidMeq, 0);
  EXPECT_EQ(lastSolve.cresidMnode, 2);
}

// ---- the reports ----
TEST_F(SolverTest, RunbandStateReports) {
  init(3, 4, 0.);
  EXPECT_EQ(stream_of([](FILE *o) { pr_runband_state(o, '#'); }),
            "# No call to runband() made yet\n");
  TOL = 1e300;
  freeNL3BANDV();
  init(3, 4, 0.);
  testEvalf = fixed_evalf;
  runband(0., run_band_options()).ConvCode;
  EXPECT_EQ(stream_of([](FILE *o) { pr_runband_state(o, ' '); }),
            "  fresidT = (sum of |F|) = 1024; cresidT = (sum of |delta_c|) = 1024\n");
  solver.NRmonitor = 1;
  EXPECT_EQ(stream_of([](FILE *o) { pr_runband_state(o, '#'); }),
            "# Last fresidM = 0 in eq. # 0 at node # 0;\n"
            "# cresidM = 400 (|delta_c|) in eq. # 0 at node # 0;\n"
            "# fresidT = (sum of |F|) = 1024; cresidT = (sum of |delta_c|) = 1024\n");
  gBadNode = 0;
  testEvalf = singular_evalf;
  stderr_of([&] { runband(0., run_band_options()).ConvCode; });
  EXPECT_EQ(stream_of([](FILE *o) { pr_runband_state(o, '#'); }),
            "# matinvNMC() [lufac()] failed on last call to runband()\n");
}

TEST_F(SolverTest, NRstatsSteadyWithoutLocations) {
  TOL = 1e300;
  init(3, 4, 0.);
  testEvalf = fixed_evalf;
  runband(0., run_band_options()).ConvCode;
  EXPECT_EQ(stream_of([](FILE *o) { pr_NRstats(o, '#'); }),
            "# Max converged NR change in a c[node][eq] was 4.000000e+02\n"
            "# Average converged NR change in c per node and equation was 8.533333e+01\n"
            "# Average residual |F| per node and equation was 8.533333e+01\n"
            "#\n");
  // Nothing converged since: zero maxima.
  EXPECT_EQ(stream_of([](FILE *o) { pr_NRstats(o, '#'); }),
            "# Max converged NR change in a c[node][eq] was 0.000000e+00\n"
            "# Average converged NR change in c per node and equation was 0.000000e+00\n"
            "# Average residual |F| per node and equation was 0.000000e+00\n"
            "#\n");
}

TEST_F(SolverTest, NRstatsTransientWithLocations) {
  solver.NRmonitor = 1;
  stepControl.timeStepping = 1;
  TOL = 1e300;
  stderr_of([&] { init(3, 4, 0.); });
  testEvalf = fixed_evalf;
  stderr_of([&] { runband(2.5, run_band_options()).ConvCode; });
  // A smaller second solve changes only the maxima it exceeds (none).
  testEvalf = [](int j) {
    for (int e = 0; e < 3; e++) {
      F[e] = 0.5 * kF[j][e];
      B[e * 3 + e] = 1.;
    }
  };
  stderr_of([&] { runband(3.5, run_band_options()).ConvCode; });
  // An equal one neither (strict comparisons: the first time stays).
  testEvalf = fixed_evalf;
  stderr_of([&] { runband(4.5, run_band_options()).ConvCode; });
  EXPECT_EQ(stream_of([](FILE *o) { pr_NRstats(o, '#'); }),
            "# Max converged NR change in c, 4.000000e+02, was in eq. # 1 at node # 3"
            " at t = 2.500000e+00\n"
            "# Max residual |F|, 4.000000e+02, was in eq. # 1 at node # 3 at t = 2.500000e+00\n"
            "# Max average converged NR change in c per node and equation was 8.533333e+01"
            " at t = 2.500000e+00\n"
            "# Max average residual |F| per node and equation was 8.533333e+01"
            " at t = 2.500000e+00\n"
            "#\n");
  // Reset maxima; locations and times stay.
  EXPECT_EQ(stream_of([](FILE *o) { pr_NRstats(o, '#'); }),
            "# Max converged NR change in c, 0.000000e+00, was in eq. # 1 at node # 3"
            " at t = 2.500000e+00\n"
            "# Max residual |F|, 0.000000e+00, was in eq. # 1 at node # 3 at t = 2.500000e+00\n"
            "# Max average converged NR change in c per node and equation was 0.000000e+00"
            " at t = 2.500000e+00\n"
            "# Max average residual |F| per node and equation was 0.000000e+00"
            " at t = 2.500000e+00\n"
            "#\n");
}

}  // namespace
