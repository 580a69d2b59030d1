// Journey: a long run interrupted with SIGINT once it has written some
// profiles, then continued from its last profiles file (the one exitTR
// completed with the last accepted level) to a later tEnd.
#include <gtest/gtest.h>

#include <csignal>

#include "journey_util.h"

namespace {

const char *kGrid = "interv1 10\ninterv2 10\n";

TEST(JourneyInterrupt, InterruptedRunContinuesFromItsLastProfiles) {
  // The demonstration run of 500 million years, a line per step on stderr
  // (no pause): interrupted after its second profile output.
  RunSpec first;
  first.args = {"L", "in"};
  first.inputs["in"] = std::string("steady 0\nmonitor 10\n") + kGrid + "end\n";
  AsyncRun run = run_demo_async(first);
  ASSERT_TRUE(wait_for_err(run, " <out 2>\n")) << run.err;
  kill(run.pid, SIGINT);
  RunResult a = run_demo_wait(run);
  ASSERT_EQ(a.status, 102) << a.err;
  EXPECT_NE(a.file("L.stat").find("\n102: (2) Interrupted by user (Ctrl+C)\n"), std::string::npos);
  int last = last_profiles_file(a, "L");
  ASSERT_GE(last, 3) << a.err;
  std::string lastName = "L." + std::to_string(last);
  double tLast = heading_time(a.file(lastName));
  ASSERT_LT(tLast, 1.6e16);

  // Continue from there to twice that time, with profiles at 1.5 and 2
  // times it.
  char in[300];
  snprintf(in, sizeof in,
           "steady 0\nmonitor -1\ntEnd %.17g\ntOutInit %.17g\ntOutMulF 1\nnOutOTH 2\n"
           "echoInit 1\ninit_from_file %s\n%send\n",
           2 * tLast, 1.5 * tLast, lastName.c_str(), kGrid);
  RunSpec again;
  again.args = {"M", "in"};
  again.inputs["in"] = in;
  again.inputs[lastName] = a.file(lastName);
  again.inputs["L.tdep"] = a.file("L.tdep");
  RunResult b = run_demo(again);
  ASSERT_EQ(b.status, 0) << b.err << a.file("L.tdep");
  EXPECT_EQ(data_lines(b.file("M.0")), data_lines(a.file(lastName)));
  EXPECT_NEAR(heading_time(b.file("M.1")), 1.5 * tLast, 1e-9 * tLast);
  EXPECT_NEAR(heading_time(b.file("M.2")), 2 * tLast, 1e-9 * tLast);
  EXPECT_FALSE(b.has("M.3"));

  // Int_icorr continues from the interrupted run's last value.
  std::vector<TdepRow> rowsA = tdep_rows(a.file("L.tdep")), rowsB = tdep_rows(b.file("M.tdep"));
  ASSERT_FALSE(rowsA.empty());
  ASSERT_FALSE(rowsB.empty());
  EXPECT_NEAR(rowsB[0].years * kYear, tLast, 1e-6 * tLast);
  EXPECT_EQ(rowsB[0].text[3], rowsA.back().text[3]);
  EXPECT_GT(std::stod(rowsB.back().text[3]), std::stod(rowsB[0].text[3]));
}

}  // namespace
