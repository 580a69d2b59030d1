// The run boundary: the end of a run returns its code to the innermost
// boundary; a body that does not end says so; other exceptions pass.
#include <gtest/gtest.h>

#include <stdexcept>

#include "runstate.h"

namespace {

TEST(RunBoundary, BodyWithoutEndReturnsNotEnded) {
  int calls = 0;
  EXPECT_EQ(run_protected([&] { ++calls; }), runNotEnded);
  EXPECT_EQ(calls, 1);
}

TEST(RunBoundary, EndReturnsToTheInnermostBoundary) {
  int inner = 0;
  bool after = false;
  const int outer = run_protected([&] {
    inner = run_protected([] { end_run(1007); });
    after = true;  // the inner end did not leave the outer body
  });
  EXPECT_EQ(inner, 1007);
  EXPECT_TRUE(after);
  EXPECT_EQ(outer, runNotEnded);
  EXPECT_EQ(run_protected([] { end_run(-8); }), -8);  // the full code, not its low byte
}

TEST(RunBoundary, OtherExceptionsPassAndLeaveNoBoundary) {
  EXPECT_THROW(run_protected([] { throw std::runtime_error("not an end"); }), std::runtime_error);
  // No boundary is left active: an end outside any run ends the process.
  EXPECT_EXIT(end_run(3), testing::ExitedWithCode(3), "");
}

}  // namespace
