// The absolute tolerances per equation in use: rtol times the scale the
// model declared for an equation, the single atol for the others, or the
// list (which replaces both);
// a scale for an equation the model does not have, or one that is no
// finite positive number, ends the run naming it.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "dorvantic.h"
#include "run_end.h"
#include "tolerances.h"

namespace {

class Tolerances : public ::testing::Test {
 protected:
  void SetUp() override {
    savedNeqns_ = neqns;
    savedAbsTol_ = absTol;
    savedRtol_ = rtol;
    neqns = 3;
    absTol = 1e-12;
    rtol = 1e-3;
    reset_tolerances();
  }
  void TearDown() override {
    reset_tolerances();
    neqns = savedNeqns_;
    absTol = savedAbsTol_;
    rtol = savedRtol_;
  }
  int savedNeqns_ = 0;
  double savedAbsTol_ = 0., savedRtol_ = 0.;
};

TEST_F(Tolerances, ScaleReplacesTheSingleValueForItsEquation) {
  absTol = 1e-6;
  set_abs_scale(1, 1.);
  set_abs_scale(2, 1e-4);  // also below atol
  const double *a = atol_in_use();
  EXPECT_EQ(a[0], 1e-6);
  EXPECT_EQ(a[1], 1e-3 * 1.);
  EXPECT_EQ(a[2], 1e-3 * 1e-4);
  set_abs_scale(1, 0.1);  // declared again: the last one holds
  EXPECT_EQ(atol_in_use()[1], 1e-4);
}

TEST_F(Tolerances, ListReplacesTheScales) {
  set_abs_scale(0, 1.);
  ASSERT_TRUE(input_atol("1e-8,2e-8,3e-8"));
  ASSERT_EQ(parse_atol_list(), 0);
  const double *a = atol_in_use();
  EXPECT_EQ(a[0], 1e-8);
  EXPECT_EQ(a[1], 2e-8);
  EXPECT_EQ(a[2], 3e-8);
  EXPECT_STREQ(atol_list_text(), "1e-8,2e-8,3e-8");
  // A single value read after it drops the list.
  EXPECT_FALSE(input_atol("1e-9"));
  EXPECT_EQ(atol_list_text(), nullptr);
  ASSERT_EQ(parse_atol_list(), 0);
  EXPECT_EQ(atol_in_use()[0], 1e-3);
  EXPECT_EQ(atol_in_use()[1], 1e-12);
}

struct BadScale {
  int e;
  double scale;
  const char *text;
};

const BadScale kBad[] = {{-1, 1e-6, "-1, 1e-06"}, {3, 1e-6, "3, 1e-06"}, {0, 0., "0, 0"},
                         {1, -1e-6, "1, -1e-06"}, {2, NAN, "2, nan"}, {2, INFINITY, "2, inf"}};

class BadScales : public Tolerances, public ::testing::WithParamInterface<BadScale> {};

TEST_P(BadScales, EndTheRun) {
  const BadScale &k = GetParam();
  expect_end(end_of([&] { set_abs_scale(k.e, k.scale); }), 255, std::string("set_abs_scale\\(") + k.text +
                  "\\): the equation must be in 0\\.\\.2 and the scale a finite positive number");
}

INSTANTIATE_TEST_SUITE_P(Tolerances, BadScales, ::testing::ValuesIn(kBad));

}  // namespace
