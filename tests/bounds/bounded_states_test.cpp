// Bounded states end to end: runs of the bounded test model (boundmodel)
// whose bounds are active at the solution (Fisher-KPP against 0 <= u <= 1,
// constant consumption against u >= 0) or not, in the steady phase from
// several seeds and as long theta-scheme transients. A run reports success
// only with the true solution: u = 1 for Fisher-KPP, and for consumption
// the solution of the bound-constrained difference equations, computed
// here independently by an active-set solve of the linear system.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "model_run.h"
#include "run_demo.h"

namespace {

// The discrete problem of case 1: u_0 = 1; for j = 1..n
//   q (u_{j-1} - 2 u_j + u_{j+1}) - k = 0   where u_j > 0,
//   and <= 0 where u_j = 0 (u_{n+1} = u_{n-1}, the mirror node),
// q = D / h^2. Primal-dual active set: solve the tridiagonal system with
// the active nodes fixed at 0, then free active nodes whose residual
// pushes up and fix free nodes that came out negative, until the set stays.
std::vector<double> consumption_solution(double D, double k, double L, int n) {
  const double h = L / n, q = D / (h * h);
  std::vector<bool> active(n + 1, false);
  std::vector<double> u(n + 1, 0.);
  for (int sweep = 0; sweep < 4 * n; sweep++) {
    // Thomas algorithm on rows 1..n; row j: a u_{j-1} + b u_j + c u_{j+1} = d.
    std::vector<double> cp(n + 1, 0.), dp(n + 1, 0.);
    for (int j = 1; j <= n; j++) {
      double a = q, b = -2. * q, c = j < n ? q : 0., d = k;
      if (j == n) a = 2. * q;
      if (active[j]) a = 0., b = 1., c = 0., d = 0.;
      double rhs = d;
      if (j == 1) rhs -= a * 1., a = 0.;  // u_0 = 1
      const double m = b - a * cp[j - 1];
      cp[j] = c / m;
      dp[j] = (rhs - a * dp[j - 1]) / m;
    }
    u[0] = 1.;
    u[n] = dp[n];
    for (int j = n - 1; j >= 1; j--) u[j] = dp[j] - cp[j] * u[j + 1];
    bool changed = false;
    for (int j = 1; j <= n; j++) {
      const double right = j < n ? u[j + 1] : u[j - 1];
      const double g = q * (u[j - 1] - 2. * u[j] + right) - k;
      const bool act = active[j] ? g <= 0. : u[j] < 0.;
      if (act != active[j]) changed = true;
      active[j] = act;
    }
    if (!changed) return u;
  }
  ADD_FAILURE() << "the active-set solve did not settle";
  return u;
}

double max_difference(const std::vector<std::vector<double>> &rows, const std::vector<double> &u) {
  EXPECT_EQ(rows.size(), u.size());
  double e = 0.;
  for (size_t j = 0; j < rows.size() && j < u.size(); j++)
    e = std::max(e, std::fabs(rows[j].at(1) - u[j]));
  return e;
}

// First node at 0 in a profile (rows of x, u), and in a solution.
size_t first_zero(const std::vector<std::vector<double>> &rows) {
  for (size_t j = 0; j < rows.size(); j++)
    if (rows[j].at(1) == 0.) return j;
  return rows.size();
}
size_t first_zero(const std::vector<double> &u) {
  return static_cast<size_t>(std::find(u.begin(), u.end(), 0.) - u.begin());
}

const char kSteadyOk[] = " 0: Steady-state run completed successfully";
const char kTransientOk[] = " 0: Completed successfully";

// The consumption case of the figures: D = 1e-9 m^2/s, k = 2e-6 1/s,
// L = 5 cm, 500 intervals: the contact point lies at x0 = sqrt(2 D / k) =
// 3.16 cm, node 316.
constexpr double kD = 1e-9, kK = 2e-6, kL = 0.05;
constexpr int kN = 500;
const std::string kConsumption = "bmCase 1\nbmRate 2e-6\nbmInterv 500\n";
// Fisher-KPP with r h^2 > 2 D (r = 1 1/s, h = 5e-5 m): the diagonal entry
// of u = 0 is positive, so its sign tells nothing.
const std::string kFisher = "bmCase 0\nbmRate 1\nbmInterv 1000\n";

// Newton's corrections are resolved to a few hundred rounding units of
// each unknown; the difference equations' condition number is about
// (2 n)^2 = 1e6, so their solutions agree to 1e-16 * 1e6 * a few.
constexpr double kSolveTol = 1e-9;

TEST(BoundedStates, ConsumptionSteadyStateLeansOnTheBoundFromEverySeed) {
  const std::vector<double> exact = consumption_solution(kD, kK, kL, kN);
  ASSERT_EQ(first_zero(exact), 316u);
  for (const char *seed : {"1", "2", "3"}) {
    ModelRun run(boundmodel_exe(), "steady 1\nseed " + std::string(seed) + "\nbmNoise 0.01\n" +
                                     kConsumption + "end\n");
    ASSERT_EQ(run.status, 0) << run.text("stderr");
    EXPECT_NE(run.text("stderr").find(kSteadyOk), std::string::npos);
    const auto rows = run.rows("OUT");
    EXPECT_LT(max_difference(rows, exact), kSolveTol) << "seed " << seed;
    EXPECT_EQ(first_zero(rows), 316u) << "seed " << seed;
  }
}

// Without noise the first solve ends at the state of the figures: a
// parabola that reaches 0 at node 113, held there while its residual
// (5.4e-4) pushes it up. The test finds it, and the bounded solve goes on
// from it to the true solution.
TEST(BoundedStates, ClippedFixedPointIsFoundAndLeft) {
  ModelRun run(boundmodel_exe(), "steady 1\n" + kConsumption + "end\n");
  ASSERT_EQ(run.status, 0) << run.text("stderr");
  const std::string err = run.text("stderr");
  const size_t at = err.find("held at a bound against their equations (the largest push ");
  ASSERT_NE(at, std::string::npos) << err;
  double push = 0.;
  int eq = -1, node = -1;
  ASSERT_EQ(std::sscanf(err.c_str() + at,
                        "held at a bound against their equations (the largest push %lf in eq. "
                        "# %d at node # %d",
                        &push, &eq, &node),
            3);
  EXPECT_EQ(node, 113);
  EXPECT_NEAR(push, 5.4e-4, 0.05e-4);
  const std::string diag = run.text("OUT.diag");
  EXPECT_NE(diag.find("#Steady state reached by the bounded Newton solve"), std::string::npos);
  EXPECT_LT(max_difference(run.rows("OUT"), consumption_solution(kD, kK, kL, kN)), kSolveTol);
  // The .diag summary: nodes 316 to 500 held at 0, each pushed outward
  // (the contact node 316 least, by -5.4e-7 = u'' - k / D there times D).
  const char kBounds[] =
      "#Bounds: %d unknown(s) held at a bound; the largest oriented residual (> 0: pushing into "
      "the allowed range) among them %lf in eq. # %d at node # %d";
  const size_t b = diag.find("#Bounds: ");
  ASSERT_NE(b, std::string::npos) << diag;
  int held = 0;
  double largest = 1.;
  ASSERT_EQ(std::sscanf(diag.c_str() + b, kBounds, &held, &largest, &eq, &node), 4) << diag;
  EXPECT_EQ(held, 185);
  EXPECT_LT(largest, 0.);
  EXPECT_EQ(node, 316);
}

TEST(BoundedStates, FisherKppSteadyStateIsOneFromEverySeed) {
  for (const char *seed : {"1", "2", "3"}) {
    ModelRun run(boundmodel_exe(),
                 "steady 1\nseed " + std::string(seed) + "\nbmNoise 0.01\n" + kFisher + "end\n");
    ASSERT_EQ(run.status, 0) << run.text("stderr");
    EXPECT_NE(run.text("stderr").find(kSteadyOk), std::string::npos);
    const auto rows = run.rows("OUT");
    ASSERT_EQ(rows.size(), 1001u);
    for (const auto &r : rows) ASSERT_NEAR(r.at(1), 1., 1e-12) << "seed " << seed << " x " << r[0];
  }
}

// Long theta-scheme runs end at the steady states: consumption after
// 4,000 diffusion times (the transient decays as exp(-2.5e-6 t)), Fisher-KPP
// long after its front (speed 2 sqrt(r D) = 6.3e-5 m/s) crossed the domain.
// A time step's fixed point is the steady state itself, so the tolerance
// is that of the solve. Backward Euler (Tau 0): Crank-Nicolson's stiff
// modes keep their size under long steps (amplification near -1).
// Scheme 1 (rtol 1e-6) on a coarser grid of the consumption case.
TEST(BoundedStates, LongTransientsEndAtTheSteadyStates) {
  struct Case {
    std::string input;
    bool fisher;
    int intervals;
  } cases[] = {
      {kConsumption + "Tau 0\ntEnd 1e10\ntOutInit 1e10\ntStepInit 1\n", false, kN},
      {"bmCase 1\nbmRate 2e-6\nbmInterv 100\nscheme 1\nrtol 1e-6\ntEnd 1e10\ntOutInit "
       "1e10\ntStepInit 1\n",
       false, 100},
      {kFisher + "Tau 0\ntEnd 1e5\ntOutInit 1e5\ntStepInit 0.01\n", true, 1000},
  };
  for (const Case &k : cases) {
    ModelRun run(boundmodel_exe(), k.input + "end\n");
    ASSERT_EQ(run.status, 0) << run.text("stderr");
    EXPECT_NE(run.text("stderr").find(kTransientOk), std::string::npos);
    const auto rows = run.rows("OUT.1");
    if (k.fisher) {
      for (const auto &r : rows) ASSERT_NEAR(r.at(1), 1., kSolveTol) << "x " << r[0];
    } else {
      const std::vector<double> exact = consumption_solution(kD, kK, kL, k.intervals);
      EXPECT_LT(max_difference(rows, exact), kSolveTol) << k.input;
      EXPECT_EQ(first_zero(rows), first_zero(exact)) << k.input;
    }
  }
}

// A bound that is not active at the solution (k = 1e-7: the contact point
// sqrt(2 D / k) = 14 cm lies beyond L) changes nothing: the regular solve
// reaches the exact solution of the linear equations, with no bounded
// solve, and so does a transient.
TEST(BoundedStates, InactiveBoundKeepsTheRegularSolve) {
  const std::vector<double> exact = consumption_solution(kD, 1e-7, kL, kN);
  ASSERT_GT(*std::min_element(exact.begin(), exact.end()), 0.);
  const std::string model = "bmCase 1\nbmRate 1e-7\nbmInterv 500\n";
  ModelRun steady(boundmodel_exe(), "steady 1\n" + model + "end\n");
  ASSERT_EQ(steady.status, 0) << steady.text("stderr");
  EXPECT_EQ(steady.text("stderr").find("bounded solve"), std::string::npos);
  EXPECT_NE(steady.text("OUT.diag").find("#Steady state reached by the first solve"),
            std::string::npos);
  EXPECT_LT(max_difference(steady.rows("OUT"), exact), kSolveTol);
  EXPECT_NE(steady.text("OUT.diag")
                .find("#Bounds: 0 unknown(s) held at a bound, none of them against its equation\n"),
            std::string::npos)
      << steady.text("OUT.diag");
  ModelRun transient(boundmodel_exe(),
                     model + "Tau 0\ntEnd 1e10\ntOutInit 1e10\ntStepInit 1\nend\n");
  ASSERT_EQ(transient.status, 0) << transient.text("stderr");
  EXPECT_LT(max_difference(transient.rows("OUT.1"), exact), kSolveTol);
}

// Rows without a time derivative (past the middle) have no direction: at a
// bound they hold only when they solve their equation, which the held
// nodes of consumption do not (F = -k there), so no steady state exists
// until the model declares their orientation; then the solution is that of
// the differential rows.
TEST(BoundedStates, AlgebraicRowsAreHeldOnlyWithADeclaredOrientation) {
  ModelRun undeclared(boundmodel_exe(), "steady 1\nbmAlgebraic 1\n" + kConsumption + "end\n");
  EXPECT_EQ(undeclared.status, 256 - 4) << undeclared.text("stderr");
  EXPECT_NE(undeclared.text("stderr").find(" -4: Convergence not achieved"), std::string::npos);
  EXPECT_NE(undeclared.text("OUT").find("No state within the bounds solves the equations"),
            std::string::npos);
  ModelRun declared(boundmodel_exe(),
                    "steady 1\nbmAlgebraic 1\nbmOrient 1\n" + kConsumption + "end\n");
  ASSERT_EQ(declared.status, 0) << declared.text("stderr");
  EXPECT_LT(max_difference(declared.rows("OUT"), consumption_solution(kD, kK, kL, kN)),
            kSolveTol);
}

}  // namespace
