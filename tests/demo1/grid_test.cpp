// The demonstration model's grid, initial profiles and bounds.
#include <algorithm>
#include <cmath>

#include "demo1_fixture.h"
#include "nl3bandv.h"

namespace {

using Grid = Demo1Test;

TEST_F(Grid, DefaultsGiveTheGeometricGridOverBothMedia) {
  build();
  ASSERT_EQ(nodes, 121);
  EXPECT_EQ(nIntervals, 120);
  EXPECT_EQ(x[0], 0.);
  EXPECT_NEAR(x[75], 0.5, 1e-15);
  EXPECT_NEAR(x[120], 25.5, 1e-12);
  // Figures of the root f = 1.0912706441688776778 found in 40 digits.
  EXPECT_NEAR(f, 1.0912706441688777, 4e-16);
  EXPECT_NEAR(x[1], 6.531106617447465e-5, 1e-18);
  EXPECT_NEAR(x[75] - x[74], 0.04187836756611313, 1e-15);
  EXPECT_NEAR(x[120] - x[119], 2.132804313768723, 1e-12);
  EXPECT_EQ(fPlus1, f + 1.);
  EXPECT_EQ(fSquare, f * f);
  // f is the root it is meant to be, and every step is f times the last.
  EXPECT_NEAR((std::pow(f, 120) - 1.) / (std::pow(f, 75) - 1.), 51., 51. * 1e-13);
  for (int j = 1; j < 120; j++)
    EXPECT_NEAR((x[j + 1] - x[j]) / (x[j] - x[j - 1]), f, 1e-9) << "node " << j;
}

TEST_F(Grid, WritesItsFourLinesIntoTheParameterRecord) {
  CmntC = '%';
  build();
  EXPECT_EQ(record_text(),
            "% Grid: initial x step = 6.53111e-05 m\n"
            "%       quotient f = 1.09127\n"
            "%       rightmost x step in medium 1 = 0.0418784 m\n"
            "%       rightmost x step = 2.1328 m\n");
}

struct FineCase {
  int interv1, interv2;
  bool scaled;  // the default grid refined in both media alike
};
class FinerGrid : public Demo1Test, public testing::WithParamInterface<FineCase> {};

// A start at f = 3 overflows 3^interv1 from interv1 = 647 on.
TEST_P(FinerGrid, FitsBothMediaExactly) {
  interv1 = GetParam().interv1;
  interv2 = GetParam().interv2;
  build();
  const int n = interv1 + interv2;
  ASSERT_EQ(nodes, n + 1);
  ASSERT_TRUE(std::isfinite(f));
  EXPECT_GT(f, 1.);
  EXPECT_NEAR(x[interv1], L1, 4e-16 * L1);
  EXPECT_NEAR(x[n], L1 + L2, n * 4e-16 * (L1 + L2));
  // Scaled grids share f^interv1: (F^1.6 - 1) / (F - 1) = 51 fixes it.
  if (GetParam().scaled) {
    EXPECT_NEAR(std::pow(f, interv1) / std::pow(1.0912706, 75), 1., 1e-5);
  }
  for (int j = 1; j < n; j += std::max(1, n / 50))
    EXPECT_GT(x[j + 1] - x[j], x[j] - x[j - 1]) << "node " << j;
}

INSTANTIATE_TEST_SUITE_P(Demo1, FinerGrid,
                         testing::Values(FineCase{750, 450, true},
                                         FineCase{7500, 4500, true},
                                         FineCase{75000, 45000, true},
                                         FineCase{1, 1, false}, FineCase{140, 2, false}));

// Steps that would have to grow beyond the double range cannot be built:
// the run ends instead of going on with a grid of NaNs.
TEST_F(Grid, UnrepresentableGridEndsTheRun) {
  interv1 = 700;
  interv2 = 1;
  EXPECT_EXIT(build(), testing::ExitedWithCode(17),
              "Grid: the steps do not fit into the double range");
}

// Representable nodes, but a first step (5e-155 m) whose 2 / h0^2 is beyond
// the doubles: the first residuals were NaN (code -9). One step 8 % wider
// (h0 6e-138 m at interv1 = 800) is still a grid.
TEST_F(Grid, FirstStepTooSmallForTheDifferencesEndsTheRun) {
  interv1 = 900;
  interv2 = 10;
  EXPECT_EXIT(build(), testing::ExitedWithCode(17),
              "Grid: the steps do not fit into the double range");
  interv1 = 300;  // f = 7.14, h0 = 2e-256 m
  interv2 = 2;
  EXPECT_EXIT(build(), testing::ExitedWithCode(17),
              "Grid: the steps do not fit into the double range");
  interv2 = 10;
  interv1 = 800;
  build();
  EXPECT_GT(x[1], 1e-138);
  EXPECT_TRUE(std::isfinite(2. / (x[1] * x[1])));
}

TEST_F(Grid, InitialProfilesAreUniformInEachMediumAndWeightedAtTheInterface) {
  tStart = 1234.;
  build();
  const double eps2f = f * eps2;
  const double cIface = (eps1A * Cmed1 + eps2f * Cmed2) / (eps1A + eps2f);
  EXPECT_GT(cIface, Cmed2);
  EXPECT_LT(cIface, Cmed1);
  for (int j = 0; j < nodes; j++) {
    double o2 = j < 75 ? Cmed1 : (j == 75 ? cIface : Cmed2);
    EXPECT_EQ(cv(j, 0), o2) << "node " << j;
    EXPECT_EQ(cov(j, 0), o2) << "node " << j;
    for (int e = 1; e < NEQ; e++) {
      EXPECT_EQ(cv(j, e), 0.) << "node " << j << " unknown " << e;
      EXPECT_EQ(cov(j, e), 0.) << "node " << j << " unknown " << e;
    }
  }
  EXPECT_EQ(epsReg[REG_MED1], eps1A);
  EXPECT_EQ(epsReg[REG_MED2], eps2);
  EXPECT_DOUBLE_EQ(epsReg[REG_IFACE], (eps1A + f * eps2) / (1. + f));
  EXPECT_EQ(s2Reg[REG_MED1], s2max);
  EXPECT_EQ(s2Reg[REG_MED2], 0.);
  EXPECT_DOUBLE_EQ(s2Reg[REG_IFACE], eps1A * s2max / (eps1A + f * eps2));
  EXPECT_EQ(tMid, 1234.);
  EXPECT_EQ(tIntStart, 1234.);
  EXPECT_EQ(stepPrev, 0.);
  EXPECT_EQ(cArr, c);
  EXPECT_EQ(c_oArr, c_o);
}

// Before the solver is set up the randomising call changes nothing: the
// steady phase starts from the profiles themselves.
TEST_F(Grid, SteadyRunsKeepTheProfilesThroughTheRandomisingCall) {
  freeNL3BANDV();
  for (int s : {1, 2}) {
    steady = s;
    free_dvector(&x);
    build(s == 1);
    EXPECT_EQ(cv(0, 0), Cmed1);
    EXPECT_EQ(cv(120, 0), Cmed2);
    for (int i = 0; i < nUnknowns; i++) ASSERT_EQ(c[i], c_o[i]) << "index " << i;
    for (int j = 0; j < nodes; j++) ASSERT_EQ(cv(j, 3), 0.);
  }
}

struct FrmtCase {
  const char *in;
  const char *out;  // null: the run ends with code 16
  bool ending = true;  // (for null) refused for its ending, else for the rest
};
class Frmt : public Demo1Test, public testing::WithParamInterface<FrmtCase> {};

TEST_P(Frmt, EndingDecidesAndTheFormatGetsALeadingBlank) {
  strcpy(frmt, GetParam().in);
  if (GetParam().out != nullptr) {
    build();
    EXPECT_STREQ(frmt, GetParam().out);
  } else if (GetParam().ending) {
    EXPECT_EXIT(build(), testing::ExitedWithCode(16),
                "Illegal input: frmt  must end with e,f,g,E or G");
  } else {
    EXPECT_EXIT(build(), testing::ExitedWithCode(16),
                "Illegal input: frmt  must be one conversion of a double, such as %.8g");
  }
}

// A format with the right ending that reads more than its one double (a
// crash for %s and %n, a random width for '*', NaN data for %Lg) is refused.
INSTANTIATE_TEST_SUITE_P(
    Demo1, Frmt,
    testing::Values(FrmtCase{"%.8g", " %.8g"}, FrmtCase{"%10.4f", " %10.4f"},
                    FrmtCase{"%.10e", " %.10e"}, FrmtCase{"%E", " %E"},
                    FrmtCase{"%-12.5G", " %-12.5G"}, FrmtCase{"%+#0.3lf", " %+#0.3lf"},
                    FrmtCase{"%.g", " %.g"}, FrmtCase{"%F", nullptr},
                    FrmtCase{"%d", nullptr}, FrmtCase{"%.8g ", nullptr},
                    FrmtCase{"", nullptr}, FrmtCase{"%s%g", nullptr, false},
                    FrmtCase{"%n%g", nullptr, false}, FrmtCase{"%*g", nullptr, false},
                    FrmtCase{"%.8Lg", nullptr, false}, FrmtCase{"%g%g", nullptr, false},
                    FrmtCase{"%%g", nullptr, false}, FrmtCase{"%.*e", nullptr, false},
                    FrmtCase{"%1$g", nullptr, false}));

// The shift never writes past the characters reserved for frmt, even for
// a text the input checks would have refused.
TEST_F(Grid, FrmtShiftStaysInsideItsStorage) {
  strcpy(frmt, "%10.12345g");
  ASSERT_EQ(strlen(frmt), sizeof frmt - 1);
  build();
  EXPECT_EQ(frmt[0], ' ');
  EXPECT_EQ(strlen(frmt), sizeof frmt - 1);
}

// ---- bounds ----

std::vector<double> rec(const double *r) {
  if (r == nullptr) return {};
  int n = r[0] == 2. ? 5 : 2;
  return std::vector<double>(r, r + n);
}
using V = std::vector<double>;

struct BoundCase {
  int onlyCuI;
  double zero;
  V lower[NEQ];
  V upper[NEQ];
  double cmed2;  // Cmed2 afterwards, with 3.1e-4 before
};
class Bounds : public Demo1Test, public testing::WithParamInterface<BoundCase> {};

const V kZ{1., 0.};
const BoundCase kBounds[] = {
    {0, 1e-24, {{4., 1e-24}, kZ, kZ, kZ, kZ, kZ}, {{}, {}, {}, {}, {}, {2., 140.25, 75., 0., 0.}}, 3.1e-4},
    {0, 0., {kZ, kZ, kZ, kZ, kZ, kZ}, {{}, {}, {}, {}, {}, {2., 140.25, 75., 0., 0.}}, 3.1e-4},
    {1, 1e-24, {kZ, kZ, kZ, kZ, kZ, kZ}, {kZ, {}, kZ, {}, kZ, kZ}, 0.},
    {2, 1e-24, {kZ, kZ, kZ, kZ, kZ, kZ}, {kZ, {}, kZ, kZ, kZ, kZ}, 0.},
};

TEST_P(Bounds, TablesFollowTheReducedModel) {
  const BoundCase &k = GetParam();
  onlyCuI = k.onlyCuI;
  ZERO = k.zero;
  build();
  ASSERT_EQ(lower, lowerBounds);
  ASSERT_EQ(upper, upperBounds);
  for (int e = 0; e < NEQ; e++) {
    EXPECT_EQ(rec(lower[e]), k.lower[e]) << "lower bound of unknown " << e;
    EXPECT_EQ(rec(upper[e]), k.upper[e]) << "upper bound of unknown " << e;
  }
  EXPECT_EQ(Cmed2, k.cmed2);
  EXPECT_EQ(Fres, F);
  EXPECT_EQ(Ablk, A);
  EXPECT_EQ(Bblk, B);
  EXPECT_EQ(Cblk, C);
}

INSTANTIATE_TEST_SUITE_P(Demo1, Bounds, testing::ValuesIn(kBounds));

}  // namespace
