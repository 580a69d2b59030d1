// Scheme 1 (BDF with local error control) end to end on demo1: iCorr at the
// reference times against the time-converged reference of the default run
// (accuracy about 1e-9), within a factor 10 of rtol; the .stat and .diag
// additions; the .par record repeating the run; a continuation from a
// profiles file and a transient from the steady state (steady = 2).
#include <gtest/gtest.h>

#include <csignal>
#include <cmath>
#include <cstdlib>
#include <string>
#include <tuple>

#include "journey_util.h"

namespace {

constexpr double kYear = 31556926.;  // demo1's year in seconds

struct RefPoint {
  double t;      // s
  double iCorr;  // microA/m^2
};
const RefPoint kRef[] = {{86400., 138.6036588},
                         {30 * 86400., 25.05697591},
                         {kYear, 7.156426201},
                         {10 * kYear, 2.236688004},
                         {100 * kYear, 0.1259850581}};
// Int_icorr at the end of the default run (tEnd 1.6e16 s), C/m^2, of the
// same reference.
constexpr double kRefIntIcorrEnd = 3561.369343;

// The last .tdep row of a scheme 1 run of the default model to tEnd (hit
// exactly), written with 15 digits.
std::vector<std::string> last_row(const RunResult &r, const std::string &root) {
  std::vector<TdepRow> rows = tdep_rows(r.file(root + ".tdep"));
  return rows.empty() ? std::vector<std::string>{} : rows.back().text;
}

// A scheme 1 run to tEnd (profiles from min(tEnd, one month) on), values
// written with `digits` digits.
std::string scheme1_input(const std::string &rtol, double tEnd, const std::string &more = "",
                          int digits = 15) {
  char buf[300];
  snprintf(buf, sizeof buf,
           "monitor -1\nscheme 1\nrtol %s\ntEnd %.17g\ntOutInit %.17g\nfrmt %%.%dg\n%send\n",
           rtol.c_str(), tEnd, tEnd < 2629800. ? tEnd : 2629800., digits, more.c_str());
  return buf;
}

class ReferenceErrors : public ::testing::TestWithParam<std::tuple<std::string, int>> {};

TEST_P(ReferenceErrors, IcorrWithinTenTimesRtol) {
  const std::string rtol = std::get<0>(GetParam());
  const RefPoint p = kRef[std::get<1>(GetParam())];
  RunSpec job;
  job.args = {"R", "in"};
  job.inputs["in"] = scheme1_input(rtol, p.t);
  RunResult r = run_demo(job);
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> row = last_row(r, "R");
  ASSERT_EQ(row.size(), 4u);
  EXPECT_NEAR(std::atof(row[0].c_str()), p.t / kYear, 1e-12 * p.t / kYear);
  const double err = std::fabs(std::atof(row[1].c_str()) / p.iCorr - 1.);
  EXPECT_LE(err, 10. * std::atof(rtol.c_str())) << "iCorr " << row[1] << " at t = " << p.t;
}

INSTANTIATE_TEST_SUITE_P(Scheme1, ReferenceErrors,
                         ::testing::Combine(::testing::Values(std::string("1e-3"),
                                                              std::string("1e-6")),
                                            ::testing::Range(0, 5)));

// The .stat record counts steps, failures and the steps of each order, the
// .diag lines end with the order range and the error estimate, and the
// .par record, fed back as input, repeats the run.
TEST(Scheme1Records, StatDiagAndParRecordRepeatTheRun) {
  RunSpec first;
  first.args = {"R", "in"};
  first.inputs["in"] = scheme1_input("1e-5", 3e6, "maxOrder 3\natol 1e-14\n");
  RunResult a = run_demo(first);
  ASSERT_EQ(a.status, 0) << a.err;
  const std::string stat = a.file("R.stat");
  size_t at = stat.find("Scheme 1 (BDF, rtol=1e-05, atol=1e-14, maxOrder=3): ");
  ASSERT_NE(at, std::string::npos) << stat;
  long steps = 0, fe = 0, fn = 0, o[5] = {};
  ASSERT_EQ(sscanf(stat.c_str() + at,
                   "Scheme 1 (BDF, rtol=1e-05, atol=1e-14, maxOrder=3): %ld steps, %ld "
                   "error-test failures, %ld Newton failures; steps of order 1 2 3 4 5: %ld "
                   "%ld %ld %ld %ld",
                   &steps, &fe, &fn, &o[0], &o[1], &o[2], &o[3], &o[4]),
            8);
  EXPECT_EQ(o[0] + o[1] + o[2], steps);
  EXPECT_EQ(o[3] + o[4], 0);  // maxOrder 3
  EXPECT_GT(o[2], 0);
  // The totals line gives the same number of steps.
  size_t tot = stat.find("Totals");
  ASSERT_NE(tot, std::string::npos);
  std::vector<std::string> f = fields(stat.substr(tot, stat.find('\n', tot) - tot));
  ASSERT_EQ(f.size(), 6u);
  EXPECT_EQ(std::atol(f[3].c_str()), steps);

  // Every .diag data line: ten fields of the theta scheme, then min and
  // max order (1..3) and an error estimate of at most 1.
  int dataLines = 0;
  for (const std::string &l : lines_of(a.file("R.diag"))) {
    if (l.empty() || l[0] == '#') continue;
    std::vector<std::string> d = fields(l);
    ASSERT_GE(d.size(), 11u) << l;
    const size_t n = d.back() == "#" ? d.size() - 1 : d.size();
    ASSERT_EQ(n, 11u) << l;
    const int kMin = std::atoi(d[8].c_str()), kMax = std::atoi(d[9].c_str());
    EXPECT_TRUE(kMin >= 1 && kMin <= kMax && kMax <= 3) << l;
    EXPECT_LE(std::atof(d[10].c_str()), 1.) << l;
    dataLines++;
  }
  EXPECT_GT(dataLines, 2);

  RunSpec again;
  again.args = {"R", "in"};
  again.inputs["in"] = a.file("R.par");
  RunResult b = run_demo(again);
  ASSERT_EQ(b.status, 0) << b.err;
  for (const char *n : {"R.1", "R.2", "R.tdep", "R.diag"})
    EXPECT_EQ(without_dates(b.file(n)), without_dates(a.file(n))) << n;
}

// SIGTERM during a scheme 1 run: it ends in order after the step under way
// (code 115), the .stat file with its totals and the scheme 1 line, the
// last profiles file with one block of the accepted level.
TEST(Scheme1Signal, EndsInOrderAfterTheStep) {
  RunSpec job;
  job.args = {"run", "in"};
  job.inputs["in"] = "monitor 10\nscheme 1\nrtol 1e-9\nend\n";
  AsyncRun run = run_demo_async(job);
  ASSERT_TRUE(wait_for_err(run, " <out 2>\n")) << run.err;
  kill(run.pid, SIGTERM);
  RunResult r = run_demo_wait(run);
  EXPECT_EQ(r.status, 115) << r.err;
  const std::string &stat = r.file("run.stat");
  EXPECT_NE(stat.find("Totals"), std::string::npos) << stat;
  EXPECT_NE(stat.find("Scheme 1 (BDF, rtol=1e-09"), std::string::npos) << stat;
  EXPECT_NE(stat.find("\n115: (15) "), std::string::npos) << stat;
  int last = 0;
  for (int n = 1; r.has("run." + std::to_string(n)); n++) last = n;
  ASSERT_GT(last, 2);
  const std::string &prof = r.file("run." + std::to_string(last));
  size_t first = prof.find("# Transient results for t = ");
  ASSERT_NE(first, std::string::npos);
  EXPECT_EQ(prof.find("# Transient results for t = ", first + 1), std::string::npos);
  // Every concentration of the block is a finite, non-negative number.
  int values = 0;
  for (const std::string &l : lines_of(prof)) {
    if (l.empty() || l[0] == '#') continue;
    for (const std::string &f : fields(l)) {
      const double v = std::atof(f.c_str());
      EXPECT_TRUE(std::isfinite(v) && v >= 0.) << l;
      values++;
    }
  }
  EXPECT_EQ(values, 121 * 7);
}

// nOutOTH > 0: every pr_Other instant is hit exactly (steps cut onto it),
// 4 per profile interval of 1e6 s, and the run ends on tEnd.
TEST(Scheme1Schedule, InstantsHitExactly) {
  RunSpec job;
  job.args = {"R", "in"};
  job.inputs["in"] = scheme1_input("1e-6", 3e6, "tOutInit 1e6\ntOutMulF 1\nnOutOTH 4\n");
  RunResult r = run_demo(job);
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<TdepRow> rows = tdep_rows(r.file("R.tdep"));
  // Early on every step writes a row (t < 500 tStepInit); from 1 s on only
  // the instants (a profile time twice: its rows at tMid and t coincide
  // with Tau = 0).
  std::vector<double> late;
  for (const TdepRow &row : rows)
    if (row.years * kYear > 1. && (late.empty() || row.years * kYear != late.back()))
      late.push_back(row.years * kYear);
  ASSERT_EQ(late.size(), 12u);
  for (size_t i = 0; i < late.size(); i++)
    EXPECT_NEAR(late[i], 2.5e5 * (i + 1), 1e-9 * late[i]) << i;
}

// demo1 declares output inside the steps: ten times the instants take the
// same steps, and iCorr at an instant inside a step agrees with a run that
// ends there (its last step hits it) within the tolerance.
TEST(Scheme1Schedule, InstantsDoNotCutTheSteps) {
  auto steps = [](const RunResult &r) {
    const std::string &st = r.file("R.stat");
    const size_t at = st.find("maxOrder=5): ");
    return at == std::string::npos ? -1L : std::atol(st.c_str() + at + 13);
  };
  RunSpec few, many, to;
  few.args = many.args = to.args = {"R", "in"};
  few.inputs["in"] = scheme1_input("1e-6", 3e6, "tOutInit 1e6\ntOutMulF 1\nnOutOTH 4\n");
  many.inputs["in"] = scheme1_input("1e-6", 3e6, "tOutInit 1e6\ntOutMulF 1\nnOutOTH 40\n");
  to.inputs["in"] = scheme1_input("1e-6", 1.175e6, "tOutInit 1.175e6\n");
  RunResult a = run_demo(few), b = run_demo(many), c = run_demo(to);
  ASSERT_EQ(a.status, 0) << a.err;
  ASSERT_EQ(b.status, 0) << b.err;
  ASSERT_EQ(c.status, 0) << c.err;
  EXPECT_GT(steps(a), 0);
  EXPECT_EQ(steps(b), steps(a));
  // The instant 1.175e6 s (the 47th) of the run with 40 per interval.
  const std::vector<std::string> end = last_row(c, "R");
  ASSERT_EQ(end.size(), 4u);
  bool found = false;
  for (const TdepRow &row : tdep_rows(b.file("R.tdep")))
    if (std::fabs(row.years * kYear - 1.175e6) < 1e-3) {
      found = true;
      EXPECT_NEAR(std::atof(row.text[1].c_str()) / std::atof(end[1].c_str()), 1., 1e-5);
      EXPECT_NEAR(std::atof(row.text[3].c_str()) / std::atof(end[3].c_str()), 1., 1e-5);
    }
  EXPECT_TRUE(found);
}

// Int_icorr is the quadrature scheme 1 integrates with its own steps and
// error test: at the end of the default run within 10 rtol of its
// reference also at rtol 1e-7 (the sum of iCorr per step it replaced
// stayed 1e-5 off there); and the loose rtol 1e-3 reaches the end too (its
// steps once stalled at 6.5e14 s on a few nodes' unconverged corrections).
class Scheme1Quadrature : public ::testing::TestWithParam<const char *> {};

TEST_P(Scheme1Quadrature, IntIcorrFollowsRtol) {
  RunSpec job;
  job.args = {"R", "in"};
  job.inputs["in"] =
      std::string("monitor -1\nscheme 1\nrtol ") + GetParam() + "\nfrmt %.15g\nend\n";
  RunResult r = run_demo(job);
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> row = last_row(r, "R");
  ASSERT_EQ(row.size(), 4u);
  EXPECT_NEAR(std::atof(row[0].c_str()), 1.6e16 / kYear, 1e-9 * 1.6e16 / kYear);
  EXPECT_NEAR(std::atof(row[3].c_str()) / kRefIntIcorrEnd, 1., 10. * std::atof(GetParam()))
      << row[3];
}

INSTANTIATE_TEST_SUITE_P(Scheme1, Scheme1Quadrature, ::testing::Values("1e-7", "1e-3"));

// A continuation from the profiles at 2e6 s ends at 4e6 s where a run
// straight through ends, within the tolerance (it starts at order 1 again).
TEST(Scheme1Restart, ContinuationAgreesWithTheRunStraightThrough) {
  // (10 digits: the profiles file is read back, in lines of at most 119.)
  const std::string grid = "interv1 15\ninterv2 9\n";
  RunSpec whole;
  whole.args = {"W", "in"};
  whole.inputs["in"] = scheme1_input("1e-6", 4e6, grid + "tOutMulF 1\nnOutOTH 2\n", 10);
  RunResult w = run_demo(whole);
  ASSERT_EQ(w.status, 0) << w.err;

  RunSpec part;
  part.args = {"A", "in"};
  part.inputs["in"] = scheme1_input("1e-6", 2e6, grid + "tOutInit 1e6\ntOutMulF 1\nnOutOTH 2\n", 10);
  RunResult a = run_demo(part);
  ASSERT_EQ(a.status, 0) << a.err;
  ASSERT_EQ(heading_time(a.file("A.2")), 2e6);
  RunResult b = run_demo(continuation(
      a, "A", "A.2", "B",
      scheme1_input("1e-6", 4e6, grid + "tOutInit 3e6\ntOutMulF 1\nnOutOTH 2\ninit_from_file A.2\n", 10)));
  ASSERT_EQ(b.status, 0) << b.err;
  std::vector<std::string> rw = last_row(w, "W"), rb = last_row(b, "B");
  ASSERT_EQ(rw.size(), 4u);
  ASSERT_EQ(rb.size(), 4u);
  EXPECT_EQ(rb[0], rw[0]);
  EXPECT_NEAR(std::atof(rb[1].c_str()) / std::atof(rw[1].c_str()), 1., 1e-5);
  EXPECT_NEAR(std::atof(rb[3].c_str()) / std::atof(rw[3].c_str()), 1., 1e-4);
}

// The first step picks itself: tStepInit only bounds it (0: no bound), and
// Int_icorr at the end of the default run (1.6e16 s) stays within 10 rtol
// of its reference whatever the bound. (An untested first step of 1e6 s
// made it 27 times too large.)
class FirstStepBound : public ::testing::TestWithParam<const char *> {};

TEST_P(FirstStepBound, LeavesTheAnswerWithinTheTolerance) {
  RunSpec job;
  job.args = {"R", "in"};
  job.inputs["in"] = std::string("monitor -1\nscheme 1\nrtol 1e-5\nfrmt %.15g\ntStepInit ") +
                     GetParam() + "\nend\n";
  RunResult r = run_demo(job);
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> row = last_row(r, "R");
  ASSERT_EQ(row.size(), 4u);
  EXPECT_NEAR(std::atof(row[3].c_str()) / kRefIntIcorrEnd, 1., 10. * 1e-5) << row[3];
}

INSTANTIATE_TEST_SUITE_P(Scheme1, FirstStepBound, ::testing::Values("1e-3", "1e4", "1e6", "0"));

// steady = 2: the transient that follows the steady state starts at order
// 1 from it, ends at tEnd, and its result converges with rtol (1e-5 and
// 1e-7 agree within 10 * 1e-5).
TEST(Scheme1Steady, TransientAfterTheSteadyStateConverges) {
  std::vector<std::string> last[2];
  const char *tol[2] = {"1e-5", "1e-7"};
  for (int i = 0; i < 2; i++) {
    RunSpec job;
    job.args = {"S", "in"};
    job.inputs["in"] = scheme1_input(tol[i], 1e9, "steady 2\ninterv1 15\ninterv2 9\nsepProf 0\n");
    RunResult r = run_demo(job);
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_NE(r.file("S").find("Steady state: iCorr = "), std::string::npos);
    EXPECT_NE(r.file("S.stat").find("Scheme 1 (BDF"), std::string::npos);
    last[i] = last_row(r, "S");
    ASSERT_EQ(last[i].size(), 4u);
  }
  EXPECT_EQ(last[0][0], last[1][0]);
  EXPECT_NEAR(std::atof(last[0][1].c_str()) / std::atof(last[1][1].c_str()), 1., 1e-4);
}

}  // namespace

namespace {

// The 'Required' conditions of the scheme 1 parameters at their edges; an
// illegal cDifMxP line stops each run after input with exactly the case's
// reports (none at a legal edge, and none for values scheme 0 does not use).
struct RequiredCase {
  const char *what, *input, *reports;
};

const RequiredCase kRequired[] = {
    {"SchemeTwo", "scheme 2\n", "  Required: scheme==0||scheme==1\n"},
    {"ZeroRtol", "scheme 1\nrtol 0\n", "  Required: rtol>0.\n"},
    {"NegativeAtol", "scheme 1\natol -1e-30\n", "  Required: atol>=0.\n"},
    {"ZeroAtolOrderOne", "scheme 1\natol 0\nmaxOrder 1\n", ""},
    {"OrderSix", "scheme 1\nmaxOrder 6\n", "  Required: maxOrder>=1&&maxOrder<=5\n"},
    {"OrderZero", "scheme 1\nmaxOrder 0\n", "  Required: maxOrder>=1&&maxOrder<=5\n"},
    {"UnusedInSchemeZero", "rtol 0\nmaxOrder 9\n", ""},
    {"ZeroFirstStep", "scheme 1\ntStepInit 0\n", ""},
    {"NegativeFirstStep", "scheme 1\ntStepInit -1e-3\n", "  Required: tStepInit>=0.\n"},
    {"ZeroFirstStepInSchemeZero", "tStepInit 0\n", "  Required: tStepInit>0.\n"},
};

class Scheme1Required : public testing::TestWithParam<RequiredCase> {};

TEST_P(Scheme1Required, Reports) {
  const RequiredCase &rc = GetParam();
  RunSpec job;
  job.args = {"run", "in"};
  job.inputs = {{"in", std::string("cDifMxP0 1,1\n") + rc.input}};
  RunResult r = run_demo(job);
  EXPECT_EQ(r.status, 254) << r.err;
  const std::string want = std::string("  Illegal input line \"cDifMxP0 1,1\" ignored.\n") +
                           rc.reports + "\n\nJob started on ";
  const std::string &stat = r.file("run.stat");
  EXPECT_EQ(stat.substr(0, want.size()), want) << stat;
}

INSTANTIATE_TEST_SUITE_P(Edges, Scheme1Required, testing::ValuesIn(kRequired),
                         [](const testing::TestParamInfo<RequiredCase> &i) { return i.param.what; });

}  // namespace
