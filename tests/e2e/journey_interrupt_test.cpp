// Journeys: a run interrupted by a signal, then continued from its last
// profiles file (the one exitTR completed with the last accepted level):
// late in a long run, early while every step has its own output, and
// before the first step of a continued run.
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
  RunSpec again = continuation(a, "L", lastName, "M", in);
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

namespace {

// Early in a run the model asks for an output after every step (between
// profile times, so only the line for the step's middle is written). A run
// interrupted there ends with its .tdep file one line short of the level
// of its last profiles; the continued run adds the rest of that last step
// to Int_icorr and goes on. A transient run and the transient phase of a
// steady=2 run, with the two other interrupting signals.
struct EarlyStop {
  int s;
  int steady;
};

void PrintTo(const EarlyStop &k, std::ostream *os) {
  *os << "signal " << k.s << ", steady " << k.steady;
}

class JourneyEarlyInterrupt : public ::testing::TestWithParam<EarlyStop> {};

TEST_P(JourneyEarlyInterrupt, ContinuesFromTheLastProfiles) {
  // tStepInit 1e4 s: an output after every step up to 5e6 s, beyond tEnd;
  // steps growing by 0.02 % (thousands of steps, far more stderr than a
  // pipe holds) keep the run going, blocked on its stderr, until the signal.
  RunSpec first;
  first.args = {"E", "in"};
  first.inputs["in"] = "steady " + std::to_string(GetParam().steady) +
                       "\nmonitor 10\ntStepInit 1e4\nmaxScale 1.0002\ntEnd 4e6\ntOutInit 4e6\n" +
                       kGrid + "end\n";
  AsyncRun run = run_demo_async(first);
  ASSERT_TRUE(wait_for_err(run, " <outOTH>\n")) << run.err;
  kill(run.pid, GetParam().s);
  RunResult a = run_demo_wait(run);
  ASSERT_EQ(a.status, 100 + GetParam().s) << a.err;
  int last = last_profiles_file(a, "E");
  ASSERT_EQ(last, GetParam().steady == 2 ? 2 : 1) << a.err;
  const std::string lastName = "E." + std::to_string(last);
  const double tA = heading_time(a.file(lastName));
  ASSERT_LT(tA, 4e6);
  std::vector<TdepRow> rowsA = tdep_rows(a.file("E.tdep"));
  ASSERT_GE(rowsA.size(), 2u);
  const TdepRow &lastA = rowsA.back();
  ASSERT_LT(lastA.years * kYear, tA * (1 - 1e-9));  // no line for tA itself

  char in[300];
  snprintf(in, sizeof in,
           "steady 0\nmonitor -1\ntEnd %.17g\ntOutInit %.17g\ninit_from_file %s\n%send\n",
           2 * tA, 2 * tA, lastName.c_str(), kGrid);
  RunSpec again = continuation(a, "E", lastName, "F", in);
  RunResult b = run_demo(again);
  ASSERT_EQ(b.status, 0) << b.err;
  EXPECT_NEAR(heading_time(b.file("F.1")), 2 * tA, 1e-9 * tA);

  // The start row: tA, iCorr of the profiles read, and Int_icorr of the
  // last row plus the trapezoid from its time to tA.
  std::vector<TdepRow> rowsB = tdep_rows(b.file("F.tdep"));
  ASSERT_GE(rowsB.size(), 2u) << b.file("F.tdep");
  EXPECT_NEAR(rowsB[0].years * kYear, tA, 1e-7 * tA);
  const double i0 = std::stod(lastA.text[1]), i1 = std::stod(rowsB[0].text[1]);
  const double int0 = std::stod(lastA.text[3]);
  const double expected = int0 + 0.5 * (i0 + i1) * 1e-6 * (tA - lastA.years * kYear);
  EXPECT_GT(expected, int0);
  EXPECT_NEAR(std::stod(rowsB[0].text[3]), expected, 1e-7 * expected) << b.file("F.tdep");
  for (size_t i = 1; i < rowsB.size(); ++i)
    EXPECT_GE(std::stod(rowsB[i].text[3]), std::stod(rowsB[i - 1].text[3])) << "row " << i;
}

INSTANTIATE_TEST_SUITE_P(Signals, JourneyEarlyInterrupt,
                         testing::Values(EarlyStop{SIGTERM, 0}, EarlyStop{SIGHUP, 2}),
                         [](const testing::TestParamInfo<EarlyStop> &i) {
                           return "Signal" + std::to_string(i.param.s) + "Steady" +
                                  std::to_string(i.param.steady);
                         });

}  // namespace

namespace {

// A continued run interrupted before its first step was accepted (here in
// the start-up pause of monitor 1) writes the profiles it started from,
// and with their time: continued from that file, a run starts at that
// time again, with the Int_icorr of the first run.
TEST(JourneyInterrupt, InterruptedBeforeTheFirstStepKeepsTheTime) {
  RunResult a = short_run("A", 2e6, kGrid);
  ASSERT_EQ(a.status, 0) << a.err;
  ASSERT_EQ(heading_time(a.file("A.2")), 2e6);

  RunSpec second = continuation(a, "A", "A.2", "B",
                                std::string("steady 0\nmonitor 1\ntEnd 5e6\ntOutInit 3e6\n"
                                            "init_from_file A.2\n") +
                                    kGrid + "end\n");
  AsyncRun run = run_demo_async(second);
  ASSERT_TRUE(wait_for_err(run, "Brief explanation")) << run.err;
  kill(run.pid, SIGINT);
  RunResult b = run_demo_wait(run);
  ASSERT_EQ(b.status, 102) << b.err;
  EXPECT_EQ(b.err.find("... init_tStep_for_evalf"), std::string::npos) << b.err;
  EXPECT_EQ(heading_time(b.file("B.1")), 2e6) << b.file("B.1");
  EXPECT_EQ(data_lines(b.file("B.1")), data_lines(a.file("A.2")));
  EXPECT_FALSE(b.has("B.2"));

  RunSpec third = continuation(b, "B", "B.1", "C",
                               std::string("steady 0\nmonitor -1\ntEnd 5e6\ntOutInit 3e6\n"
                                           "init_from_file B.1\n") +
                                   kGrid + "end\n");
  RunResult c = run_demo(third);
  ASSERT_EQ(c.status, 0) << c.err;
  EXPECT_EQ(heading_time(c.file("C.1")), 3e6);
  std::vector<TdepRow> rowsA = tdep_rows(a.file("A.tdep")), rowsC = tdep_rows(c.file("C.tdep"));
  ASSERT_FALSE(rowsA.empty());
  ASSERT_FALSE(rowsC.empty());
  EXPECT_NEAR(rowsC[0].years * kYear, 2e6, 1e-6 * 2e6);
  EXPECT_EQ(rowsC[0].text[3], rowsA.back().text[3]);
}

}  // namespace
