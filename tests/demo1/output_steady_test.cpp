// The steady state of the demonstration model with default parameters:
// demo1 is run with steady = 1, its profiles are read back at the printed
// precision and put through the model's own discretised equations. Every
// residual must be small compared with the terms it is made of.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "demo1_fixture.h"
#include "run_demo.h"

namespace {

// Profile columns hold the unknowns 0, 1, 3, 2, 4, 5, in mol/dm^3.
constexpr int kColumn[NEQ] = {U_O2, U_CUI, U_CUI_P, U_CUII, U_CUII_P, U_SORB};

class SteadyResiduals : public Demo1Test {};

TEST_F(SteadyResiduals, DefaultSteadyStateSolvesTheEquations) {
  RunSpec job;
  job.args = {"OUT", "in"};
  job.inputs["in"] = "steady 1\n";
  RunResult r = run_demo(job);
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_TRUE(r.has("OUT"));

  build(true);
  steady_setting();
  int j = 0;
  for (const std::string &line : lines_of(r.file("OUT"))) {
    if (line.empty() || line[0] == '#') continue;
    ASSERT_LT(j, nodes);
    double xj, v[NEQ];
    ASSERT_EQ(sscanf(line.c_str(), "%lf %lf %lf %lf %lf %lf %lf", &xj, &v[0], &v[1], &v[2],
                     &v[3], &v[4], &v[5]),
              7)
        << line;
    EXPECT_NEAR(xj, x[j], 1e-10);
    for (int k = 0; k < NEQ; k++) cv(j, kColumn[k]) = 1000. * v[k];
    j++;
  }
  ASSERT_EQ(j, nodes);

  // Size of the terms of residual e at node j: the summands |dF/dc * c| of
  // the three neighbouring nodes (exact for the linear diffusion and decay
  // terms, twice the size of a bilinear reaction term). The steady phase
  // resolves every unknown to its rounding level, so every equation must
  // hold to what the printed digits (8, a relative 5e-9 per value) allow,
  // however small its terms: also the medium-2 traces of 1e-16 to 1e-12,
  // far below the solver's absolute threshold of 2.4e-14.
  const double kPrinted = 1e-6;  // relative, what 8 printed digits leave
  double worst = 0., largestF = 0.;
  int worstNode = -1, worstEq = -1, resolved = 0, beyond = 0, tiny = 0;
  for (j = 0; j < nodes; j++) {
    std::fill(A, A + NEQ * NEQ, 0.);
    std::fill(B, B + NEQ * NEQ, 0.);
    std::fill(C, C + NEQ * NEQ, 0.);
    evalf(j);
    for (int e = 0; e < NEQ; e++) {
      double terms = 0.;
      for (int u = 0; u < NEQ; u++) {
        if (j > 0) terms += std::fabs(A[e * NEQ + u] * cv(j - 1, u));
        terms += std::fabs(B[e * NEQ + u] * cv(j, u));
        if (j + 1 < nodes) terms += std::fabs(C[e * NEQ + u] * cv(j + 1, u));
      }
      if (j == nodes - 1 && e == U_O2) terms += Cmed2;  // F = c - Cmed2
      double res = std::fabs(F[e]);
      largestF = std::fmax(largestF, res);
      if (res <= kPrinted * terms) {
        resolved++;
        if (terms < 2.42e-14) tiny++;
      } else {
        beyond++;
        if (res / terms > worst || terms == 0.) {
          worst = res / terms;
          worstNode = j;
          worstEq = e;
        }
      }
    }
  }
  printf("largest |F| %.3g; %d residuals resolved to the printed digits, %d of them with "
         "terms below the solver's absolute threshold\n",
         largestF, resolved, tiny);
  EXPECT_GT(tiny, 100);  // the traces are resolved too
  EXPECT_EQ(beyond, 0) << "largest |F| / terms " << worst << " at eq " << worstEq << " node "
                       << worstNode;

  // The run's own account of the solve.
  std::vector<std::string> diag = lines_of(r.file("OUT.diag"));
  bool summary = false;
  for (const std::string &l : diag)
    if (l.rfind("#Steady state: ", 0) == 0) {
      summary = true;
      printf("%s\n", l.c_str());
    }
  EXPECT_TRUE(summary);
}

}  // namespace
