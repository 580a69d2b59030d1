// A model that declares diagonal A and C blocks (diagonalAC = 1) but writes
// entries off their diagonals is told so in the first Newton iteration of
// the phase, naming node, equation and entry: in both schemes, the steady
// phase, and the transient phase after a steady one that kept to the
// declaration. Off-diagonal entries written as zeros are legal.
#include <gtest/gtest.h>

#include <ostream>
#include <regex>
#include <string>

#include "run_demo.h"

namespace {

struct Case {
  const char *name;
  const char *input;  // before "end"
  int code;           // termination code
  const char *text;   // its message
  bool transient;     // the .stat has the totals of a transient phase
};

// Node 1's A is the first block the sweep uses that the model fills (the
// held boundary node 0 writes B alone); its entry (0,1) is theta * D/h^2 *
// cross = (1 - Tau) * 4: Tau 0.5 in the theta scheme, 0 in scheme 1 and
// in the steady phase.
constexpr const char *kTold2 =
    "Node 1, equation 0: evalf wrote A[0][1] = 2 (by unknown 1 of node 0) off the diagonal, "
    "but the model declares diagonalAC = 1; set diagonalAC = 0 for full A and C blocks";
constexpr const char *kTold4 =
    "Node 1, equation 0: evalf wrote A[0][1] = 4 (by unknown 1 of node 0) off the diagonal, "
    "but the model declares diagonalAC = 1; set diagonalAC = 0 for full A and C blocks";

const Case kCases[] = {
    {"theta", "cross 0.1\n", -12, kTold2, true},
    {"bdf", "scheme 1\ncross 0.1\n", -12, kTold4, true},
    {"steady", "steady 1\ncross 0.1\n", -12, kTold4, false},
    {"transientAfterSteady", "steady 2\ncross 0.1\ncrossSteps 1\n", -12, kTold2, true},
    {"thetaZeros", "cross 0\n", 0, "Completed successfully", true},
    {"bdfZeros", "scheme 1\ncross 0\n", 0, "Completed successfully", true},
    {"steadyZeros", "steady 1\ncross 0\n", 0, "Steady-state run completed successfully", false},
    {"steadyKeepsIt", "steady 1\ncross 0.1\ncrossSteps 1\n", 0,
     "Steady-state run completed successfully", false},
};

void PrintTo(const Case &k, std::ostream *os) { *os << k.name; }

class DiagonalDeclaration : public testing::TestWithParam<Case> {};

TEST_P(DiagonalDeclaration, BrokenDeclarationEndsTheFirstIteration) {
  const Case &k = GetParam();
  RunSpec job;
  job.exe = crosschain_exe();
  job.args = {"R", "in"};
  job.inputs["in"] = std::string("monitor -1\n") + k.input + "end\n";
  RunResult r = run_demo(job);
  EXPECT_EQ(r.status, k.code & 255) << r.err;
  const std::string line = std::to_string(k.code) + ": " + k.text + "\n";
  EXPECT_NE(r.err.find(" " + line), std::string::npos) << r.err;
  EXPECT_NE(r.file("R.stat").find("\n" + line), std::string::npos) << r.file("R.stat");
  if (k.code == 0) return;
  // Ended in the phase's first iteration: no transient step, runband call
  // or iteration was completed, and in the steady phase no iteration line.
  if (k.transient)
    EXPECT_TRUE(std::regex_search(r.file("R.stat"), std::regex("Totals +[0-9.]+ +[0-9.]+ +0 +0 +0\n")))
        << r.file("R.stat");
  else
    EXPECT_FALSE(std::regex_search(r.err, std::regex("\n +1: \\(")));
}

INSTANTIATE_TEST_SUITE_P(Runs, DiagonalDeclaration, testing::ValuesIn(kCases),
                         [](const auto &i) { return std::string(i.param.name); });

}  // namespace
