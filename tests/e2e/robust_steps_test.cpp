// Time steps at the limits, end to end: steps too short to advance t that
// grow back are allowed (the steps that stay stuck end with -7, tested with
// the transient phase itself);
// a step of exactly 1 s (where the medium-2 row of the sorbed copper lost
// its diagonal) has a regular block; the largest pr_Other counts end at tEnd
// or on an interrupting signal instead of counting past INT_MAX.
#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "run_demo.h"

namespace {

// At t = 1e20 s the doubles are 16384 s apart: the first steps of 1 s do
// not move t, but they grow back past that spacing within the steps
// allowed for it, and the run completes as before.
TEST(RobustSteps, StepsBelowTheSpacingOfTThatGrowBack) {
  RunSpec job;
  job.args = {"out", "in"};
  job.inputs = {{"in", "tStart 1e20\ntEnd 2e20\ntOutInit 1.5e20\ntStepInit 1\n"}};
  RunResult r = run_demo(job);
  EXPECT_EQ(r.status, 0) << r.err.substr(r.err.size() - 600);
  EXPECT_NE(r.file("out.stat").find("\n0: Completed successfully\n"), std::string::npos);
}

// The first step is too long for Newton's method at 0.999, 1 and 1.001 s
// alike; at 1 s it used to fail as a singular block (-8) instead.
TEST(RobustSteps, StepOfOneSecondHasARegularBlock) {
  RunSpec job;
  job.args = {"out", "in"};
  job.inputs = {{"in", "tStepInit 1\ntEnd 100\ntOutInit 50\nmonitor 10\n"}};
  RunResult r = run_demo(job);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err.find("no unique solution"), std::string::npos);
  EXPECT_EQ(r.err.find("inversion failed (-8)"), std::string::npos);
  EXPECT_NE(r.err.find("  ^- attempt #1: t=1.000000e+00, tStep=1, ConvCode=6.07"), std::string::npos)
      << r.err.substr(0, 4000);
}

class LargestCount : public testing::TestWithParam<const char *> {};

// Such a run is legal but takes billions of outputs: it must still end
// at once on SIGTERM.
TEST_P(LargestCount, EndsOnSignal) {
  RunSpec job;
  job.args = {"out", "in"};
  job.inputs = {{"in", std::string("nOutOTH ") + GetParam() + "\n"}};
  AsyncRun run = run_demo_async(job);
  ASSERT_TRUE(wait_for_err(run, "... pr_Other (out_Other)\n")) << run.err;
  kill(run.pid, SIGTERM);
  RunResult r = run_demo_wait(run);
  EXPECT_EQ(r.status, 100 + SIGTERM);
  EXPECT_NE(r.file("out.stat").find("\n115: (15) "), std::string::npos);
  EXPECT_EQ(r.err.find("runtime error"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Robust, LargestCount,
                         testing::Values("2147483647", "-2147483647", "-2147483648"),
                         [](const auto &i) { return std::string(i.param[0] == '-' ? "Negative" : "Positive") + std::to_string(i.index); });

}  // namespace
