// The demonstration model's residuals and Jacobian blocks.
#include <algorithm>
#include <cmath>

#include "demo1_fixture.h"
#include "jacobian_check.h"

namespace {

class Equations : public Demo1Test {
 protected:
  // Copper everywhere, each species away from its kinks (c1sat = 0.1,
  // c3sat = 1.67e-4), some nodes above and some below saturation; no
  // sorbed copper where the capacity is 0. c_o differs by a few per cent.
  void copper_state() {
    for (int j = 0; j < nodes; j++) {
      double xj = x[j];
      cv(j, U_O2) = 0.15 * std::exp(-xj / 3.) + 2e-4;
      cv(j, U_CUI) = j % 3 == 0 ? 0.13 : 0.04 * (1. + 0.5 * std::sin(j));
      cv(j, U_CUII) = j % 2 == 0 ? 3e-4 : 1e-4;
      cv(j, U_CUI_P) = 0.01 * (1. + 0.1 * std::cos(j));
      cv(j, U_CUII_P) = 1e-3 * (1. + 0.2 * std::sin(2. * j));
      cv(j, U_SORB) = j <= interv1 ? 60. + 10. * std::sin(j) : 0.;
      for (int e = 0; e < NEQ; e++)
        if (c_o != c) cov(j, e) = cv(j, e) * (1. + 0.05 * std::sin(j + 3. * e));
    }
  }
  // Seconds-scale step of a run some way into its transient phase.
  void transient() { transient_setting(0.1, 1e5, 3e6); }
};

// ---- finite-difference check of every block ----

struct JacCase {
  const char *what;
  bool copper;     // copper_state instead of the initial profiles
  bool transient;  // Tau = 0.1 and tStep = 1e5 s, else the steady setting
};
class Jacobian : public Equations, public testing::WithParamInterface<JacCase> {
 protected:
  // The grid and the case's state and setting.
  void set_up_case() {
    build();
    if (GetParam().copper) copper_state();
    if (GetParam().transient)
      transient();
    else
      steady_setting();
  }
};

TEST_P(Jacobian, BlocksAreTheDerivativesOfTheResiduals) {
  set_up_case();
  JacobianCheckOptions opt;
  // Steps for unknowns that are 0: 1e-5 of their typical sizes.
  opt.absSteps = {2e-6, 1e-6, 1e-9, 1e-7, 1e-8, 1e-3};
  // Where nothing can be sorbed (S = 0: medium 2 and the last node) row 5
  // carries a 1 on the diagonal to keep the block regular; F[5] itself does
  // not depend on c5 there (apart from the time term), so B[5][5] is not a
  // derivative by design.
  opt.skip = [](int node, char block, int eq, int var) {
    return node > interv1 && block == 'B' && eq == U_SORB && var == U_SORB;
  };
  JacobianReport r = check_jacobian(NEQ, nodes, c, F, A, B, C, opt);
  EXPECT_EQ(r.checked, nodes * 3 * NEQ * NEQ - 2 * NEQ * NEQ - r.skipped);
  EXPECT_EQ(r.skipped, nodes - 1 - interv1);
  EXPECT_TRUE(r.mismatches.empty()) << format_report(r);
  RecordProperty("worst_error", std::to_string(r.worst.error));
  std::printf("%s: %s", GetParam().what, format_report(r, 0).c_str());
}

INSTANTIATE_TEST_SUITE_P(Demo1, Jacobian,
                         testing::Values(JacCase{"initialSteady", false, false},
                                         JacCase{"initialTransient", false, true},
                                         JacCase{"copperSteady", true, false},
                                         JacCase{"copperTransient", true, true}),
                         [](const auto &i) { return std::string(i.param.what); });

// The model declares diagonal A and C blocks (diffusion couples each
// species to itself only): on the same states, evalf leaves every entry
// off their diagonals as runband cleared it, +0 in its bits, at every node.
TEST_P(Jacobian, NeighbourBlocksAreDiagonalAsDeclared) {
  // get_neqns_etc also sets the model's control defaults and texts.
  const double keep[] = {tEnd, tOutInit, Tau, cDifMxInit, cDifMxEnd};
  const int keepMode = cDifMxMode;
  const char *keepTitle = pdmTitle, *keepUnit = timeUnit;
  diagonalAC = 0;
  EXPECT_EQ(get_neqns_etc(), NEQ);
  EXPECT_EQ(diagonalAC, 1);
  diagonalAC = 0;
  tEnd = keep[0], tOutInit = keep[1], Tau = keep[2], cDifMxInit = keep[3], cDifMxEnd = keep[4];
  cDifMxMode = keepMode;
  pdmTitle = keepTitle, timeUnit = keepUnit;
  set_up_case();
  int offDiagonal = 0, diagonal = 0;
  for (int j = 0; j < nodes; j++) {
    // Cleared as runband clears them.
    std::fill(A, A + NEQ * NEQ, 0.);
    std::fill(B, B + NEQ * NEQ, 0.);
    std::fill(C, C + NEQ * NEQ, 0.);
    evalf(j);
    for (int r = 0; r < NEQ; r++)
      for (int k = 0; k < NEQ; k++) {
        for (const double *blk : {A, C}) {
          const double v = blk[r * NEQ + k];
          if (r != k) {
            EXPECT_TRUE(v == 0. && !std::signbit(v))
                << "node " << j << (blk == A ? " A(" : " C(") << r << "," << k << ") = " << v;
            offDiagonal++;
          } else {
            diagonal += v != 0.;
          }
        }
      }
  }
  EXPECT_EQ(offDiagonal, nodes * 2 * NEQ * (NEQ - 1));
  // The diffusing species do couple: A at every node but the first and
  // the last, C at every node but the last.
  EXPECT_EQ(diagonal, 3 * (nodes - 2) + 3 * (nodes - 1));
}

// The checker must see a wrong entry: a model whose B[1][1] misses its
// reaction part is caught at every node.
TEST_F(Equations, JacobianCheckFindsAWrongEntry) {
  build();
  copper_state();
  steady_setting();
  double saved = thk7;
  thk7 *= 1.01;  // the blocks use it, the residuals use k7
  JacobianReport r = check_jacobian(NEQ, nodes, c, F, A, B, C);
  thk7 = saved;
  ASSERT_FALSE(r.mismatches.empty());
  EXPECT_EQ(r.mismatches.front().node, 0);
  EXPECT_EQ(r.mismatches.front().block, 'B');
}

// ---- residuals against the equations written with the grid itself ----

struct Terms {
  double F[NEQ];
  double size[NEQ];  // sum of |terms| per row, for the tolerance
};

// Steady residuals at node j from the positions x: flux differences over
// the node's half cells plus the local reactions of c.
Terms expected_steady(int j, const double *cc) {
  auto at = [&](int k, int e) { return cc[k * NEQ + e]; };
  Terms r{};
  const double Dm[3] = {D0, D1, D3};
  double eps, S;
  if (j < interv1) {
    eps = eps1A;
    S = s2max;
  } else if (j == interv1) {
    double hl = x[j] - x[j - 1], hr = x[j + 1] - x[j];
    eps = (eps1A * hl + eps2 * hr) / (hl + hr);
    S = eps1A * hl * s2max / (eps1A * hl + eps2 * hr);
  } else {
    eps = eps2;
    S = 0.;
  }
  for (int e = 0; e < 3; e++) {
    double fl, fr, w;  // flux coefficients (porosity times Deff) and the cell width
    if (j == 0) {
      fl = 0.;
      fr = Dm[e] * tau1 * eps1E;
      w = 0.5 * x[1];
    } else {
      double hl = x[j] - x[j - 1], hr = x[j + 1] - x[j];
      fl = j <= interv1 ? Dm[e] * tau1 * eps1E : Dm[e] * tau2 * eps2;
      fr = j < interv1 ? Dm[e] * tau1 * eps1E : Dm[e] * tau2 * eps2;
      fl /= hl;
      w = 0.5 * (hl + hr);
      r.F[e] += fl * (at(j - 1, e) - at(j, e)) / (w * eps);
      r.size[e] += std::fabs(fl * at(j - 1, e) / (w * eps)) + std::fabs(fl * at(j, e) / (w * eps));
      fl = 0.;
      fr /= hr;
    }
    if (j == 0) fr /= x[1];
    r.F[e] += fr * (at(j + 1, e) - at(j, e)) / (w * eps);
    r.size[e] += std::fabs(fr * at(j + 1, e) / (w * eps)) + std::fabs(fr * at(j, e) / (w * eps));
  }
  const double c0 = at(j, 0), c1 = at(j, 1), c2 = at(j, 2), c3 = at(j, 3), c4 = at(j, 4),
               c5 = at(j, 5);
  if (j == 0) {
    calc_iCorr(c0, c1);
    double o2 = -iCorr / (n0 * Farad * eps1A) / (0.5 * x[1]);
    double cu = iCorr / (n1 * Farad * eps1A) / (0.5 * x[1]);
    r.F[0] += o2;
    r.F[1] += cu;
    r.size[0] += std::fabs(o2);
    r.size[1] += std::fabs(cu);
  }
  double R3 = eps * k5 * std::max(c1 - c1sat, 0.) - km5 * c3;
  double R4 = eps * k9 * std::max(c2 - c3sat, 0.) - km9 * c4;
  double R5 = S != 0. ? eps * k11 * c2 * (S - c5) - km11 * c5 : 0.;
  double ox = k7 * c0 * c1;
  r.F[0] += -ox;
  r.F[1] += -R3 / eps + k8 * c2 - 4. * ox;
  r.F[2] += -(R4 + R5) / eps - k8 * c2 + 4. * ox;
  r.F[3] = R3;
  r.F[4] = R4;
  r.F[5] = R5;
  double sz[NEQ] = {std::fabs(ox),
                    std::fabs(R3 / eps) + std::fabs(k8 * c2) + 4 * std::fabs(ox),
                    std::fabs(R4 / eps) + std::fabs(R5 / eps) + std::fabs(k8 * c2) + 4 * std::fabs(ox),
                    std::fabs(eps * k5 * c1) + std::fabs(km5 * c3),
                    std::fabs(eps * k9 * c2) + std::fabs(km9 * c4),
                    std::fabs(eps * k11 * c2 * S) + std::fabs(km11 * c5)};
  for (int e = 0; e < NEQ; e++) r.size[e] += sz[e];
  return r;
}

class SteadyResidual : public Equations, public testing::WithParamInterface<int> {};

// With Tau = 0 and tStepInv = 0 every node's residual is the steady
// equation of c itself (the grid coefficients follow the steps exactly).
TEST_P(SteadyResidual, MatchesTheFluxBalanceOfTheNode) {
  build();
  copper_state();
  steady_setting();
  const int j = GetParam() < 0 ? interv1 + GetParam() + 1 : GetParam();
  eval_upto(j);
  Terms ex = expected_steady(j, c);
  for (int e = 0; e < NEQ; e++)
    EXPECT_NEAR(F[e], ex.F[e], 1e-11 * ex.size[e]) << "node " << j << " row " << e;
}

// Node 0, the first nodes, the two sides of the interface, the interface
// (-1 means interv1), medium 2 and the last interior node.
INSTANTIATE_TEST_SUITE_P(Demo1, SteadyResidual, testing::Values(0, 1, 2, 40, 74, -1, 76, 100, 119));

TEST_F(Equations, WithoutHomogeneousReactionsOxygenOnlyDiffuses) {
  k7 = k8 = 0.;
  build();
  copper_state();
  steady_setting();
  for (int j : {0, 30, interv1, 110}) {
    eval_upto(j);
    Terms ex = expected_steady(j, c);
    EXPECT_NEAR(F[U_O2], ex.F[U_O2], 1e-11 * ex.size[U_O2]) << "node " << j;
    // Away from the surface O2 no longer couples to Cu(I).
    if (j != 0) {
      EXPECT_EQ(B[U_O2 * NEQ + U_CUI], 0.) << "node " << j;
    }
  }
}

// ---- node 0, the last node and medium 2 ----

// The copper surface carries no time derivative: in a transient step with
// Tau = 0 it is the steady equation.
TEST_F(Equations, SurfaceNodeHasNoTimeTerms) {
  build();
  copper_state();
  steady_setting();
  eval_upto(0);
  std::vector<double> Fs(F, F + NEQ), Bs(B, B + NEQ * NEQ), Cs(C, C + NEQ * NEQ);
  transient_setting(0., 1e3, 5e3);
  iCorr = 0.;
  eval_upto(0);
  EXPECT_EQ(std::vector<double>(F, F + NEQ), Fs);
  EXPECT_EQ(std::vector<double>(B, B + NEQ * NEQ), Bs);
  EXPECT_EQ(std::vector<double>(C, C + NEQ * NEQ), Cs);
  EXPECT_EQ(tMid, 5e3);
}

TEST_F(Equations, SurfaceSolveFeedsICorrAndTMid) {
  build();
  copper_state();
  transient();
  tMid = -1.;
  eval_upto(0);
  double w0 = Tau * cov(0, 0) + theta * cv(0, 0), w1 = Tau * cov(0, 1) + theta * cv(0, 1);
  EXPECT_EQ(c1Surf, w1);
  EXPECT_NEAR(iCorr * iCorr * (iCorr + A2 * w1), A1 * w0 * w0, 1e-14 * A1 * w0 * w0);
  EXPECT_EQ(tMid, t - Tau / tStepInv);
  steadyPhase = 1;
  tMid = -1.;
  eval_upto(0);
  EXPECT_EQ(tMid, -1.);
}

// No O2 and no Cu(I) at the surface: no current, and the stand-in 1e25 for
// the unbounded derivative of the current by O2.
TEST_F(Equations, NoSurfaceOxygenGivesZeroCurrentAndTheLargeDerivative) {
  build();
  steady_setting();
  cv(0, U_O2) = 0.;
  iCorr = 0.5;
  eval_upto(0);
  EXPECT_EQ(iCorr, 0.);
  EXPECT_EQ(F[U_O2], Q0 * Deff[DEFF_MED1][0] * cv(1, U_O2));
  EXPECT_EQ(B[U_O2 * NEQ + U_O2], -thQ0 * Deff[DEFF_MED1][0] + gO2 * 1e25);
  EXPECT_EQ(B[U_CUI * NEQ + U_O2], gCu * 1e25);
  EXPECT_EQ(B[U_O2 * NEQ + U_CUI], 0.);
}

TEST_F(Equations, LastNodeHoldsTheBoundaryValuesExactly) {
  build();
  copper_state();
  transient();
  const int j = nIntervals;
  cv(j, U_O2) = 0.123;
  cv(j, U_CUI) = 0.011;
  cv(j, U_CUII) = 2e-4;
  eval_upto(j);
  EXPECT_EQ(F[U_O2], 0.123 - Cmed2);
  EXPECT_EQ(F[U_CUI], 0.011);
  EXPECT_EQ(F[U_CUII], 2e-4);
  for (int e = 0; e < 3; e++)
    for (int v = 0; v < NEQ; v++) {
      EXPECT_EQ(B[e * NEQ + v], e == v ? 1. : 0.) << e << "," << v;
      EXPECT_EQ(A[e * NEQ + v], 0.) << e << "," << v;
    }
  // The immobile species evolve locally, with the time term.
  double w3 = Tau * cov(j, 3) + theta * cv(j, 3);
  EXPECT_DOUBLE_EQ(F[U_CUI_P], -km5 * w3 + tStepInv * (cov(j, 3) - cv(j, 3)));
  EXPECT_EQ(B[U_CUI_P * NEQ + U_CUI_P], -thkm5 - tStepInv);
}

TEST_F(Equations, ReducedModelsHoldNoOxygenAtTheFarBoundary) {
  onlyCuI = 1;
  build();
  EXPECT_EQ(Cmed2, 0.);
  steady_setting();
  cv(nIntervals, U_O2) = 3.5e-4;
  eval_upto(nIntervals);
  EXPECT_EQ(F[U_O2], 3.5e-4);
}

TEST_F(Equations, OnlyDissolvedCuIModelHasNoPrecipitation) {
  onlyCuI = 2;
  build();
  EXPECT_EQ(k5, 0.);
  EXPECT_EQ(thk5, 0.);
}

// Where nothing can be sorbed, row 5 is the identity plus the time term.
TEST_F(Equations, NoSorptionRowInMedium2) {
  build();
  copper_state();
  transient();
  const int j = 100;
  cv(j, U_SORB) = 0.;
  cov(j, U_SORB) = 2.5;
  eval_upto(j);
  EXPECT_EQ(F[U_SORB], tStepInv * 2.5);
  EXPECT_EQ(B[U_SORB * NEQ + U_SORB], 1. - tStepInv);
  for (int v = 0; v < NEQ; v++)
    if (v != U_SORB) {
      EXPECT_EQ(B[U_SORB * NEQ + v], 0.) << v;
    }
  EXPECT_EQ(B[U_CUII * NEQ + U_SORB], 0.);

  // A step of exactly 1 would cancel the identity: the block stays regular.
  tStepInv = 1.;
  eval_upto(j);
  EXPECT_EQ(F[U_SORB], 2.5);
  EXPECT_EQ(B[U_SORB * NEQ + U_SORB], 1.);
}

TEST_F(Equations, BelowSaturationCuIOnlyDissolves) {
  build();
  copper_state();
  steady_setting();
  const int j = 20;
  ASSERT_LT(cv(j, U_CUI), c1sat);
  eval_upto(j);
  EXPECT_EQ(F[U_CUI_P], -km5 * cv(j, U_CUI_P));
  EXPECT_EQ(B[U_CUI_P * NEQ + U_CUI], 0.);
  eval_upto(j + 1);  // node 21 is above saturation
  ASSERT_GT(cv(j + 1, U_CUI), c1sat);
  EXPECT_EQ(B[U_CUI_P * NEQ + U_CUI], eps1A * thk5);
}

// The time-weighted scheme: each interior residual is the steady one of
// the weighted values plus (c_o - c) / tStep.
TEST_F(Equations, TransientResidualIsTheThetaScheme) {
  build();
  copper_state();
  transient();
  std::vector<double> w(nUnknowns);
  for (int i = 0; i < nUnknowns; i++) w[i] = Tau * c_o[i] + theta * c[i];
  for (int j : {10, interv1, 90}) {
    eval_upto(j);
    Terms ex = expected_steady(j, w.data());
    for (int e = 0; e < NEQ; e++) {
      double dt = tStepInv * (cov(j, e) - cv(j, e));
      if (j > interv1 && e == U_SORB) ex.F[e] = 0.;
      EXPECT_NEAR(F[e], ex.F[e] + dt, 1e-11 * (ex.size[e] + std::fabs(dt)))
          << "node " << j << " row " << e;
    }
  }
}

}  // namespace
