// The loop over the pr_Other instants of a profile interval at its limits:
// the largest instant count (INT_MAX, also what nOutOTH = INT_MIN becomes)
// ends the interval instead of counting past it, a step that passes very
// many instants is cut on an interrupting signal, and a step that no longer
// advances t is recognised, and ends the run when the steps stay stuck.
#include <cfloat>
#include <climits>
#include <cmath>
#include <csignal>

#include "nl3bandv.h"
#include "transient_fixture.h"

namespace {

class IntervalEnd : public TransientFixture {
 protected:
  void SetUp() override {
    TransientFixture::SetUp();
    tStart = 0.;
    tEnd = tOutInit = 100.;
    runFrame.span = 100.;
    tOutMulF = 1.4;
  }
  // The run has reached tEnd; the instant before it has been served.
  void at_the_end(int count) {
    nOutOTH = count;
    schedule_setup();
    stepControl.tElapsed = outputSchedule.tTarget = runFrame.span;
    outputSchedule.outFlags = 0;
    testOtherCalls = 0;
  }
};

TEST_F(IntervalEnd, LargestCountEndsTheInterval) {
  for (int count : {INT_MAX, -INT_MAX, INT_MIN}) {
    at_the_end(count);
    double tOth = runFrame.span - outputSchedule.dtOth / 2.;
    profile_interval(&tOth);  // looped for ever, counting past INT_MAX
    EXPECT_EQ(stepControl.othIndex, INT_MAX) << count;
    EXPECT_EQ(tOth, runFrame.span) << count;
  }
}

// A proposed step that passes a billion instants: on an interrupting
// signal it is cut at the instant reached (here the first), so that the
// run ends in order after that step instead of after the whole count.
TEST_F(IntervalEnd, SignalCutsAStepPassingVeryManyInstants) {
  nOutOTH = -INT_MAX;
  schedule_setup();
  stepControl.tElapsed = 0.;
  stepControl.tStepAbs = 50.;
  double X = 50., tOth = 0.;
  int i = 1;
  next_instant(&i, &tOth);
  pendingSignal = SIGTERM;
  aim_at_instant(&i, tOth, &X, 1.);
  pendingSignal = 0;
  EXPECT_EQ(i, 1);
  EXPECT_EQ(X, tOth);
  EXPECT_EQ(outputSchedule.tTarget, tOth);
  EXPECT_EQ(stepControl.tStepAbs, tOth);
}

// The steps stay at 1 s (the model shortens every step to it) at t =
// 1e20 s, where the doubles are 16384 s apart: t never moves. The run ends
// once the steps allowed for growing back are spent, in either scheme.
class StuckSteps : public IntervalEnd, public testing::WithParamInterface<int> {};

TEST_P(StuckSteps, EndTheRun) {
  EXPECT_EXIT(
      {
        steady = 0;
        monitor = -1;
        sepProf = -1;
        scheme = GetParam();
        rtol = 1e-4;
        absTol = 1e-8;
        maxOrder = 5;
        tStart = t = 1e20;
        tEnd = 2e20;
        tOutInit = 1.5e20;
        runFrame.span = 1e20;
        nOutOTH = 4;
        tStepInit = 1.;
        testUpdateStep = 1.;
        timeUnit = "sec";
        c = dvector(10);
        c_o = c + 5;
        for (int i = 0; i < 10; i++) c[i] = 0.;
        initNL3BANDV(neqns, nodes, c);
        transient_phase();
      },
      testing::ExitedWithCode(256 - 7),
      "\n -7: The time step 1\\.000000e\\+00 sec no longer advances t = 1e\\+20 sec\n");
  EXPECT_EQ(stuck_step_allowance(1e20, 0., 1.), 100. + 4. * std::log(1e20 * DBL_EPSILON) / std::log(1.1));
}

INSTANTIATE_TEST_SUITE_P(BothSchemes, StuckSteps, testing::Values(0, 1),
                         [](const auto &i) { return "Scheme" + std::to_string(i.param); });

struct AdvanceCase {
  const char *what;
  double start, level, elapsed, stepEnd, step;
  bool advances;
};

const AdvanceCase kAdvance[] = {
    {"FirstStep", 0., 0., 0., 1e-3, 1e-3, true},
    {"SubnormalFirstStep", 0., 0., 0., 5e-324, 5e-324, true},
    {"ZeroStep", 0., 5., 5., 5., 0., false},
    {"NaNStep", 0., 5., 5., NAN, NAN, false},
    // t = 19532.5 s takes no step of 3e-14 s (its spacing is 3.6e-12 s).
    {"BelowTheSpacingOfT", 0., 19532.52492, 19532.52492, 19532.52492 + 3e-14, 3e-14, false},
    {"AtTheSpacingOfT", 0., 16384., 16384., 16384. + 16384. * DBL_EPSILON, 16384. * DBL_EPSILON,
     true},
    {"JustBelowTheRoundingLevel", 0., 16384., 16384., 16384. + 16384. * DBL_EPSILON,
     16384. * DBL_EPSILON * 0.999, false},
    // Elapsed time advances, but t = 1e20 s does not.
    {"FarFromTheStart", 1e20, 1e20, 0., 1., 1., false},
    // t near 0 far from the start: the elapsed time sets the level.
    {"ElapsedTimeSetsTheLevel", -1e10, 0., 1e10, 1e10 + 1e-7, 1e-7, false},
    {"OrdinaryStep", 0., 3600., 3600., 3960., 360., true},
};

class Advance : public TransientFixture, public testing::WithParamInterface<AdvanceCase> {};

TEST_P(Advance, StepAdvancesTime) {
  const AdvanceCase &k = GetParam();
  tStart = k.start;
  runFrame.direction = 1.;
  EXPECT_EQ(step_advances(k.level, k.elapsed, k.stepEnd, k.step), k.advances);
}

INSTANTIATE_TEST_SUITE_P(Steps, Advance, testing::ValuesIn(kAdvance),
                         [](const auto &i) { return std::string(i.param.what); });

}  // namespace
