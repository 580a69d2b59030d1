// The framework's verification suite on the template model: the steady
// profile against the exact solution (order 2 in the grid step) and the
// transient profiles against the exact solution of the semi-discrete
// system (order 1 in the time step for Tau != 0.5, order 2 for Tau = 0.5),
// through whole runs of the reacdiff program.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "reacdiff_run.h"

namespace {

// dc/dt = D c'' - k c on [0, 1], c(0) = 1: l = sqrt(D / k) = 0.5.
constexpr double kD = 1., kK = 4., kLen = 1., kC0 = 1.;
const double kPi = std::acos(-1.);

std::string input(const std::string &extra) {
  return "L 1\nDif 1\nkRate 4\nc0 1\n" + extra + "end\n";
}

double max_error(const std::vector<double> &a, const std::vector<double> &b) {
  double e = 0.;
  for (size_t i = 0; i < a.size(); i++) e = std::max(e, std::fabs(a[i] - b[i]));
  return e;
}

// ---- steady state: c0 cosh((L - x)/l) / cosh(L/l) ----

TEST(Verification, SteadyProfileAndFluxConvergeWithOrderTwoInTheGridStep) {
  const double l = std::sqrt(kD / kK);
  const int grids[] = {20, 40, 80};
  std::vector<double> err, fluxErr;
  for (int n : grids) {
    ReacdiffRun run(input("steady 1\ninterv " + std::to_string(n) + "\n"));
    ASSERT_EQ(run.status, 0) << run.text("stderr");
    Profiles p = run.profiles("OUT");
    ASSERT_EQ(p.c.size(), static_cast<size_t>(n + 1));
    std::vector<double> exact;
    for (double xj : p.x) exact.push_back(kC0 * std::cosh((kLen - xj) / l) / std::cosh(kLen / l));
    err.push_back(max_error(p.c, exact));
    std::vector<TdepLine> td = run.tdep();
    ASSERT_EQ(td.size(), 1u);
    fluxErr.push_back(std::fabs(td[0].flux - kD * kC0 * std::tanh(kLen / l) / l));
  }
  // e = C h^2 (1 + O(h^2)): the observed order differs from 2 by O(h^2);
  // the solve's rounding (about 1e-16 times the condition number n^2) is
  // far below these errors (1e-4 to 1e-5).
  for (int i = 0; i + 1 < 3; i++) {
    std::printf("steady, %d/%d intervals: errors %.3e %.3e, order %.4f; flux order %.4f\n",
                grids[i], grids[i + 1], err[i], err[i + 1], std::log2(err[i] / err[i + 1]),
                std::log2(fluxErr[i] / fluxErr[i + 1]));
    EXPECT_NEAR(std::log2(err[i] / err[i + 1]), 2., 0.1) << "grids " << grids[i];
    EXPECT_NEAR(std::log2(fluxErr[i] / fluxErr[i + 1]), 2., 0.1) << "grids " << grids[i];
  }
  // The size of the error itself: the leading term of the three-point
  // difference, h^2 max|c''''| / 12 with |c''''| <= c0 / l^4 = 16, bounds
  // the local error; the global one is of that order.
  EXPECT_LT(err[0], 16. / 12. * 0.05 * 0.05);
}

// ---- transient: the semi-discrete system solved exactly ----

// The exact solution at time t of the equations the model discretises in
// space (uniform grid of n intervals, c = 0 at t = 0 except c0 at x = 0),
// so that the difference to a run is the time-stepping error alone. With
// r = D / h^2 the system is c' = M c + b; its steady state s solves
// M s + b = 0, and c - s is expanded in the eigenvectors sin(w_m j),
// w_m = (m - 1/2) pi / n, of M (eigenvalues -4 r sin^2(w_m / 2) - k),
// orthogonal under the weights 1 for j < n and 1/2 for j = n.
std::vector<double> semi_discrete(int n, double t) {
  const double h = kLen / n, r = kD / (h * h);
  std::vector<double> s(n + 1), sub(n + 1), diag(n + 1), sup(n + 1), rhs(n + 1, 0.);
  for (int j = 1; j <= n; j++) {
    sub[j] = j < n ? r : 2. * r;
    diag[j] = -(j < n ? 2. * r : 2. * r) - kK;
    sup[j] = r;
  }
  rhs[1] = -r * kC0;
  for (int j = 2; j <= n; j++) {  // forward elimination
    double f = sub[j] / diag[j - 1];
    diag[j] -= f * sup[j - 1];
    rhs[j] -= f * rhs[j - 1];
  }
  s[0] = kC0;
  s[n] = rhs[n] / diag[n];
  for (int j = n - 1; j >= 1; j--) s[j] = (rhs[j] - sup[j] * s[j + 1]) / diag[j];

  std::vector<double> u(s);
  for (int m = 1; m <= n; m++) {
    const double w = (m - 0.5) * kPi / n;
    double a = 0.;
    for (int j = 1; j <= n; j++) a -= (j < n ? 1. : 0.5) * s[j] * std::sin(w * j);
    a /= 0.5 * n;
    const double lambda = -4. * r * std::pow(std::sin(0.5 * w), 2) - kK;
    for (int j = 1; j <= n; j++) u[j] += a * std::exp(lambda * t) * std::sin(w * j);
  }
  return u;
}

TEST(Verification, SemiDiscreteReferenceStartsFromTheInitialProfile) {
  std::vector<double> u0 = semi_discrete(10, 0.);
  EXPECT_DOUBLE_EQ(u0[0], kC0);
  for (size_t j = 1; j < u0.size(); j++) EXPECT_NEAR(u0[j], 0., 1e-13) << j;
}

struct TauCase {
  const char *name;
  double tau;
  double order;  // expected order in the time step
};

class TimeOrder : public testing::TestWithParam<TauCase> {};

// Ten intervals keep every mode of the grid resolved by the steps below
// (|lambda| dt <= 1.6), so no stiff remainder (Tau = 0.5 damps it slowly)
// blurs the order; the profiles are written with 17 digits.
TEST_P(TimeOrder, ErrorAtFixedOutputTimesFallsWithTheOrderOfTheScheme) {
  const int n = 10;
  const double steps[] = {1. / 256., 1. / 512., 1. / 1024.};
  const double outTimes[] = {0.25, 0.5};
  std::vector<std::vector<double>> err(2);
  for (double dt : steps) {
    char extra[400];
    std::snprintf(extra, sizeof extra,
                  "interv %d\nTau %.17g\ntStepInit %.17g\nmaxScale 1.000000000001\n"
                  "tOutInit 0.25\ntOutMulF 1\nnOutOTH 1\ntEnd 0.5\n",
                  n, GetParam().tau, dt);
    ReacdiffRun run(input(extra));
    ASSERT_EQ(run.status, 0) << run.text("stderr");
    for (int k = 0; k < 2; k++) {
      Profiles p = run.profiles("OUT." + std::to_string(k + 1));
      ASSERT_EQ(p.c.size(), static_cast<size_t>(n + 1));
      ASSERT_NEAR(p.t, outTimes[k], 1e-12);
      err[k].push_back(max_error(p.c, semi_discrete(n, p.t)));
    }
  }
  // e = C1 dt^p + C2 dt^(p+1): the observed order differs from p by about
  // (C2 / C1) dt / 2, with C2 / C1 of the size of the slowest rate
  // |lambda_1| = 6.4 here, so by 0.01 to 0.03 on these steps.
  for (int k = 0; k < 2; k++)
    for (int i = 0; i + 1 < 3; i++) {
      std::printf("Tau %g, t %g: errors %.3e %.3e, order %.4f\n", GetParam().tau,
                  outTimes[k], err[k][i], err[k][i + 1], std::log2(err[k][i] / err[k][i + 1]));
      EXPECT_NEAR(std::log2(err[k][i] / err[k][i + 1]), GetParam().order, 0.1)
          << "t = " << outTimes[k] << ", steps " << steps[i] << " and " << steps[i + 1]
          << ": errors " << err[k][i] << ", " << err[k][i + 1];
    }
}

INSTANTIATE_TEST_SUITE_P(Theta, TimeOrder,
                         testing::Values(TauCase{"implicitEuler", 0., 1.},
                                         TauCase{"tau025", 0.25, 1.},
                                         TauCase{"crankNicolson", 0.5, 2.},
                                         TauCase{"explicitEuler", 1., 1.}),
                         [](const auto &i) { return std::string(i.param.name); });

}  // namespace
