// The electrochemical surface condition: the surface solve of evalf and
// calc_iCorr of the model output.
#include <cmath>

#include "demo1_fixture.h"

namespace {

// Reference root of y^2 (y + a) = b, b > 0, a >= 0, by bisection in long
// double (the function grows monotonically for y > 0).
double ref_root(double c0, double c1) {
  long double a = (long double)A2 * c1, b = (long double)A1 * c0 * c0;
  long double lo = 0, hi = std::cbrt((double)b) + 1e-300L;
  for (int k = 0; k < 3000 && lo < hi; k++) {
    long double mid = 0.5L * (lo + hi);
    if (mid == lo || mid == hi) break;
    (mid * mid * (mid + a) > b ? hi : lo) = mid;
  }
  return (double)(0.5L * (lo + hi));
}

struct RootCase {
  const char *what;
  double c0, c1;  // surface O2 and dissolved Cu(I), mol/m^3
  double start;   // stored iCorr before the solve, A/m^2
};

// Above about 1 A/m^2 an absolute stop on the correction never ends;
// below about 4e-16 A/m^2 it stops far above the root.
const RootCase kRoots[] = {
    {"defaultStartNoCopper", 0.2, 0., 0.},
    {"defaultStartWithCopper", 0.2, 0.05, 0.},
    {"largeCurrent", 100., 0.01, 0.},
    {"veryLargeCurrent", 1e4, 1., 5.},
    {"tinyCurrentFromAbove", 1e-20, 1e-3, 1e-6},
    {"tinyCurrentNoStart", 1e-24, 0.05, 0.},
    {"tinyCurrentAfterBigStart", 1e-24, 0.05, 10.},
    {"bigCurrentAfterTinyStart", 10., 0.1, 1e-25},
    {"tinyStartCubicOvershoot", 0.2, 0., 1e-30},
    {"cubeRootOnly", 3e-5, 0., 0.},
    // Roots whose last iterates toggle between two neighbouring doubles.
    {"toggling1", 4.1251972172654941e-09, 1.0353832997569423e-06, 0.},
    {"toggling2", 5.3161273867325234e-24, 0.0145929829179455, 0.},
    {"toggling3", 5.2150807523293249e-13, 7.3086305392595303, 0.},
};

class SurfaceRoot : public Demo1Test, public testing::WithParamInterface<RootCase> {};

TEST_P(SurfaceRoot, SolveFindsTheRootToRounding) {
  const RootCase &k = GetParam();
  iCorr = k.start;
  double d0, d1;
  double y = surface_solve(k.c0, k.c1, &d0, &d1);
  double ref = ref_root(k.c0, k.c1);
  EXPECT_EQ(y, iCorr);
  EXPECT_EQ(c1Surf, k.c1);
  EXPECT_NEAR(y, ref, 4e-16 * ref);
  // Newton ends near the root instead of running into its step limit.
  EXPECT_LT(surfaceSteps, 400);

  // Derivatives against central differences of the root itself.
  auto root = [&](double a0, double a1) {
    double u, v;
    iCorr = y;
    return surface_solve(a0, a1, &u, &v);
  };
  double h0 = 1e-6 * k.c0, h1 = 1e-6 * k.c1 + 1e-9;
  double n0 = (root(k.c0 + h0, k.c1) - root(k.c0 - h0, k.c1)) / (2 * h0);
  double n1 = (root(k.c0, k.c1 + h1) - root(k.c0, k.c1 - h1)) / (2 * h1);
  EXPECT_NEAR(d0, n0, 1e-6 * std::fabs(n0));
  EXPECT_NEAR(d1, n1, 1e-6 * std::fabs(n1) + 1e-12 * std::fabs(d0));
}

TEST_P(SurfaceRoot, CalcICorrFindsTheSameRootWhateverIsStored) {
  const RootCase &k = GetParam();
  iCorr = 123.;
  calc_iCorr(k.c0, k.c1);
  EXPECT_EQ(c1Surf, k.c1);
  EXPECT_NEAR(iCorr, ref_root(k.c0, k.c1), 4e-16 * ref_root(k.c0, k.c1));
  if (k.c1 > 0.) {
    EXPECT_LT(surfaceSteps, 400);
  }
}

// Started from the last root, as in a run, a solve takes a few steps.
TEST_P(SurfaceRoot, RestartFromTheLastRootIsQuick) {
  const RootCase &k = GetParam();
  double d0, d1;
  surface_solve(k.c0, k.c1, &d0, &d1);
  iCorr *= 1. + 1e-4;
  surface_solve(k.c0, k.c1, &d0, &d1);
  EXPECT_LE(surfaceSteps, 5);
}

INSTANTIATE_TEST_SUITE_P(Demo1, SurfaceRoot, testing::ValuesIn(kRoots),
                         [](const auto &i) { return std::string(i.param.what); });

// With the default O2 and no Cu(I) the current is (A1 c0^2)^(1/3), about
// 2.0e5 microA/m^2, not the Newton start (A2 c0)^(1/3) of 1.4e6.
TEST_F(Demo1Test, CalcICorrWithoutCopperIsTheCubeRoot) {
  calc_iCorr(0.2, 0.);
  EXPECT_DOUBLE_EQ(iCorr, std::cbrt(A1 * 0.04));
  EXPECT_NEAR(iCorr * 1e6, 2.021e5, 0.001e5);
}

TEST_F(Demo1Test, NoOxygenMeansNoCurrent) {
  iCorr = 0.3;
  calc_iCorr(0., 0.02);
  EXPECT_EQ(iCorr, 0.);
  EXPECT_EQ(c1Surf, 0.02);

  double d0, d1;
  iCorr = 0.3;
  EXPECT_EQ(surface_solve(0., 0., &d0, &d1), 0.);
  EXPECT_EQ(iCorr, 0.);
  EXPECT_EQ(d0, 1e25);  // stands in for the unbounded one-sided derivative
  EXPECT_EQ(d1, 0.);
  EXPECT_EQ(surface_solve(0., 0.04, &d0, &d1), 0.);
  EXPECT_DOUBLE_EQ(d0, std::sqrt(A1 / (A2 * 0.04)));
  EXPECT_EQ(d1, 0.);
  // The next solve starts afresh from the cube root and still converges.
  double y = surface_solve(0.1, 0.04, &d0, &d1);
  EXPECT_NEAR(y, ref_root(0.1, 0.04), 4e-16 * y);
}

// Degenerate inputs end the iteration without a NaN or a hang: A1 = 0
// (no current at all) and a lost, non-finite stored current.
TEST_F(Demo1Test, SurfaceSolveSurvivesDegenerateInput) {
  double d0, d1;
  A1 = 0.;
  EXPECT_EQ(surface_solve(0.2, 0.05, &d0, &d1), 0.);
  calc_iCorr(0.2, 0.05);
  EXPECT_EQ(iCorr, 0.);
  // No current at any O2: no derivative either, not the stand-in that an
  // O2 of exactly 0 gets (which would freeze the surface O2).
  EXPECT_EQ(surface_solve(0.2, 0., &d0, &d1), 0.);
  EXPECT_EQ(d0, 0.);
  EXPECT_EQ(d1, 0.);
  A1 = params.A1;

  iCorr = NAN;
  double y = surface_solve(0.2, 0.05, &d0, &d1);
  EXPECT_NEAR(y, ref_root(0.2, 0.05), 4e-16 * y);
  EXPECT_TRUE(std::isfinite(d0) && std::isfinite(d1));

  // A NaN surface value gives a NaN current (the solver sees it) at once.
  y = surface_solve(NAN, 0.05, &d0, &d1);
  EXPECT_TRUE(std::isnan(y));
}

// A2 = 0 (allowed) leaves y^3 = A1 c0^2: the fresh Newton start (A2 c0)^(1/3)
// would be 0 and the first step a division by zero; the derivative by c0 at
// no O2 is unbounded and gets the stand-in, as it does when A2 c1 underflows.
TEST_F(Demo1Test, SurfaceSolveWithoutCopperTermStaysFinite) {
  double d0, d1;
  A2 = 0.;
  for (double c1 : {0., 0.05}) {
    iCorr = 0.;
    double y = surface_solve(0.2, c1, &d0, &d1);
    EXPECT_NEAR(y, std::cbrt(A1 * 0.04), 4e-16 * y) << c1;
    EXPECT_TRUE(std::isfinite(d0)) << c1;
    EXPECT_EQ(d1, 0.) << c1;
    iCorr = 123.;
    calc_iCorr(0.2, c1);
    EXPECT_NEAR(iCorr, std::cbrt(A1 * 0.04), 4e-16 * iCorr) << c1;
  }
  EXPECT_EQ(surface_solve(0., 0.05, &d0, &d1), 0.);
  EXPECT_EQ(d0, 1e25);
  A2 = params.A2;
  // A subnormal Cu(I) under no O2: sqrt(A1 / (A2 c1)) is beyond the doubles.
  EXPECT_EQ(surface_solve(0., 1.7e-319, &d0, &d1), 0.);
  EXPECT_EQ(d0, 1e25);
  EXPECT_EQ(d1, 0.);
}

}  // namespace
