// The bound rules: apply_bounds per code, the bounded Newton update of
// runband (with the correction it leaves), and randomize_estimate.
#include <algorithm>
#include <cmath>
#include <ctime>

#include "solver_fixture.h"

namespace {

struct ApplyCase {
  const char *what;
  int ne, e;  // equations, the one under test (the others are unbounded)
  std::vector<double> lower, upper;
  std::vector<double> in, out;  // per node, equation e
};

const double nan_ = NAN;

const ApplyCase kApply[] = {
    {"CutoffHalf", 2, 1, {4, 0.5}, {}, {-0.2, 0.3, 0.5, 0.7}, {0, 0, 0.5, 0.7}},
    {"CutoffZero", 2, 0, {4, 0}, {}, {-1, 0, 2, -1e-300}, {0, 0, 2, 0}},
    {"CutoffAboveUpper", 2, 1, {4, 0.5}, {1, 0.2}, {0.3, 0.6}, {0, 0.2}},
    {"CutoffAbovePerNodeUpper", 2, 1, {4, 0.5}, {3, 0.2, 0.2}, {0.3, 0.6}, {0, 0.2}},
    {"CutoffPiecewiseUpper", 3, 2, {4, 0}, {2, 1, 0, 2, 99}, {5, 5, -1}, {1, 2, 0}},
    {"Between", 2, 0, {1, 0}, {1, 1}, {-3, 1.5, 1}, {0, 1, 1}},
    {"Piecewise", 2, 1, {2, 0, 1, 1, 99}, {}, {5, -1, 0.5}, {5, 0, 1}},
    {"PerNode", 2, 0, {3, 0, 1, 2, 3}, {}, {0, 0, 0, 0}, {0, 1, 2, 3}},
    // The second pair's last node does not grow: 9 holds from node 3 on.
    {"FinalPairDoesNotGrow", 2, 1, {2, 7, 2, 9, 2}, {}, {0, 0, 0, 0, 0, 0}, {7, 7, 7, 9, 9, 9}},
    // A first last node of -1 ends the list at once.
    {"FirstPairMinusOne", 2, 1, {2, 4, -1, 8, 3}, {}, {0, 0, 0}, {4, 4, 4}},
    {"FinalPairReachesLastNode", 2, 0, {}, {2, 1, 1, 2, 3, 3, 5, 4, 99},
     {10, 10, 10, 10, 10, 10}, {1, 1, 2, 2, 3, 3}},
    {"PiecewiseNodeTruncated", 2, 0, {}, {2, 1, 0.9, 2, 99}, {10, 10}, {1, 2}},
    {"UpperValue", 2, 1, {}, {1, 1}, {2, 1, -5}, {1, 1, -5}},
    {"PerNodeUpper", 2, 1, {}, {3, 1, 2, 3}, {5, 5, 5}, {1, 2, 3}},
    {"NaNValueStays", 2, 0, {1, 0}, {1, 1}, {nan_, 2}, {nan_, 1}},
    {"NaNBoundChangesNothing", 2, 0, {1, nan_}, {}, {-5, 5}, {-5, 5}},
    {"NaNCutoffChangesNothing", 2, 0, {4, nan_}, {}, {-5, 5}, {-5, 5}},
    {"OneEquation", 1, 0, {3, 0, 1, 1.2}, {1, 1.5}, {-1, 9, 1}, {0, 1.5, 1.2}},
    {"Unbounded", 2, 1, {}, {}, {-1e300, 1e300}, {-1e300, 1e300}},
};

class ApplyBounds : public SolverTest, public testing::WithParamInterface<ApplyCase> {
 public:
  void declare(const ApplyCase &k) {
    if (!k.lower.empty()) {
      descs.push_back(k.lower);
      lower(k.ne, k.e, descs.back().data());
    }
    if (!k.upper.empty()) {
      descs.push_back(k.upper);
      upper(k.ne, k.e, descs.back().data());
    }
  }
};

bool same(double a, double b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

TEST_P(ApplyBounds, ChangesOnlyWhatTheRuleSays) {
  const ApplyCase &k = GetParam();
  declare(k);
  const int nn = static_cast<int>(k.in.size());
  init(k.ne, nn);
  std::vector<double> v(k.ne * nn, -123.);  // other equations: unbounded
  for (int j = 0; j < nn; j++) v[j * k.ne + k.e] = k.in[j];
  EXPECT_EQ(apply_bounds(v.data()), v.data());
  for (int j = 0; j < nn; j++)
    for (int e = 0; e < k.ne; e++) {
      const double want = e == k.e ? k.out[j] : -123.;
      EXPECT_TRUE(same(v[j * k.ne + e], want)) << "node " << j << " eq " << e << ": "
                                               << v[j * k.ne + e] << " != " << want;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ApplyBounds, testing::ValuesIn(kApply),
                         [](const auto &paramInfo) { return paramInfo.param.what; });

TEST_F(SolverTest, ApplyBoundsReadsValuesAtEveryUse) {
  double *d = desc({1, 0});
  lower(1, 0, d);
  init(1, 2);
  d[1] = 3.;  // changed after set-up, without a new check
  std::vector<double> v = {1, 5};
  apply_bounds(v.data());
  EXPECT_EQ(v, (std::vector<double>{3, 5}));
}

// ---- the Newton update through runband: one node per case unless the
// residuals say otherwise, B = 1, so delta_c = F; converges at once. ----
std::vector<double> gF;

void unit_evalf(int j) {
  F[0] = gF[j];
  B[0] = 1.;
}

struct UpdateCase {
  const char *what;
  std::vector<double> lower, upper;
  std::vector<double> c0, f;     // per node
  std::vector<double> c1, dc;    // expected c and delta_c
};

const UpdateCase kUpdate[] = {
    {"LowerValue", {1, 0}, {}, {0.1}, {0.5}, {0}, {0.1}},
    {"CutoffGivesZeroAndX", {4, 1e-10}, {}, {1e-9}, {9.5e-10}, {0}, {1e-9}},
    {"CutoffEqualStays", {4, 0.5}, {}, {1}, {0.5}, {0.5}, {0.5}},
    {"UpperFirstWithValue", {4, 0.5}, {1, 0.2}, {0.5}, {0.2}, {0.2}, {0.5 - 0.2}},
    {"UpperFirstWithPiecewise", {4, 0.5}, {2, 0.2, 99}, {0.5}, {0.2}, {0.2}, {0.5 - 0.2}},
    {"CutoffFirstWithPerNode", {4, 0.5}, {3, 0.2}, {0.5}, {0.2}, {0}, {0.5}},
    {"CutoffBelowUpperValue", {4, 0.5}, {1, 0.2}, {0.5}, {0.6}, {0}, {0.5}},
    {"UpperValue", {}, {1, 1}, {0}, {-2}, {1}, {-1}},
    {"Inside", {1, 0}, {1, 1}, {0.5}, {0.25}, {0.25}, {0.25}},
    {"Unbounded", {}, {}, {1}, {3}, {-2}, {3}},
    {"PiecewiseOverNodes", {2, 0, 1, 1, 99}, {}, {0, 0, 0, 0}, {1, 1, 1, 1},
     {0, 0, 1, 1}, {0, 0, -1, -1}},
    {"PerNodeUpperOverNodes", {}, {3, 1, 2, 3}, {0, 0, 0}, {-5, -1, -5}, {1, 1, 3},
     {-1, -1, -3}},
};

class BoundedUpdate : public SolverTest, public testing::WithParamInterface<UpdateCase> {};

TEST_P(BoundedUpdate, DeltaHoldsTheChangeApplied) {
  const UpdateCase &k = GetParam();
  if (!k.lower.empty()) {
    descs.push_back(k.lower);
    lower(1, 0, descs.back().data());
  }
  if (!k.upper.empty()) {
    descs.push_back(k.upper);
    upper(1, 0, descs.back().data());
  }
  TOL = 1e300;  // converged after the first update
  const int nn = static_cast<int>(k.c0.size());
  init(1, nn);
  cv = k.c0;
  c = solver.bandC = cv.data();
  gF = k.f;
  testEvalf = unit_evalf;
  EXPECT_EQ(runband(0., run_band_options()).ConvCode, 1.);
  EXPECT_EQ(lastSolve.NRiter, 1);
  double sum = 0.;
  for (int j = 0; j < nn; j++) {
    EXPECT_EQ(cv[j], k.c1[j]) << "node " << j;
    EXPECT_EQ(delta_c[j], k.dc[j]) << "node " << j;
    sum += std::fabs(k.dc[j]);
  }
  EXPECT_EQ(lastSolve.cresidT, sum);
}

INSTANTIATE_TEST_SUITE_P(Cases, BoundedUpdate, testing::ValuesIn(kUpdate),
                         [](const auto &paramInfo) { return paramInfo.param.what; });

// The update runs over tiles of nodes; a piecewise list whose pairs end
// on both sides of tile borders is followed as in one pass.
TEST_F(SolverTest, UpdateFollowsPiecewiseAcrossTiles) {
  lower(1, 0, desc({2, 0, 100, 1, 255, 2, 256, 3, 511, 4, 600, 5, 999}));
  upper(1, 0, desc({2, 10, 300, 20, 999}));
  TOL = 1e300;
  const int nn = 700;
  init(1, nn, 0.);
  gF.resize(nn);
  for (int j = 0; j < nn; j++) gF[j] = j % 2 ? -50. : 10.;  // y = -10 or 50
  testEvalf = unit_evalf;
  EXPECT_EQ(runband(0., run_band_options()).ConvCode, 1.);
  for (int j = 0; j < nn; j++) {
    const double L = j <= 100 ? 0 : j <= 255 ? 1 : j == 256 ? 2 : j <= 511 ? 3 : j <= 600 ? 4 : 5;
    const double U = j <= 300 ? 10 : 20;
    const double want = j % 2 ? U : L;
    ASSERT_EQ(cv[j], want) << "node " << j;
    ASSERT_EQ(delta_c[j], -want) << "node " << j;
  }
  std::vector<double> v(nn);
  for (int j = 0; j < nn; j++) v[j] = -gF[j];
  apply_bounds(v.data());
  EXPECT_EQ(v, cv);
}

// ---- randomize_estimate ----
constexpr double kM = 2147483647.;

TEST_F(SolverTest, RandomizeBeforeSetUpChangesNothing) {
  std::vector<double> v = {1, 2, 3};
  randomize_estimate(10., v.data(), v.data());
  EXPECT_EQ(v, (std::vector<double>{1, 2, 3}));
  EXPECT_EQ(solver.randomSeedFixed, 0);  // only reseeded: the run has not randomised
}

// One draw per unknown, equation by equation over the nodes, with the two
// formulas, from the seed given; src and dst may differ.
TEST_F(SolverTest, RandomizeDrawOrderAndFormulas) {
  lower(2, 1, desc({1, 0}));
  upper(2, 1, desc({1, 1}));
  init(2, 3);
  const std::vector<double> src = {0.5, 0.5, -1, 0.999, 7, 0.2};
  std::vector<double> dst(6), want(6);
  const double a = 0.01;
  seed = 12345;
  randomize_estimate(a, src.data(), dst.data());
  seed = 0;
  EXPECT_EQ(solver.randomSeedFixed, 1);
  EXPECT_EQ(solver.randomSeed, 12345);
  srand(12345u);
  for (int e = 0; e < 2; e++)
    for (int j = 0; j < 3; j++) {
      const int i = j * 2 + e;
      const double r = rand();
      const double x = src[i];
      if (e == 0) {
        want[i] = x + (r - 1073741823.5) * (2. * a / kM);
      } else {
        const double lo = std::max(x - a, 0.), hi = std::min(x + a, 1.);
        want[i] = lo + r * (hi - lo) / kM;
      }
    }
  for (int i = 0; i < 6; i++) EXPECT_EQ(dst[i], want[i]) << i;
  EXPECT_EQ(src[0], 0.5);
}

// With seed 0 the clock's second at the first call becomes the run's seed;
// every later call reseeds with it (so the recorded value repeats them all),
// and a new set-up starts a new run.
TEST_F(SolverTest, RandomizeClockSeedKeptForTheRun) {
  init(1, 50);
  std::vector<double> src(50, 3.), d1(50), d2(50);
  const time_t before = time(nullptr);
  randomize_estimate(1., src.data(), d1.data());
  const time_t after = time(nullptr);
  ASSERT_EQ(solver.randomSeedFixed, 1);
  EXPECT_GE(solver.randomSeed, static_cast<int>(before));
  EXPECT_LE(solver.randomSeed, static_cast<int>(after));
  const int kept = solver.randomSeed;
  randomize_estimate(1., src.data(), d2.data());
  EXPECT_EQ(solver.randomSeed, kept);
  EXPECT_EQ(d1, d2);
  EXPECT_NE(d1, src);
  initNL3BANDV(1, 50, c);
  EXPECT_EQ(solver.randomSeedFixed, 0);
}

struct WindowCase {
  const char *what;
  std::vector<double> lower, upper;
  double x, a, lo, hi;  // every draw in [lo, hi]
  bool moves;           // draws differ from x
};

const WindowCase kWindows[] = {
    {"ZeroAmplitudeUnbounded", {}, {}, 0.3, 0., 0.3, 0.3, false},
    {"ZeroAmplitudeInside", {1, 0}, {1, 1}, 0.3, 0., 0.3, 0.3, false},
    {"ZeroAmplitudeBelowLower", {1, 1}, {}, 0.5, 0., 0.5, 1., true},
    {"CutAtUpper", {1, 0}, {1, 1}, 0.999, 0.01, 0.989, 1., true},
    // The lower limit of a cutoff is 0; draws below the cutoff stay.
    {"CutoffLimitIsZero", {4, 0.3}, {}, 0.001, 0.01, 0., 0.011, true},
    // Far below the bound the window does not reach it: between hi and lo.
    {"OutsideNotClamped", {1, 0}, {}, -5., 0.1, -4.9, 0., true},
    {"PiecewiseUpper", {}, {2, 0.5, 99}, 1., 0.1, 0.5, 0.9, true},
    {"PerNodeUpper", {}, {3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, 1., 0.5, 0.5, 1., true},
};

class RandomWindow : public SolverTest, public testing::WithParamInterface<WindowCase> {};

TEST_P(RandomWindow, DrawsStayInTheCutWindow) {
  const WindowCase &k = GetParam();
  if (!k.lower.empty()) {
    descs.push_back(k.lower);
    lower(1, 0, descs.back().data());
  }
  if (!k.upper.empty()) {
    descs.push_back(k.upper);
    upper(1, 0, descs.back().data());
  }
  const int nn = 10;
  init(1, nn, k.x);
  randomize_estimate(k.a, c, c);
  int moved = 0;
  for (double v : cv) {
    EXPECT_GE(v, k.lo);
    EXPECT_LE(v, k.hi);
    moved += v != k.x;
  }
  // Ten draws from a non-empty window: at least one moves off x.
  EXPECT_EQ(moved > 0, k.moves);
}

INSTANTIATE_TEST_SUITE_P(Cases, RandomWindow, testing::ValuesIn(kWindows),
                         [](const auto &paramInfo) { return paramInfo.param.what; });

}  // namespace
