// The start-up sequence as a user sees it on the standard error stream:
// the progress lines in their order, the banner and the monitor boxes.
#include <gtest/gtest.h>

#include "run_demo.h"

namespace {

const char kHead[] =
    "Starting DORVANTIC\n"
    " After DORVANTIC's check_PAR_format\n"
    "Reminder: ranges of termination codes available to a PDM author:\n"
    "\t- to use directly in exitTR(): 1 - 100 and 165 - 1000\n"
    "\t- when returning negative return code from update_Other(): 1001 - ∞\n"
    "... get_neqns_etc\n";

const char kBanner[] =
    "\n  .----------         p o w e r e d    b y        ----------.\n"
    "  | DORVANTIC V4.3 nonlinear parabolic diff equation solver |\n"
    "  '----------    ";

const char kMonitorBox[] =
    " ..............................................................\n"
    " | Verbosity level of this diagnostic output is controlled by |\n"
    " | the value of the input parameter 'monitor'.   Default:  0  |\n"
    " | All  available  values:     -1, 0, 1, 2, 3, 10, 20, and 30 |\n"
    " ^~^~^~^~^~^~^~^~^~^~^~^~^~^~^~^~^~^~^~^~^~^~^~^~^~^~^~^~^~^~^~\n";

// Checks that every piece occurs in text, each after the one before.
void expect_in_order(const std::string &text, const std::vector<std::string> &pieces) {
  size_t at = 0;
  for (const auto &p : pieces) {
    size_t found = text.find(p, at);
    ASSERT_NE(found, std::string::npos) << "missing or out of order: " << p << "\nin:\n" << text;
    at = found + p.size();
  }
}

RunResult run_with(const std::string &input) {
  RunSpec job;
  job.args = {"out", "in"};
  job.inputs["in"] = input;
  return run_demo(job);
}

TEST(Startup, ModelWithoutTitleOrUnitGetsTheStandIns) {
  RunSpec job;
  job.exe = testmodel_exe();
  job.args = {"-d"};
  RunResult r = run_demo(job);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err.substr(0, sizeof kHead - 1), kHead);
  expect_in_order(r.err, {std::string(kHead) + "\n                       Unnamed PDM" + kBanner});
}

TEST(Startup, SteadyRunShowsTheHookSequenceWithoutTheUsingBox) {
  RunResult r = run_with("steady 1\nend\n");
  EXPECT_EQ(r.err.substr(0, sizeof kHead - 1), kHead);
  expect_in_order(r.err, {kHead, "Demonstration No. 1", kBanner, kMonitorBox,
                          "... generate_grid\n", "... Initialize\n",
                          "... auxiliary_parameters_for_evalf\n",
                          "... initNL3BANDV (from startband)\n",
                          "... startband finished\n"});
  EXPECT_EQ(r.err.find("Using monitor"), std::string::npos);
  EXPECT_EQ(r.err.find("... read_profiles"), std::string::npos);
}

TEST(Startup, UsingBoxShowsMonitorAsRead) {
  // 20 is shown as read; the run then behaves as monitor 2 without a pause.
  RunResult r = run_with("monitor 20\ntEnd 1\ntOutInit 1\nend\n");
  expect_in_order(r.err, {kMonitorBox,
                          " ......................\n | Using monitor = 20 |\n"
                          " ^~^~^~^~^~^~^~^~^~^~^~\n",
                          "... generate_grid\n"});
}

}  // namespace
