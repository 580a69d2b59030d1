// Signals sent to a running transient demo1 run: an interrupting signal ends
// it in order after the step under way, with the profiles and the .tdep line
// of the last accepted level written once; the alarm leaves it going.
#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstdlib>
#include <string>

#include <unistd.h>

#include "run_demo.h"

namespace {

std::string num(int s) { return std::to_string(s); }

RunSpec transient_run() {
  RunSpec job;
  job.args = {"run", "in"};
  job.inputs = {{"in", "monitor 10\n"}};  // a line per step, no pause
  return job;
}

// The number after key in text (0 when key is missing).
double number_after(const std::string &text, const std::string &key) {
  size_t p = text.find(key);
  return p == std::string::npos ? 0. : strtod(text.c_str() + p + key.size(), nullptr);
}

size_t count_of(const std::string &text, const std::string &key) {
  size_t n = 0;
  for (size_t p = text.find(key); p != std::string::npos; p = text.find(key, p + 1)) n++;
  return n;
}

struct Interrupt {
  int s;
  const char *text;
};

class TransientSignal : public ::testing::TestWithParam<Interrupt> {};

TEST_P(TransientSignal, EndsInOrderWithTheLastAcceptedLevel) {
  AsyncRun run = run_demo_async(transient_run());
  // Two profile outputs are written; the run goes on (and soon waits for
  // the test to read its standard error).
  ASSERT_TRUE(wait_for_err(run, " <out 2>\n")) << run.err;
  kill(run.pid, GetParam().s);
  RunResult r = run_demo_wait(run);

  const std::string code = num(100 + GetParam().s);
  const std::string text = "(" + num(GetParam().s) + ") " + GetParam().text;
  EXPECT_EQ(r.status, 100 + GetParam().s);
  EXPECT_NE(r.err.find("\n " + code + ": " + text +
                       "\n!!! exitTR invoked; the following are called from exitTR:\n\n"),
            std::string::npos);

  const std::string &stat = r.file("run.stat");
  EXPECT_NE(stat.find("Totals"), std::string::npos) << stat;
  EXPECT_NE(stat.find("\n\n" + code + ": " + text + "\n"), std::string::npos) << stat;

  // The profiles file of the last .stat line holds one block, written by
  // exitTR, and no later file was opened.
  std::vector<std::string> lines = lines_of(stat);
  std::string last;
  for (const std::string &l : lines)
    if (l.find("  run.") != std::string::npos) last = l;
  ASSERT_FALSE(last.empty()) << stat;
  const double tStat = strtod(last.c_str(), nullptr);
  const std::string name = last.substr(last.find("run."), last.find(' ', last.find("run.")) - last.find("run."));
  const int n = atoi(name.c_str() + 4);
  EXPECT_GT(n, 2);
  EXPECT_FALSE(r.has("run." + num(n + 1)));
  const std::string &prof = r.file(name);
  EXPECT_EQ(count_of(prof, "# Transient results for t = "), 1u) << name;
  const double tProf = number_after(prof, "# Transient results for t = ");
  EXPECT_NEAR(tProf, tStat, 1e-5 * std::fabs(tStat));

  // The .tdep file ends with one line for that level (times in years).
  const double years = number_after(prof, " sec = ");
  std::vector<std::string> tdep = lines_of(r.file("run.tdep"));
  ASSERT_GT(tdep.size(), 2u);
  const double tLast = strtod(tdep.back().c_str(), nullptr);
  const double tBefore = strtod(tdep[tdep.size() - 2].c_str(), nullptr);
  EXPECT_NEAR(tLast, years, 1e-6 * std::fabs(years));
  EXPECT_LT(tBefore, tLast);
}

INSTANTIATE_TEST_SUITE_P(Signals, TransientSignal,
                         testing::Values(Interrupt{SIGINT, "Interrupted by user (Ctrl+C)"},
                                         Interrupt{SIGTERM, "Killed from shell (SIGTERM)"}),
                         [](const testing::TestParamInfo<Interrupt> &i) {
                           return "Signal" + num(i.param.s);
                         });

TEST(TransientAlarm, RingsAndTheRunCompletes) {
  AsyncRun run = run_demo_async(transient_run());
  ASSERT_TRUE(wait_for_err(run, " <out 2>\n")) << run.err;
  const size_t before = run.err.size();
  kill(run.pid, SIGALRM);
  RunResult r = run_demo_wait(run);
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.err.find("\a\a\n", before), std::string::npos);
  EXPECT_NE(r.file("run.stat").find("\n0: Completed successfully\n"), std::string::npos);
}

// A reader of the standard error that goes away (a pipe into a pager that
// was closed): the broken pipe ends the run in order, and exitTR's own
// writes to the broken stream do not cut the job record short.
TEST(TransientBrokenPipe, EndsInOrderWithTheJobRecord) {
  AsyncRun run = run_demo_async(transient_run());
  ASSERT_TRUE(wait_for_err(run, " <out 2>\n")) << run.err;
  close(run.errFd);
  run.errFd = -1;
  RunResult r = run_demo_wait(run);
  EXPECT_EQ(r.status, 100 + SIGPIPE);
  const std::string &stat = r.file("run.stat");
  EXPECT_NE(stat.find("Totals"), std::string::npos) << stat;
  EXPECT_NE(stat.find("\n" + num(100 + SIGPIPE) + ": (" + num(SIGPIPE) + ") "), std::string::npos)
      << stat;
}

}  // namespace
