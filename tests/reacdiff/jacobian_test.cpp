// The template model's Jacobian blocks against central differences of its
// residuals (dorvantic::testing), on a uniform and a geometric grid, in
// the steady setting and in a transient step.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "jacobian_check.h"
#include "reacdiff.h"

namespace {

struct JacCase {
  const char *name;
  double ratio;  // grid quotient
  double tau;    // Tau of the step; steady setting when tStepLen is 0
  double tStepLen;
};

class Jacobian : public testing::TestWithParam<JacCase> {
 protected:
  void TearDown() override {
    ratio = 1.;
    Tau = 0.5;
    tStepInv = 0.;
    c = c_o = nullptr;
    listFile = nullptr;
    if (record != nullptr) fclose(record);
    free_dvector(&x);
  }
  FILE *record = nullptr;
};

TEST_P(Jacobian, BlocksAreTheDerivativesOfTheResiduals) {
  const JacCase &p = GetParam();
  ratio = p.ratio;
  record = tmpfile();
  ASSERT_NE(record, nullptr);
  listFile = record;  // generate_grid writes its grid lines there
  // The start-up sequence up to set_bounds, with the checker's storage.
  neqns = get_neqns_etc();
  ASSERT_EQ(neqns, 1);
  generate_grid();
  std::vector<double> store(2 * nodes);
  c = store.data();
  c_o = store.data() + nodes;
  Initialize(c, c_o);
  // A smooth, non-trivial state, with c_o a little different.
  for (int j = 0; j < nodes; j++) {
    c[j] = c0 * (0.2 + 0.8 * std::exp(-x[j] / (0.3 * L)) + 0.05 * std::sin(7. * j));
    c_o[j] = c[j] * (1. + 0.1 * std::cos(3. * j));
  }
  Tau = p.tau;
  tStepInv = p.tStepLen > 0. ? 1. / p.tStepLen : 0.;
  auxiliary_parameters_for_evalf();
  double F[1], A[1], B[1], C[1], **lower = nullptr, **upper = nullptr;
  set_bounds(&lower, &upper, F, A, B, C);

  JacobianReport r = check_jacobian(1, nodes, c, F, A, B, C);
  EXPECT_EQ(r.checked, 3 * nodes - 2);
  EXPECT_TRUE(r.mismatches.empty()) << format_report(r);
  std::printf("%s: %s", p.name, format_report(r, 0).c_str());
}

INSTANTIATE_TEST_SUITE_P(Reacdiff, Jacobian,
                         testing::Values(JacCase{"uniformSteady", 1., 0., 0.},
                                         JacCase{"geometricSteady", 1.08, 0., 0.},
                                         JacCase{"geometricTransient", 1.08, 0.3, 20.}),
                         [](const auto &i) { return std::string(i.param.name); });

}  // namespace
