// cDifMxf in every mode, with the table and coefficients as the end of
// input leaves them.
#include <cmath>

#include "transient_fixture.h"

namespace {

class CDifMx : public TransientFixture {
 protected:
  void SetUp() override {
    TransientFixture::SetUp();
    saved_ = {allowedChange.cDifMxSlope, allowedChange.cDifMxCoef, allowedChange.cDifMxTime, allowedChange.cDifMxValue, allowedChange.cDifMxSlots, cDifMxEnd};
  }
  void TearDown() override {
    allowedChange.cDifMxSlope = saved_.slope;
    allowedChange.cDifMxCoef = saved_.coef;
    allowedChange.cDifMxTime = saved_.time;
    allowedChange.cDifMxValue = saved_.value;
    allowedChange.cDifMxSlots = saved_.slots;
    cDifMxEnd = saved_.end;
    TransientFixture::TearDown();
  }
  // The run tStart=100 -> tEnd=0, tStepInit 1, cDifMxMode 4 with the points
  // at t = 90 and 50: elapsed times 1, 10, 50, 100.
  void four_points() {
    cDifMxMode = 4;
    runFrame.span = 100.;
    runFrame.direction = -1.;
    tStart = 100.;
    tEnd = 0.;
    tStepInit = 1.;
    time_ = {1., 10., 50., 100.};
    value_ = {1e-4, 1e-3, 1e-2, 2e-2};
    allowedChange.cDifMxTime = time_.data();
    allowedChange.cDifMxValue = value_.data();
    allowedChange.cDifMxSlots = 2;  // first point of the last segment
    allowedChange.cDifMxSeg = 0;
    select_cDifMxf();
  }
  struct {
    double slope, coef, *time, *value;
    int slots;
    double end;
  } saved_{};
  std::vector<double> time_, value_;
};

TEST_F(CDifMx, ModeChosenOnce) {
  const struct {
    int mode;
    double (*f)(double);
  } cases[] = {{0, cDifMxf_const}, {1, cDifMxf_linear}, {2, cDifMxf_loglog},
               {3, cDifMxf_piecewise}, {7, cDifMxf_piecewise}};
  for (auto k : cases) {
    cDifMxMode = k.mode;
    select_cDifMxf();
    EXPECT_EQ(allowedChange.cDifMxf, k.f) << k.mode;
  }
}

TEST_F(CDifMx, ConstantMode) {
  cDifMxInit = 0.02;
  for (double tau : {0., 1e-3, 5., 1e20}) EXPECT_EQ(cDifMxf_const(tau), 0.02);
}

TEST_F(CDifMx, LinearModeThroughBothEnds) {
  cDifMxInit = 0.01;
  cDifMxEnd = 1e-5;
  tStepInit = 0.001;
  runFrame.span = 1.6e16;
  allowedChange.cDifMxSlope = (cDifMxEnd - cDifMxInit) / (runFrame.span - tStepInit);
  allowedChange.cDifMxCoef = cDifMxInit - tStepInit * allowedChange.cDifMxSlope;
  EXPECT_DOUBLE_EQ(cDifMxf_linear(tStepInit), cDifMxInit);
  EXPECT_NEAR(cDifMxf_linear(runFrame.span), cDifMxEnd, 1e-18);
  // One rounding: the fused form, not the product rounded first.
  const double tau = 0.1;
  EXPECT_EQ(cDifMxf_linear(tau), std::fma(allowedChange.cDifMxSlope, tau, allowedChange.cDifMxCoef));
}

TEST_F(CDifMx, LogLogModeThroughBothEnds) {
  cDifMxInit = 1e-3;
  cDifMxEnd = 0.1;
  tStepInit = 0.5;
  runFrame.span = 5000.;
  allowedChange.cDifMxSlope = std::log(cDifMxEnd / cDifMxInit) / std::log(runFrame.span / tStepInit);
  allowedChange.cDifMxCoef = cDifMxInit / std::pow(tStepInit, allowedChange.cDifMxSlope);
  EXPECT_DOUBLE_EQ(cDifMxf_loglog(tStepInit), cDifMxInit);
  EXPECT_DOUBLE_EQ(cDifMxf_loglog(runFrame.span), cDifMxEnd);
  EXPECT_DOUBLE_EQ(cDifMxf_loglog(50.), 1e-2);  // halfway in ln-ln
}

// A line rising steeply from (tStepInit, cDifMxInit) reaches 0 below
// tStepInit (at tau = 10 here); steps cut that short get cDifMxInit
// instead. A rising line that stays positive down to 0 is kept.
TEST_F(CDifMx, SteepRiseHeldBelowTheFirstPoint) {
  cDifMxInit = 1e-5;
  cDifMxEnd = 1.;
  tStepInit = 20.;
  runFrame.span = 1e6 + 10.;
  allowedChange.cDifMxSlope = (cDifMxEnd - cDifMxInit) / (runFrame.span - tStepInit);
  allowedChange.cDifMxCoef = cDifMxInit - tStepInit * allowedChange.cDifMxSlope;
  for (double tau : {1e-4, 5., 10., 15., 19.9}) EXPECT_EQ(cDifMxf_linear(tau), cDifMxInit) << tau;
  // From tStepInit on the line.
  EXPECT_EQ(cDifMxf_linear(20.), std::fma(allowedChange.cDifMxSlope, 20., allowedChange.cDifMxCoef));
  EXPECT_EQ(cDifMxf_linear(100.), std::fma(allowedChange.cDifMxSlope, 100., allowedChange.cDifMxCoef));
  // Half the value at tau = 0: the extension as it is.
  allowedChange.cDifMxSlope = cDifMxInit / 2. / tStepInit;
  allowedChange.cDifMxCoef = cDifMxInit / 2.;
  EXPECT_EQ(cDifMxf_linear(5.), std::fma(allowedChange.cDifMxSlope, 5., allowedChange.cDifMxCoef));

  // ln-ln: tau^slope with slope 2 vanishes faster than the step; with 0.5
  // it lies above the chord and is kept.
  runFrame.span = 2000.;
  for (double slope : {2., 0.5}) {
    allowedChange.cDifMxSlope = slope;
    allowedChange.cDifMxCoef = cDifMxInit / std::pow(tStepInit, slope);
    EXPECT_EQ(cDifMxf_loglog(5.), slope > 1. ? cDifMxInit : allowedChange.cDifMxCoef * std::pow(5., slope));
    EXPECT_EQ(cDifMxf_loglog(200.), allowedChange.cDifMxCoef * std::pow(200., slope));
  }

  four_points();
  value_[1] = 1e-2;  // first segment from (1, 1e-4) to (10, 1e-2)
  EXPECT_EQ(allowedChange.cDifMxf(0.5), 1e-4);
  EXPECT_EQ(allowedChange.cDifMxf(1e-3), 1e-4);
}

TEST_F(CDifMx, PiecewiseBackwardRunInElapsedTime) {
  four_points();
  // A step ending at t = 70 is at tau = 30, between the elapsed 10 and 50.
  const double tau = (70. - tStart) * runFrame.direction;
  EXPECT_DOUBLE_EQ(allowedChange.cDifMxf(tau), 1e-3 + (1e-2 - 1e-3) * 20. / 40.);
  EXPECT_EQ(allowedChange.cDifMxSeg, 1);
}

TEST_F(CDifMx, PiecewisePointTimesBelongToTheirSegment) {
  four_points();
  EXPECT_EQ(allowedChange.cDifMxf(1.), 1e-4);
  EXPECT_EQ(allowedChange.cDifMxf(10.), 1e-3);
  EXPECT_EQ(allowedChange.cDifMxSeg, 1);
  EXPECT_EQ(allowedChange.cDifMxf(50.), 1e-2);
  EXPECT_EQ(allowedChange.cDifMxSeg, 2);
  EXPECT_EQ(allowedChange.cDifMxf(100.), 2e-2);
  EXPECT_EQ(allowedChange.cDifMxSeg, 2);
}

TEST_F(CDifMx, PiecewiseSearchesDownwardFromLastSegment) {
  four_points();
  allowedChange.cDifMxf(60.);
  ASSERT_EQ(allowedChange.cDifMxSeg, 2);
  EXPECT_DOUBLE_EQ(allowedChange.cDifMxf(5.), 1e-4 + (1e-3 - 1e-4) * 4. / 9.);
  EXPECT_EQ(allowedChange.cDifMxSeg, 0);
  // Below the first point the first segment is extended.
  EXPECT_DOUBLE_EQ(allowedChange.cDifMxf(0.5), 1e-4 - (1e-3 - 1e-4) * 0.5 / 9.);
  EXPECT_EQ(allowedChange.cDifMxSeg, 0);
}

TEST_F(CDifMx, PiecewiseSearchesUpwardOnly) {
  four_points();
  allowedChange.cDifMxSeg = 1;
  EXPECT_DOUBLE_EQ(allowedChange.cDifMxf(20.), 1e-3 + (1e-2 - 1e-3) * 10. / 40.);
  EXPECT_EQ(allowedChange.cDifMxSeg, 1);
  // Beyond the end the last segment goes on.
  EXPECT_DOUBLE_EQ(allowedChange.cDifMxf(150.), 1e-2 + (2e-2 - 1e-2) * 100. / 50.);
  EXPECT_EQ(allowedChange.cDifMxSeg, 2);
}

}  // namespace
