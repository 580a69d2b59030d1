// Signals sent to a running demo1: an interrupting signal ends the run in
// order with 100 + the signal number and the signal's text; the alarm
// signal only rings the bell.
#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "run_demo.h"

namespace {

std::string num(int s) { return std::to_string(s); }

struct Interrupt {
  int s;
  const char *text;
};

class DialogueSignal : public ::testing::TestWithParam<Interrupt> {};

// The dialogue waits in a read of the standard input; the signal makes the
// read return, and the run ends at the reader's safe point.
TEST_P(DialogueSignal, EndsInOrder) {
  RunSpec job;
  job.args = {"run"};
  AsyncRun run = run_demo_async(job);
  ASSERT_TRUE(wait_reading_stdin(run)) << run.err;
  kill(run.pid, GetParam().s);
  RunResult r = run_demo_wait(run);
  const std::string code = num(100 + GetParam().s);
  const std::string text = "(" + num(GetParam().s) + ") " + GetParam().text;
  EXPECT_EQ(r.status, 100 + GetParam().s);
  EXPECT_FALSE(r.signaled);
  EXPECT_NE(r.err.find("\n " + code + ": " + text +
                       "\n!!! exitTR invoked; the following are called from exitTR:\n\n"),
            std::string::npos)
      << r.err;
  if (r.has("run.stat")) {
    const std::string &stat = r.file("run.stat");
    const std::string codeLine = "\n" + code + ": " + text + "\n";
    EXPECT_EQ(stat.rfind(codeLine), stat.size() - codeLine.size()) << stat;
  }
}

INSTANTIATE_TEST_SUITE_P(Signals, DialogueSignal,
                         testing::Values(Interrupt{SIGINT, "Interrupted by user (Ctrl+C)"},
                                         Interrupt{SIGTERM, "Killed from shell (SIGTERM)"},
                                         Interrupt{SIGHUP, "Hangup detected"}),
                         [](const testing::TestParamInfo<Interrupt> &i) {
                           return "Signal" + num(i.param.s);
                         });

TEST(DialogueAlarm, RingsAndTheDialogueGoesOn) {
  RunSpec job;
  job.args = {"run"};
  AsyncRun run = run_demo_async(job);
  ASSERT_TRUE(wait_reading_stdin(run)) << run.err;
  const size_t before = run.err.size();
  kill(run.pid, SIGALRM);
  ASSERT_TRUE(wait_for_err(run, "\a\a\n", before));
  ASSERT_TRUE(wait_reading_stdin(run)) << run.err;  // still in the dialogue
  const std::string more = "nIterM 1\nend\n";
  ASSERT_EQ(write(run.inFd, more.data(), more.size()), static_cast<ssize_t>(more.size()));
  RunResult r = run_demo_wait(run);
  EXPECT_EQ(r.status, 254);  // the line after the alarm was read and checked
  EXPECT_NE(r.file("run.stat").find("  Required: nIterM>2\n"), std::string::npos) << r.err;
}

}  // namespace
