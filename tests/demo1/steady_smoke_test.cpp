// The model with the solver: a steady state of the default model, found by
// runband from the initial profiles with the steady phase's retries from
// randomised estimates (at most 100 attempts), and the model's Jacobian at
// that state.
#include <algorithm>
#include <cmath>

#include "demo1_fixture.h"
#include "jacobian_check.h"
#include "nl3bandv.h"

namespace {

using SteadySmoke = Demo1Test;

TEST_F(SteadySmoke, DefaultModelReachesASteadyState) {
  steady = 1;
  Tau = 0.;
  build(true);
  steady_setting();
  initNL3BANDV(NEQ, nodes, c);
  apply_bounds(c);
  double code = -99.;
  int attempt = 1, iters = 0;
  for (;; attempt++) {
    code = runband(0., run_band_options()).ConvCode;
    iters += lastSolve.NRiter;
    if ((code >= 0. && code <= 10.) || attempt == 100) break;
    double amp = 0.;
    for (int i = 0; i < nUnknowns; i++) amp = std::max(amp, std::fabs(c[i]));
    randomize_estimate(0.001 * amp, c, c);
  }
  double worstF = 0.;
  for (int j = 0; j < nodes; j++) {
    eval_upto(j);
    for (int e = 0; e < NEQ; e++) worstF = std::max(worstF, std::fabs(Fres[e]));
  }
  std::printf("ConvCode %g at attempt %d (%d iterations in all, %d in the last); "
              "iCorr = %.6g A/m^2, surface O2 %.6g, Cu(I) %.6g mol/m^3; largest |F| %.3g\n",
              code, attempt, iters, lastSolve.NRiter, iCorr, cv(0, U_O2), cv(0, U_CUI), worstF);
  ASSERT_TRUE(code >= 0. && code <= 10.) << "ConvCode " << code;

  // The solution keeps the far boundary and the bounds.
  EXPECT_EQ(cv(nIntervals, U_O2), Cmed2);
  for (int i = 0; i < nUnknowns; i++) ASSERT_GE(c[i], 0.) << "index " << i;
  for (int j = interv1 + 1; j < nodes; j++) ASSERT_EQ(cv(j, U_SORB), 0.) << "node " << j;

  // The blocks are the derivatives there too (steps scaled to the tiny
  // concentrations of this state). Left out: the identity of row 5 where
  // S = 0, and at a surface without O2 the one-sided derivative of the
  // current, which central differences cannot see.
  JacobianCheckOptions opt;
  opt.absStep = 1e-30;
  const bool noSurfaceO2 = cv(0, U_O2) == 0.;
  opt.skip = [noSurfaceO2](int node, char block, int eq, int var) {
    if (node > interv1 && block == 'B' && eq == U_SORB && var == U_SORB) return true;
    return noSurfaceO2 && node == 0 && block == 'B' && var == U_O2;
  };
  JacobianReport r = check_jacobian(NEQ, nodes, c, Fres, Ablk, Bblk, Cblk, opt);
  EXPECT_TRUE(r.mismatches.empty()) << format_report(r);
  freeNL3BANDV();
}

}  // namespace
