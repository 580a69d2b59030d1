// The output schedule, out_Other/out_profiles with the pending bits, and
// the .diag lines.
#include <climits>
#include <cmath>

#include "transient_fixture.h"

namespace {

// Drives the schedule functions by hand, without a solver, then out_Other, out_profiles and the
// .diag calls in the same way. The three fixtures share the process-wide records outputSchedule,
// stepControl and runCounts: a test sets the fields that a step would leave, makes the call, and
// reads back the records, the test hooks or the temporary streams. Instants are elapsed times,
// counted from tStart in the direction of the run. next_instant must come before aim_at_instant,
// which works on the time it returned, and schedule_setup before both unless a test sets dtOth
// itself.
class Schedule : public TransientFixture {
 protected:
  void SetUp() override {
    TransientFixture::SetUp();
    tStart = 0.;
    tEnd = 36000.;
    tOutInit = 1800.;
    tOutMulF = 1.4;
    nOutOTH = 4;
    runFrame.direction = 1.;
    runFrame.span = 36000.;
  }
  // Follows the schedule with steps that land on every target (the steps
  // themselves are not what is tested). Returns the instants reached; the
  // profile output times are in profiles.
  std::vector<double> instants(std::vector<double> *profiles, double firstX) {
    std::vector<double> got;
    schedule_setup();
    stepControl.tElapsed = 0.;
    double tOth = 0., X = firstX;
    while (runFrame.span > stepControl.tElapsed) {
      // At the end of the run next_instant sets i to nOutOTH, so the i++ below leaves this loop
      // early, and tElapsed equal to span then ends the outer one.
      for (int i = 1; i <= nOutOTH;) {
        next_instant(&i, &tOth);
        aim_at_instant(&i, tOth, &X, 1.);
        stepControl.tElapsed = outputSchedule.tTarget;
        // The proposed step ends just after the instant reached, far short of the next one, so
        // aim_at_instant has nothing to cut or skip.
        X = stepControl.tElapsed + 1e-3;
        tOth = outputSchedule.tTarget;
        got.push_back(outputSchedule.tTarget);
        i++;
      }
      profiles->push_back(tOth);
      profile_time_reached(tOth);  // nothing pending: only the growth
    }
    return got;
  }
};

// A backward run: (50 - 100) * -1 gives tOutInit = 50 in elapsed time, and 50 / 4 = 12.5 is the
// spacing. The minus sign of nOutOTH is turned into exactOth = 0 and the count itself becomes
// positive.
TEST_F(Schedule, SetUpInElapsedTime) {
  nOutOTH = -4;
  tStart = 100.;
  tOutInit = 50.;
  runFrame.direction = -1.;
  schedule_setup();
  EXPECT_EQ(nOutOTH, 4);
  EXPECT_EQ(outputSchedule.exactOth, 0);
  EXPECT_DOUBLE_EQ(tOutInit, 50.);
  EXPECT_DOUBLE_EQ(outputSchedule.dtOth, 12.5);
}

// The most negative int has no positive counterpart: the largest count
// stands in (one instant fewer), instead of a count that stays negative.
TEST_F(Schedule, MostNegativeCountBecomesTheLargest) {
  nOutOTH = INT_MIN;
  schedule_setup();
  EXPECT_EQ(nOutOTH, INT_MAX);
  EXPECT_EQ(outputSchedule.exactOth, 0);
  EXPECT_GT(outputSchedule.dtOth, 0.);
}

// Up to tOutInit the spacing is 1800 / 4 = 450. After a profile time it is multiplied by 1.4,
// which gives 630 up to 1800 + 4 * 630 = 4320 and then 882 up to 7848.
TEST_F(Schedule, InstantsGrowByTOutMulF) {
  std::vector<double> prof;
  std::vector<double> got = instants(&prof, 1e-3);
  ASSERT_GE(got.size(), 8u);
  const double expected[] = {450., 900., 1350., 1800., 2430., 3060., 3690., 4320.};
  for (int k = 0; k < 8; k++) EXPECT_NEAR(got[k], expected[k], 1e-9) << k;
  EXPECT_NEAR(prof[0], 1800., 1e-9);
  EXPECT_NEAR(prof[1], 1800. + 4 * 630., 1e-9);
  EXPECT_NEAR(prof[2], 4320. + 4 * 882., 1e-9);
  // The last instant of the run is tEnd itself, and it is a profile time.
  EXPECT_EQ(got.back(), 36000.);
  // By then the spacing is about 3388: the instant after 32771 would fall at 36159, past the span,
  // so it is pulled back to 36000 and closes its group early.
  EXPECT_EQ(prof.back(), 36000.);
  for (size_t k = 1; k < got.size(); k++) EXPECT_GT(got[k], got[k - 1]);
}

// The tolerance is relative to the span: 89.9996 + 10 = 99.9996 misses 100 by 4e-4, which is 4e-6
// of it. Without the move a last step of 4e-4 would remain.
TEST_F(Schedule, LastInstantNearTEndMovedOntoIt) {
  outputSchedule.dtOth = 10.;
  runFrame.span = 100.;
  int i = 1;
  double tOth = 89.9996;  // + 10 is within 5e-6 of the end
  next_instant(&i, &tOth);
  EXPECT_EQ(tOth, 100.);
  // The index jumps to the last of its group, which makes the end of the run a profile time as
  // well.
  EXPECT_EQ(i, nOutOTH);
  tOth = 80.;
  i = 1;
  next_instant(&i, &tOth);
  EXPECT_EQ(tOth, 90.);
  EXPECT_EQ(i, 1);
}

// The step from 0 to 1125 crosses 450 and 900 but not 1350. The index moves on to the last instant
// crossed, and the step is shortened to end there.
TEST_F(Schedule, InexactInstantsPassedAreSkipped) {
  nOutOTH = -4;
  schedule_setup();
  stepControl.tElapsed = 0.;
  stepControl.tStepAbs = 1125.;
  double X = 2.5 * 450., tOth = 0.;
  int i = 1;
  next_instant(&i, &tOth);
  aim_at_instant(&i, tOth, &X, 1.);
  EXPECT_EQ(i, 2);  // the first instant of the pair gets no output
  EXPECT_EQ(X, 900.);
  EXPECT_EQ(outputSchedule.tTarget, 900.);
  EXPECT_EQ(stepControl.tStepAbs, 900.);
}

// The skipped instants add up to the end of the run only up to rounding:
// the last one is tEnd itself, as next_instant makes it.
TEST_F(Schedule, InexactSkipOntoTheEndIsTEnd) {
  nOutOTH = -3;
  schedule_setup();
  runFrame.span = 100.;
  // Replaces the 1800 / 3 = 600 from schedule_setup. Three times 33.33333 is 99.99999, short of
  // the span by 1e-7 of it, so the sum made while skipping needs the same pull onto the end as in
  // next_instant.
  outputSchedule.dtOth = 33.33333;
  stepControl.tElapsed = 0.;
  stepControl.tStepAbs = 100.;
  double X = 100., tOth = 0.;
  int i = 1;
  next_instant(&i, &tOth);
  aim_at_instant(&i, tOth, &X, 1.);
  EXPECT_EQ(i, 3);
  EXPECT_EQ(outputSchedule.tTarget, 100.);
  EXPECT_EQ(X, 100.);
  EXPECT_EQ(stepControl.tStepAbs, 100.);
}

// The target 900 already lies behind tElapsed = 1000. Cutting to it would give a step of 900 -
// 1000 = -100, so X and the step must stay as they are; the next instant, 1350, is not reached by
// X = 1300.
TEST_F(Schedule, InstantPassedByTheLastStepCutsNothing) {
  nOutOTH = -4;
  schedule_setup();
  stepControl.tElapsed = 1000.;  // the last step went past the instant at 900
  stepControl.tStepAbs = 300.;
  double X = 1300., tOth = 450.;
  int i = 2;
  next_instant(&i, &tOth);
  aim_at_instant(&i, tOth, &X, 1.);
  EXPECT_EQ(outputSchedule.tTarget, 900.);
  EXPECT_EQ(i, 2);
  EXPECT_EQ(X, 1300.);
  EXPECT_EQ(stepControl.tStepAbs, 300.);
}

// The step from 400 to 500 would pass 450, so it is halved to 50. The message reports the Scale
// reduced in the same proportion, 1.2 * 50 / 100 = 0.6; here NRmonitor = 2 is set to get it.
TEST_F(Schedule, ExactInstantCutsTheStep) {
  schedule_setup();
  stepControl.tElapsed = 400.;
  stepControl.tStepAbs = 100.;
  double X = 500., tOth = 0.;
  int i = 1;
  solver.NRmonitor = 2;
  next_instant(&i, &tOth);
  testing::internal::CaptureStderr();
  aim_at_instant(&i, tOth, &X, 1.2);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(i, 1);
  EXPECT_EQ(X, 450.);
  EXPECT_EQ(stepControl.tStepAbs, 50.);
  EXPECT_EQ(err, "The above Scale=1.2 changed to 0.6 after printout.\n");
}

// tOutInit is given as a time, not a distance: (34200 - 36000) * -1 = 1800 elapsed, the same as in
// the forward run.
TEST_F(Schedule, BackwardRunHasTheSameInstants) {
  tStart = 36000.;
  tEnd = 0.;
  tOutInit = 34200.;
  runFrame.direction = -1.;
  std::vector<double> prof;
  std::vector<double> got = instants(&prof, 1e-3);
  EXPECT_NEAR(got[3], 1800., 1e-9);
  EXPECT_NEAR(got[4], 2430., 1e-9);
  EXPECT_EQ(got.back(), 36000.);
}

// ---- pending outputs ----

class PendingOutput : public TransientFixture {
 protected:
  void SetUp() override {
    TransientFixture::SetUp();
    // The fixture's TearDown does not clear these hook counters, so they would carry over from the
    // test before.
    testOtherCalls = testProfilesCalls = 0;
    sepProf = -1;  // no file switching here
    t = 10.;
    tStep = 2.;
  }
  void TearDown() override {
    TransientFixture::TearDown();
  }
};

// Bit 1 of outFlags marks a pending pr_Other and bit 2 pending profiles; 12 marks a step under
// way. The pending level is then the one before the step, so t is set to 10 - 2 = 8 for the call
// and put back to 10 afterwards. A second call finds its bit cleared and writes nothing, while the
// bits of the step stay.
TEST_F(PendingOutput, WrittenOnceAndOneStepBackDuringAStep) {
  outputSchedule.outFlags = 3 | 12;  // a step to t = 10 is under way
  out_Other(1);
  EXPECT_EQ(testOtherT, 8.);
  EXPECT_EQ(testOtherFlag, 1);
  EXPECT_EQ(t, 10.);
  sepProf = 0;
  runCounts.maxNRiter = 4;
  out_profiles(0);
  EXPECT_EQ(testProfilesT, 8.);
  EXPECT_EQ(testProfilesN, 4);
  EXPECT_EQ(t, 10.);
  out_Other(0);
  out_profiles(0);
  EXPECT_EQ(testOtherCalls, 1);
  EXPECT_EQ(testProfilesCalls, 1);
  EXPECT_EQ(outputSchedule.outFlags, 12);
}

// Without the bits of a step under way, t already belongs to the pending level and is not moved
// back.
TEST_F(PendingOutput, AcceptedLevelWrittenAtT) {
  outputSchedule.outFlags = 3;
  sepProf = 0;
  out_Other(0);
  out_profiles(0);
  EXPECT_EQ(testOtherT, 10.);
  EXPECT_EQ(testProfilesT, 10.);
}

// The pending bit is cleared even though nothing is written, so the request does not linger.
TEST_F(PendingOutput, NoProfilesWithSepProfMinusOne) {
  outputSchedule.outFlags = 2;
  out_profiles(1);
  EXPECT_EQ(testProfilesCalls, 0);
  EXPECT_EQ(outputSchedule.outFlags, 0);
}

TEST_F(PendingOutput, OneFileBlocksSeparatedByBlankLine) {
  sepProf = 0;
  tOutInit = 100.;
  outputSchedule.outFlags = 2;
  stepControl.tElapsed = 100.;  // the first profile output
  out_profiles(1);
  EXPECT_EQ(stream_text(profFile), "");
  outputSchedule.outFlags = 2;
  stepControl.tElapsed = 250.;
  out_profiles(1);
  // The text covers the whole stream so far, so one newline in total means that the first output
  // added none and the second added one before its block.
  EXPECT_EQ(stream_text(profFile), "\n");
}

TEST_F(PendingOutput, FirstBlockPastTheFirstOutputTimeHasNoBlankLine) {
  // With instants that are not hit exactly, the first profile output lies
  // past tOutInit: it still follows the header directly.
  sepProf = 0;
  tOutInit = 100.;
  outputSchedule.outFlags = 2;
  stepControl.tElapsed = 103.;
  out_profiles(1);
  EXPECT_EQ(stream_text(profFile), "");
  outputSchedule.outFlags = 2;
  stepControl.tElapsed = 260.;
  out_profiles(1);
  EXPECT_EQ(stream_text(profFile), "\n");
}

TEST_F(PendingOutput, MonitorMarkers) {
  monitor = 1;
  outputSchedule.outFlags = 3;
  sepProf = 0;
  testing::internal::CaptureStderr();
  out_Other(1);
  out_profiles(0);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.substr(0, 35), "... pr_Other (out_Other)\n <outOTH>\n");
  EXPECT_NE(err.find("... pr_profiles (out_profiles) \n <out>\nSum of the last "),
            std::string::npos)
      << err;
  // With monitor = -1 the marker gives way to the time, here t = 10 followed by the time unit. The
  // expected text relies on timeUnit being the fixture's fallback "sec?".
  monitor = -1;
  outputSchedule.outFlags = 1;
  testing::internal::CaptureStderr();
  out_Other(1);
  err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "... pr_Other (out_Other)\n\n10 sec? ");
}

TEST_F(PendingOutput, SteadyStateNoteWhenNothingChanged) {
  const char note[] = "A steady state possibly reached: negligible change since the previous ";
  sepProf = 0;
  runCounts.totTSteps = jobRecord.statTSteps + 5;  // five steps since the last .stat line
  // The limit is 1e-14 per step: five steps allow 5e-14, and 4.9e-14 is just below it.
  runCounts.sumCDiffM = 4.9e-14;
  outputSchedule.outFlags = 2;
  testing::internal::CaptureStderr();
  out_profiles(1);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(stream_text(profFile), std::string("# ") + note + "profile file!\n#\n");
  EXPECT_NE(stream_text(statFile).find(std::string("\t") + note + "time\n"), std::string::npos);
  EXPECT_NE(err.find(std::string("\n") + note + "profile output\n"), std::string::npos) << err;
  EXPECT_EQ(runCounts.sumCDiffM, 0.);
  // A real change, 1e-14 per step or more, gives no note.
  runCounts.totTSteps += 5;
  // Exactly at the limit of 5 * 1e-14, which already counts as a change. The message below says 5
  // steps, not 10, because the first output moved the reference count forward.
  runCounts.sumCDiffM = 5e-14;
  outputSchedule.outFlags = 2;
  monitor = 1;
  testing::internal::CaptureStderr();
  out_profiles(1);
  err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.find(note), std::string::npos);
  EXPECT_NE(err.find("Sum of the last 5 cDiffM: 5e-14\n"), std::string::npos) << err;
}

// ---- .diag lines ----

class DiagLines : public TransientFixture {
 protected:
  // Plays one accepted step. diag_sample must come first, since it adds the step to the group that
  // diag_step may then write out.
  void sample(double step, int iters, double cdm) {
    tStep = step;
    t += step;
    runCounts.allIter = iters;
    outputSchedule.diag_sample(cdm);
    diag_step();
  }
};

// diagDue counts down the steps that are followed by a line, so the third step stays in an open
// group until diag_flush. A line from diag_step carries the time before its last step (0 and
// 0.001), the one from diag_flush carries t itself, 0.0033.
TEST_F(DiagLines, FirstTwoStepsWrittenFirstMarked) {
  outputSchedule.diagDue = 2;
  t = 0.;
  sample(0.001, 3, 0.5);
  sample(0.0011, 4, 0.25);
  sample(0.0012, 2, 0.125);
  EXPECT_EQ(stream_text(diagFile),
            "    0.000000000   1.000e-03  1.000e-03   5.000e-01  5.000e-01    3    3      1  #\n"
            " 0.001000000000   1.100e-03  1.100e-03   2.500e-01  2.500e-01    4    4      1\n");
  EXPECT_EQ(outputSchedule.diagSteps, 1);
  diag_flush();
  EXPECT_NE(stream_text(diagFile).find("0.003300000000   1.200e-03  1.200e-03   1.250e-01 "
                                       " 1.250e-01    2    2      1\n"),
            std::string::npos);
}

// The columns are time, smallest and largest step, smallest and largest change, fewest and most
// iterations, and the number of steps. The time is 2.5 - 0.75 = 1.75.
TEST_F(DiagLines, MinimaAndMaximaOverTheGroup) {
  outputSchedule.diagDue = 0;
  t = 0.;
  sample(0.5, 3, 0.2);
  sample(0.25, 6, 0.01);
  sample(1., 2, 0.05);
  outputSchedule.diagDue = 1;
  sample(0.75, 4, 0.1);
  std::string d = stream_text(diagFile);
  EXPECT_EQ(d, "    1.750000000   2.500e-01  1.000e+00   1.000e-02  2.000e-01    2    6      4\n");
}

// With an exclusion list the two change columns hold the largest cDiffMexcl (0.6) and the largest
// cDiffM (0.2) instead of a minimum and a maximum.
TEST_F(DiagLines, ExclusionListSlotsAreMaxima) {
  int ex[] = {0}, used[] = {0};
  changeState.Nexcl = 1;
  changeState.exclEq = ex;
  changeState.usedEq = used;
  // Has to follow the setting of Nexcl, because the choice made in SetUp was for an empty list.
  select_diag_sample();
  changeState.cEmax = 7.;
  outputSchedule.diagDue = 0;
  changeState.cDiffMexcl = 0.3;
  sample(1., 1, 0.2);
  changeState.cDiffMexcl = 0.6;
  sample(1., 1, 0.1);
  EXPECT_EQ(changeState.cAVmaxExOld, 7.);
  diag_flush();
  EXPECT_NE(stream_text(diagFile).find("6.000e-01  2.000e-01"), std::string::npos)
      << stream_text(diagFile);
}

// The comparison is signed, so -2 fills the column of the smallest step and -0.5 that of the
// largest, although -2 is the longest step.
TEST_F(DiagLines, BackwardRunSmallestStepIsMostNegative) {
  outputSchedule.diagDue = 0;
  t = 100.;
  sample(-0.5, 1, 0.1);
  sample(-2., 1, 0.1);
  sample(-1., 1, 0.1);
  diag_flush();
  EXPECT_NE(stream_text(diagFile).find("  -2.000e+00 -5.000e-01  "), std::string::npos)
      << stream_text(diagFile);
}

// No line is asked for through diagDue, yet the group is closed at 1000 steps and the count starts
// again at 0. The dots number 1000 / 8 = 125.
TEST_F(DiagLines, LineAfterThousandStepsAndDotsEveryEighth) {
  outputSchedule.diagDue = 0;
  monitor = 0;
  t = 0.;
  testing::internal::CaptureStderr();
  for (int i = 0; i < 1000; i++) sample(1., 1, 0.1);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, std::string(125, '.'));
  EXPECT_EQ(lines_in(stream_text(diagFile)), 1);
  EXPECT_NE(stream_text(diagFile).find("   1000\n"), std::string::npos);
  EXPECT_EQ(outputSchedule.diagSteps, 0);
}

}  // namespace
