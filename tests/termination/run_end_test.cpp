// The end of a whole test-model run through the time loop: the .stat file
// says "Terminated when trying to advance the solution" only when a step
// was under way (a failed attempt), not after an accepted step whose
// update_Other asked for the end.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "driver.h"
#include "entry.h"
#include "run_end.h"
#include "run_demo.h"
#include "runstate.h"

extern int testUpdateResult;
extern void (*testEvalf)(int j);

namespace {

// Evaluates nothing: every block B stays zero, so the inversion fails.
void singular_evalf(int) {}

struct RunEnd {
  const char *name;
  int code;
  const char *message;
  bool inversion;  // the model's blocks are singular; else update_Other ends
};

class RunEnds : public ::testing::TestWithParam<RunEnd> {};

// The whole run of the test model in dir, inside this process; returns
// the code dorvantic_main returned.
int run_in(const std::string &dir, const RunEnd &k) {
  FILE *in = fopen((dir + "/in").c_str(), "w");
  if (in == nullptr) return runNotEnded;
  fputs("monitor 10\ntEnd 1\ntOutInit 1\nend\n", in);
  fclose(in);
  if (k.inversion)
    testEvalf = singular_evalf;
  else
    testUpdateResult = -7;
  char cwd[4096];
  if (getcwd(cwd, sizeof cwd) == nullptr || chdir(dir.c_str()) != 0) return runNotEnded;
  char prog[] = "testmodel", root[] = "run", name[] = "in";
  char *argv[] = {prog, root, name, nullptr};
  int code = runNotEnded;
  end_of([&] { code = dorvantic_main(3, argv); });  // its stderr kept out of the test's
  testEvalf = nullptr;
  testUpdateResult = 0;
  if (chdir(cwd) != 0) return runNotEnded;
  return code;
}

TEST_P(RunEnds, TerminatedWhenTryingOnlyDuringAStep) {
  const RunEnd &k = GetParam();
  const std::string dir = fresh_dir();
  EXPECT_EQ(run_in(dir, k), k.code);
  const std::string stat = read_file(dir + "/run.stat");
  const std::string codeLine = "\n\n" + std::to_string(k.code) + ": " + k.message + "\n";
  ASSERT_NE(stat.find("Totals"), std::string::npos) << stat;
  const size_t p = stat.rfind(codeLine);
  ASSERT_NE(p, std::string::npos) << stat;
  const std::string after = stat.substr(p + codeLine.size());
  if (!k.inversion) {
    EXPECT_EQ(after, "") << stat;
    return;
  }
  // The time of the failed attempt, as the profiles file reports it.
  const std::string prof = read_file(dir + "/run.1");
  const std::string key = "attempts for t = ";
  const size_t q = prof.find(key);
  ASSERT_NE(q, std::string::npos) << prof;
  const std::string tText = prof.substr(q + key.size(), prof.find('\n', q) - q - key.size());
  EXPECT_EQ(after, "  Terminated when trying to advance the solution to t = " + tText + " sec?\n");
}

const RunEnd kRunEnds[] = {
    {"UpdateOtherAfterTheStep", 1007, "Termination requested from update_Other at this time",
     false},
    {"InversionFailsInTheAttempt", -8, "Inversion failed in runband/lufac", true},
};

INSTANTIATE_TEST_SUITE_P(Loop, RunEnds, testing::ValuesIn(kRunEnds),
                         [](const testing::TestParamInfo<RunEnd> &i) { return i.param.name; });

}  // namespace
