// The step rule of the transient phase, isolated from the solver: the
// Scale of the next step, the cut factors of rejected and failed attempts,
// the smoothing towards an output instant, and the attempt bookkeeping
// (judge_attempt/accept_step fed with chosen ConvCode and NRiter values).
#include <cmath>

#include "nl3bandv.h"
#include "transient_fixture.h"

namespace {

// Checks how the length of the next step is chosen, first through the pure rules next_scale,
// strict_cut_factor and failed_attempt_factor, then through plan_next_step, and last through whole
// attempts. Tables of cases feed the parameterized tests, and their name field becomes the test
// name. In the attempts, the tests write c, c_o and lastSolve.NRiter as a solve would leave them
// and call judge_attempt: 1 asks for a retry with a shorter step, 0 lets accept_step follow. Both
// work on the shared stepControl, so begin_step has to reset its fields for the attempt first.
struct ScaleCase {
  const char *name;
  int strict;
  double convCode;
  int nrIter;
  int attempt;
  double ratio;
  double prevStep, u;
  double maxScale;
  double expected;
};

// The fixture's target is nIterM = 7 iterations, where Scale is 1. A stalled solve is scaled by
// (199 - convCode) / 198, so 50 gives 149 / 198, 199 would give 0 and 400 a negative step; from
// 199 on the power law is expected instead. The ratio is the allowed change over the actual one,
// and 1e99 means practically no change. With prevStep = 3 and u = 1 the mean (3 + 1) / 2 = 2
// limits the step, unless maxScale is smaller.
const ScaleCase kScaleCases[] = {
    // strict = -1: the iteration count alone.
    {"NoStrictTwoIterationsGrowsByMaxScale", -1, 1., 2, 1, 0., 1., 1., 1.1, 1.1},
    {"NoStrictAtTargetKeepsStep", -1, 1., 7, 1, 0., 1., 1., 1.1, 1.},
    {"NoStrictNineIterationsShrinks", -1, 1., 9, 1, 0., 1., 1., 1.1, (121. + 0.1) / (121. + 12.2)},
    {"NoStrictRetriedStepAlmostKeeps", -1, 1., 3, 2, 0., 1., 1., 1.1, 0.999},
    {"NoStrictStalledFifty", -1, 50., 4, 1, 0., 1., 1., 1.1, 149. / 198.},
    // A step accepted after giving up may carry ConvCode >= 199: the step
    // must stay positive (failed-attempt factor instead of a value <= 0).
    {"NoStrictStalledAt199", -1, 199., 4, 1, 0., 1., 1., 1.1, std::pow(199., -0.13)},
    {"NoStrictStalledAt400", -1, 400., 4, 1, 0., 1., 1., 1.1, std::pow(400., -0.13)},
    // strict >= 0: the change ratio as well.
    {"NoChangeCappedByMaxScale", 0, 1., 5, 1, 1e99, 1., 1., 1.1, 1.1},
    {"NoChangeManyIterations", 0, 1., 9, 1, 1e99, 1., 1., 1.1, (121. + 0.1) / (121. + 12.2)},
    {"RatioBelowIterationRule", 0, 1., 9, 1, 0.5, 1., 1., 1.1, 0.5},
    {"RatioLimits", 0, 1., 5, 1, 0.7, 1., 1., 1.1, 0.7},
    {"StalledLimitsRatio", 0, 50., 5, 1, 3., 1., 1., 1.1, 149. / 198.},
    {"StalledAt250StaysPositive", 1, 250., 5, 1, 3., 1., 1., 1.1, std::pow(250., -0.13)},
    {"MeanOfLastTwoSteps", 0, 1., 5, 1, 5., 3., 1., 4., 2.},
    {"LongerPreviousStepButMaxScaleSmaller", 0, 1., 5, 1, 5., 3., 1., 1.1, 1.1},
};

void PrintTo(const ScaleCase &k, std::ostream *os) { *os << k.name; }

class NextScale : public TransientFixture,
                  public ::testing::WithParamInterface<ScaleCase> {};

TEST_P(NextScale, FollowsTheRule) {
  const ScaleCase &k = GetParam();
  // Sets the flags in stepControl along with strict, so that the two agree when the rule is
  // chosen.
  set_strict(k.strict);
  maxScale = k.maxScale;
  double s = next_scale(k.convCode, k.nrIter, k.attempt, k.ratio, k.prevStep, k.u);
  EXPECT_DOUBLE_EQ(s, k.expected);
  EXPECT_GT(s, 0.);
}

INSTANTIATE_TEST_SUITE_P(Table, NextScale, ::testing::ValuesIn(kScaleCases),
                         [](const auto &paramInfo) { return std::string(paramInfo.param.name); });

TEST(StepFactors, StrictCut) {
  EXPECT_DOUBLE_EQ(strict_cut_factor(0.4), 0.2);
  EXPECT_DOUBLE_EQ(strict_cut_factor(0.1000001), 0.05000005);
  EXPECT_DOUBLE_EQ(strict_cut_factor(0.1), 0.05);
  EXPECT_DOUBLE_EQ(strict_cut_factor(0.08), 0.05);
  EXPECT_DOUBLE_EQ(strict_cut_factor(0.05), 0.05);
  EXPECT_DOUBLE_EQ(strict_cut_factor(0.03), 0.03);
}

// A positive code shortens by code^-0.13, about 0.52 for 150. The negative codes carry no measure
// of how bad the solve was and share the fixed factor 0.35.
TEST(StepFactors, FailedAttempt) {
  EXPECT_DOUBLE_EQ(failed_attempt_factor(150.), std::pow(150., -0.13));
  EXPECT_DOUBLE_EQ(failed_attempt_factor(-8.), 0.35);
  EXPECT_DOUBLE_EQ(failed_attempt_factor(-9.), 0.35);
  EXPECT_DOUBLE_EQ(failed_attempt_factor(-99.), 0.35);
}

// ---- smoothing towards the output instant ----

struct AimCase {
  // Names must be unique and made of letters, digits or underscores, because googletest builds the
  // test names from them.
  const char *name;
  int exact;
  double X, u, scale, target, dtOth;
  double nextStep, scaleAfter, elapsedAfter;
};

// X is the time just reached, u the step that led there and scale * u the step proposed. The
// distance to the target is divided into equal steps, and scaleAfter is the resulting step over u.
// 2.1 left gives two slightly longer steps rather than three short ones. Once the target is
// reached, the step is limited to dtOth, since the next instant is that far away. An X within
// rounding of the target is moved onto it.
const AimCase kAimCases[] = {
    // 2.5 left, next 1: three equal steps; 2.1 left: two steps of 1.05.
    {"ThreeStepsToGo", 1, 10., 1., 1., 12.5, 100., 2.5 / 3., 2.5 / 3., 10.},
    {"TwoEqualSteps", 1, 10., 1., 1., 12.1, 100., 1.05, 1.05, 10.},
    {"OvershootCutToInstant", 1, 10., 1., 1., 10.5, 100., 0.5, 0.5, 10.},
    {"FarInstantUnchanged", 1, 10., 1., 1., 20., 100., 1., 1., 10.},
    // 5.1 steps left: six steps, or five when the steps are growing.
    {"SixStepsWhenShrinking", 1, 10., 1., 0.999, 10. + 5.1 * 0.999, 100., 5.1 * 0.999 / 6., 5.1 * 0.999 / 6., 10.},
    {"FiveStepsWhenGrowing", 1, 10., 1., 1., 15.1, 100., 1.02, 1.02, 10.},
    {"ReachedLimitedToDtOth", 1, 10., 1., 3., 10., 2., 2., 2., 10.},
    {"ReachedShortStepKept", 1, 10., 1., 1.5, 10., 2., 1.5, 1.5, 10.},
    {"SnapsOntoInstant", 1, 10. * (1. - 1e-8), 1., 1., 10., 5., 1., 1., 10.},
    {"InexactInstantsNotAimedAt", 0, 10., 1., 1., 12.5, 100., 1., 1., 10.},
    {"InexactLastStepEndsOnTEnd", 0, 99.5, 1., 1., 100., 100., 0.5, 0.5, 99.5},
};

void PrintTo(const AimCase &k, std::ostream *os) { *os << k.name; }

class AimAtTarget : public TransientFixture,
                    public ::testing::WithParamInterface<AimCase> {};

TEST_P(AimAtTarget, NextStep) {
  const AimCase &k = GetParam();
  outputSchedule.exactOth = k.exact;
  outputSchedule.tTarget = k.target;
  runFrame.span = 100.;
  outputSchedule.dtOth = k.dtOth;
  double scale = k.scale;
  double nextX = plan_next_step(k.X, k.u, &scale);
  EXPECT_DOUBLE_EQ(stepControl.tStepAbs, k.nextStep);
  EXPECT_DOUBLE_EQ(scale, k.scaleAfter);
  EXPECT_DOUBLE_EQ(stepControl.tElapsed, k.elapsedAfter);
  // Leaves out the cases where the target is already reached, is not aimed at, or is hit by the
  // very next step.
  if (k.exact && k.target > stepControl.tElapsed && nextX < k.target) {
    EXPECT_DOUBLE_EQ(nextX, stepControl.tElapsed + stepControl.tStepAbs);
  }
  if (std::string(k.name) == "OvershootCutToInstant") {
    // Compared exactly, not within rounding: a step that ends on an instant must return the
    // instant itself, or the comparison with the target at the next step could fail by one bit.
    EXPECT_EQ(nextX, k.target);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, AimAtTarget, ::testing::ValuesIn(kAimCases),
                         [](const auto &paramInfo) { return std::string(paramInfo.param.name); });

// ---- attempts and acceptance, with made-up solver results ----

class Attempts : public TransientFixture {
 protected:
  // Sets up the state after a finished step of length 1: the next attempt runs from 0 to stepX =
  // 1, and c differs from c_o by 0.25.
  void SetUp() override {
    TransientFixture::SetUp();
    outputSchedule.exactOth = 0;  // no output instant in the way
    outputSchedule.tTarget = 1e30;
    stepControl.tElapsed = 0.;
    stepControl.tStepAbs = 1.;
    stepControl.stepX = 1.;
    stepControl.prevStep = 1.;
    tStepInit = 0.001;
    fill(1.25, 1.);  // cDiffM = 0.25 / 1.25 = 0.2
    changeState.cAVmaxOld = 1.;
    outputSchedule.diagDue = 0;
    // Needs neqns, nodes and c as sized by the fixture, so it follows TransientFixture::SetUp.
    initNL3BANDV(neqns, nodes, c);
  }
  void TearDown() override {
    // Runs while neqns and nodes still have the values given to initNL3BANDV; the fixture's
    // TearDown puts the old ones back.
    freeNL3BANDV();
    TransientFixture::TearDown();
  }
  // Begins a step as time_step does, before its first attempt.
  void begin_step() {
    // A negative value means that no change has been recorded yet in this step; a change itself is
    // not negative.
    stepControl.minFailChange = -1.;
    runCounts.allIter = 0;
    stepControl.attemptNo = 1;
    tStep = stepControl.tStepAbs;
    t = stepControl.stepX;
  }
};

// The change is 0.2, so the allowed 0.08, 0.016 and 0.006 lead through strict_cut_factor to 0.2,
// 0.05 and 0.03. The new estimate lies between the old level and the rejected one, weighted by the
// cut and NIG = 0.5: for 0.2 it is 1 + 0.2 * 0.5 * 0.25 = 1.025.
TEST_F(Attempts, StrictRetryCutsStepAndInterpolates) {
  struct {
    double allowed, factor;
  } cases[] = {{0.08, 0.2}, {0.016, 0.05}, {0.006, 0.03}};  // ratios 0.4, 0.08, 0.03
  for (auto k : cases) {
    set_strict(1);
    cDifMxInit = k.allowed;
    // Must be repeated after a change of cDifMxInit or strict, which the choice depends on.
    select_cDifMxf();
    fill(1.25, 1.);
    stepControl.tStepAbs = 1.;
    stepControl.stepX = 1.;
    begin_step();
    lastSolve.NRiter = 3;
    EXPECT_EQ(judge_attempt(1.), 1);
    EXPECT_DOUBLE_EQ(stepControl.tStepAbs, k.factor);
    EXPECT_DOUBLE_EQ(stepControl.stepX, k.factor);
    EXPECT_DOUBLE_EQ(c[0], 1. + k.factor / 2. * 0.25);
    EXPECT_EQ(stepControl.attemptNo, 2);
  }
}

// allIter sums over the attempts of the step, 3 + 4 + 5 = 12, while maxNRiter keeps the largest
// single count. accept_step adds the sum to the totals once, and the rejected attempts do not
// count as time steps.
TEST_F(Attempts, TwoStrictRetriesCountEveryIteration) {
  set_strict(1);
  cDifMxInit = 0.08;  // ratio 0.4, then after the interpolations below 1
  select_cDifMxf();
  begin_step();
  const int64_t itersBefore = runCounts.totIters;
  lastSolve.NRiter = 3;
  ASSERT_EQ(judge_attempt(1.), 1);
  fill(1.25, 1.);  // the solve of the retry lands on a large change again
  lastSolve.NRiter = 4;
  ASSERT_EQ(judge_attempt(1.), 1);
  fill(1.05, 1.);  // 0.05/1.05 < 0.08: accepted
  lastSolve.NRiter = 5;
  ASSERT_EQ(judge_attempt(1.), 0);
  EXPECT_EQ(runCounts.allIter, 12);
  EXPECT_EQ(runCounts.maxNRiter, 5);
  accept_step();
  EXPECT_EQ(runCounts.totIters - itersBefore, 12);
  EXPECT_EQ(runCounts.totTSteps, 1);
}

// A moderate stall is good enough to accept, and the penalty falls on the next step, (199 - 50) /
// 198 of this one.
TEST_F(Attempts, StalledFiftyIsAccepted) {
  begin_step();
  lastSolve.NRiter = 4;
  EXPECT_EQ(judge_attempt(50.), 0);
  accept_step();
  EXPECT_DOUBLE_EQ(stepControl.stepScale, 149. / 198.);
  EXPECT_DOUBLE_EQ(stepControl.tStepAbs, 149. / 198.);
}

// Here the attempt is discarded: c goes back to c_o, since a failed solution is no basis for
// interpolation, and its iterations still count.
TEST_F(Attempts, StalledHundredFiftyFailsAndShortens) {
  begin_step();
  lastSolve.NRiter = 4;
  EXPECT_EQ(judge_attempt(150.), 1);
  EXPECT_DOUBLE_EQ(stepControl.tStepAbs, std::pow(150., -0.13));
  EXPECT_DOUBLE_EQ(c[0], 1.);  // estimate restored from c_o
  EXPECT_EQ(runCounts.allIter, 4);
}

// The factor applies to the step already shortened, so two failures leave 0.35 * 0.35 = 0.1225 of
// the first length.
TEST_F(Attempts, TwoInversionFailuresAreRetried) {
  begin_step();
  lastSolve.NRiter = 1;
  EXPECT_EQ(judge_attempt(-8.), 1);
  EXPECT_DOUBLE_EQ(stepControl.tStepAbs, 0.35);
  EXPECT_EQ(judge_attempt(-8.), 1);
  EXPECT_DOUBLE_EQ(stepControl.tStepAbs, 0.35 * 0.35);
  EXPECT_EQ(stepControl.attemptNo, 3);
}

// googletest runs the block in a child process, so the exit and the changed records do not touch
// the other tests. The exit status keeps 8 bits, and -8 shows as 256 - 8 = 248.
TEST_F(Attempts, ThirdInversionFailureEndsTheRun) {
  begin_step();
  lastSolve.NRiter = 1;
  EXPECT_EXIT(
      {
        judge_attempt(-8.);
        judge_attempt(-8.);
        judge_attempt(-8.);
      },
      ::testing::ExitedWithCode(248), "Inversion failed in runband/lufac");
}

// Both kinds of failure count towards the same limit of three, and the last code decides the
// message and the status, 256 - 9 = 247.
TEST_F(Attempts, ThirdNonFiniteEndsTheRun) {
  begin_step();
  lastSolve.NRiter = 1;
  EXPECT_EXIT(
      {
        judge_attempt(-9.);
        judge_attempt(-8.);
        judge_attempt(-9.);
      },
      ::testing::ExitedWithCode(247), "cresidT or fresidT not finite");
}

TEST_F(Attempts, ContinuesDespiteFailuresAtTheLimit) {
  begin_step();
  lastSolve.NRiter = 2;
  // Starts at the limit directly instead of playing 24 failed attempts.
  stepControl.attemptNo = 25;
  EXPECT_EQ(judge_attempt(300.), 0);
  EXPECT_EQ(outputSchedule.diagDue, 1);
  std::string diag = stream_text(diagFile);
  EXPECT_NE(diag.find("#1: WARNING: continuing despite 25 failed attempts: ConvCode=300\n"),
            std::string::npos)
      << diag;
  accept_step();
  // For 300 the stall formula gives (199 - 300) / 198, about -0.51, which would turn the run
  // around.
  EXPECT_GT(stepControl.tStepAbs, 0.);  // the stall factor of 300 would be negative
  EXPECT_TRUE(std::isfinite(stepControl.tStepAbs));
}

// A cut by 150^-0.13, about 0.52, would take 0.0011 to 0.00057, below tStepInit, so the attempt is
// kept although the solve stalled.
TEST_F(Attempts, StepBelowInitialIsContinuedNotRetried) {
  begin_step();
  lastSolve.NRiter = 2;
  stepControl.tStepAbs = 0.0011;  // shortened below tStepInit = 0.001
  stepControl.stepX = 0.0011;
  EXPECT_EQ(judge_attempt(150.), 0);
}

TEST_F(Attempts, StrictGivesUpOnSmallStep) {
  set_strict(1);
  cDifMxInit = 0.08;
  select_cDifMxf();
  begin_step();
  lastSolve.NRiter = 3;
  ASSERT_EQ(judge_attempt(1.), 1);  // first rejection records the change
  stepControl.tStepAbs = 0.0005;                // below tStepInit now
  fill(1.25, 1.);
  // Only marks the warning, which starts with the current time, "#0.5".
  t = 0.5;
  EXPECT_EQ(judge_attempt(1.), 0);
  EXPECT_EQ(runCounts.strictFails, 1);
  std::string diag = stream_text(diagFile);
  EXPECT_NE(diag.find("#0.5: WARNING: strict=1 failed to reduce cDiffM=0.2 to 0.08 "
                      "(attempt 2; due to small tStep)\n"),
            std::string::npos)
      << diag;
}

// The change is 0.2 in every attempt, so shortening does not help. The limit on attempts ends the
// step: 25 rejections, then attempt 26 is accepted with a warning.
TEST_F(Attempts, StrictGivesUpWithoutProgress) {
  set_strict(1);
  cDifMxInit = 0.08;
  select_cDifMxf();
  begin_step();
  lastSolve.NRiter = 3;
  // Cutting 25 times by 0.2 leaves about 3e-18, so the limit for small steps must lie far below
  // that or it would end the loop first.
  tStepInit = 1e-30;  // the step never falls below it here
  int retries = 0;
  for (;;) {
    fill(1.25, 1.);
    t = 1.;
    if (judge_attempt(1.) == 0) break;
    // Keeps a missing limit from looping forever.
    ASSERT_LT(++retries, 40);
  }
  EXPECT_EQ(stepControl.attemptNo, 26);
  std::string diag = stream_text(diagFile);
  EXPECT_NE(diag.find("(attempt 26)\n"), std::string::npos) << diag;
}

// update_Other asks for 0.5 where 2 was proposed: Scale becomes 0.5 / 2 = 0.25 and the next step
// ends at 2 + 0.5 = 2.5. prevStep takes the short length too, so the mean of the last two steps
// does not bring the old one back at once.
TEST_F(Attempts, UpdateOtherShortensTheStep) {
  begin_step();
  stepControl.tStepAbs = 2.;
  stepControl.stepX = 2.;
  tStep = 2.;
  lastSolve.NRiter = 7;  // Scale 1: the proposed next step is 2
  ASSERT_EQ(judge_attempt(1.), 0);
  testUpdateStep = 0.5;
  accept_step();
  EXPECT_DOUBLE_EQ(stepControl.stepScale, 0.25);
  EXPECT_DOUBLE_EQ(stepControl.tStepAbs, 0.5);
  EXPECT_DOUBLE_EQ(stepControl.stepX, 2.5);
  EXPECT_DOUBLE_EQ(stepControl.prevStep, 0.5);
  // Three .diag lines follow, one after each of the next three steps.
  EXPECT_EQ(outputSchedule.diagDue, 3);
  testUpdateStep = 0.;
  // Four steps for three lines, to see that the countdown stops at zero.
  for (int i = 0; i < 4; i++) {
    begin_step();
    lastSolve.NRiter = 7;
    ASSERT_EQ(judge_attempt(1.), 0);
    accept_step();
  }
  EXPECT_EQ(lines_in(stream_text(diagFile)), 3);
}

// The hook can shorten a step but not lengthen it: 5 is asked for, and the proposed 1 stands.
TEST_F(Attempts, LongerStepFromUpdateOtherIgnored) {
  begin_step();
  lastSolve.NRiter = 7;
  ASSERT_EQ(judge_attempt(1.), 0);
  testUpdateStep = 5.;
  accept_step();
  EXPECT_DOUBLE_EQ(stepControl.tStepAbs, 1.);
  EXPECT_DOUBLE_EQ(stepControl.prevStep, 1.);
  EXPECT_DOUBLE_EQ(stepControl.stepX, 2.);
}

// The accepted level is copied to c_o before c is extrapolated as the estimate for the next step:
// 2 + 1.1 * 0.5 * (2 - 1) = 2.55, where 0.5 is NIG.
TEST_F(Attempts, AcceptCopiesAndExtrapolates) {
  begin_step();
  fill(2., 1.);
  changeState.cAVmaxOld = 2.;
  lastSolve.NRiter = 2;  // Scale = maxScale = 1.1
  ASSERT_EQ(judge_attempt(1.), 0);
  accept_step();
  EXPECT_DOUBLE_EQ(c_o[0], 2.);
  EXPECT_DOUBLE_EQ(c[0], 2. + 1.1 * 0.5 * (2. - 1.));
  // Both outputs become pending for the new level, and no step is under way until the next one
  // begins.
  EXPECT_EQ(outputSchedule.outFlags & 3, 3);
  EXPECT_EQ(outputSchedule.outFlags & 12, 0);
  EXPECT_DOUBLE_EQ(lastTStep, 1.);
  EXPECT_DOUBLE_EQ(changeState.cAVmaxOld, 2.);  // cUmax of the accepted level
}

TEST_F(Attempts, NegativeUpdateResultEndsAfterOutput) {
  begin_step();
  lastSolve.NRiter = 7;
  ASSERT_EQ(judge_attempt(1.), 0);
  testUpdateResult = -3;
  // The result -3 ends the run with 1003, of which the process status keeps the low 8 bits, 235.
  EXPECT_EXIT(accept_step(), ::testing::ExitedWithCode(1003 & 255),
              "Termination requested from update_Other at this time");
}

TEST_F(Attempts, PositiveUpdateResultWritesPrOther) {
  begin_step();
  lastSolve.NRiter = 7;
  monitor = 1;
  ASSERT_EQ(judge_attempt(1.), 0);
  testUpdateResult = 5;
  testing::internal::CaptureStderr();
  accept_step();
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("... pr_Other (out_Other)\n <outOTH>\n"), std::string::npos) << err;
  // The output is written inside accept_step, so its bit is already cleared, unlike after a result
  // of 0, where it stays pending.
  EXPECT_EQ(outputSchedule.outFlags & 1, 0);
}

}  // namespace
