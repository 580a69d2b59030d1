// The steady state of demo1 is the converged one, whatever the seed of the
// randomised retries and whichever way it is reached: 100 default runs
// against an independent converged steady state, the continuation alone
// (every attempt made to fail by a residual threshold no solve reaches),
// other parameter sets, and the hand-over of steady = 2.
#include <cmath>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "run_demo.h"

namespace {

// The converged steady state of the default model, computed independently
// (iCorr in microA/m^2, ECorr in V).
constexpr double kICorr = 8.17806872206e-14, kECorr = -0.730917251131;

// Profiles agree to 1e-9 relative wherever a value exceeds 1e-30 mol/dm^3:
// the printed 8 digits hold 1e-8, a resolved state repeats them exactly
// or within one unit of the last digit.
constexpr double kProfileTol = 1e-9, kProfileFloor = 1e-30;

struct Steady {
  int status = -1;
  double iCorr = NAN, eCorr = NAN;
  std::vector<std::vector<double>> rows;  // x and the six columns
  std::string diag, err;
};

Steady parse(const RunResult &r, const std::string &file) {
  Steady s;
  s.status = r.status;
  s.diag = r.file(file + ".diag");
  s.err = r.err;
  for (const std::string &l : lines_of(r.file(file))) {
    if (sscanf(l.c_str(), "#Steady state: iCorr = %lf microA/m^2, ECorr = %lf", &s.iCorr,
               &s.eCorr) == 2)
      continue;
    if (l.empty() || l[0] == '#') continue;
    std::vector<double> v(7);
    if (sscanf(l.c_str(), "%lf %lf %lf %lf %lf %lf %lf", &v[0], &v[1], &v[2], &v[3], &v[4],
               &v[5], &v[6]) == 7)
      s.rows.push_back(v);
  }
  return s;
}

Steady steady_run(const std::string &input) {
  RunSpec job;
  job.args = {"OUT", "in"};
  job.inputs["in"] = "steady 1\n" + input + "end\n";
  return parse(run_demo(job), "OUT");
}

// Number of values that differ by more than the tolerance.
int profile_mismatches(const Steady &a, const Steady &b, std::string *first) {
  if (a.rows.size() != b.rows.size()) return 1000000;
  int bad = 0;
  for (size_t j = 0; j < a.rows.size(); j++)
    for (size_t k = 1; k < 7; k++) {
      const double u = a.rows[j][k], v = b.rows[j][k];
      if (std::fabs(u) <= kProfileFloor && std::fabs(v) <= kProfileFloor) continue;
      if (std::fabs(u - v) > kProfileTol * std::fmax(std::fabs(u), std::fabs(v))) {
        if (bad++ == 0 && first != nullptr)
          *first = "node " + std::to_string(j) + " column " + std::to_string(k) + ": " +
                   std::to_string(u) + " vs " + std::to_string(v);
      }
    }
  return bad;
}

void expect_converged(const Steady &s, double iCorr, double eCorr, const std::string &what) {
  EXPECT_EQ(s.status, 0) << what << "\n" << s.err.substr(s.err.size() > 3000 ? s.err.size() - 3000 : 0);
  EXPECT_NEAR(s.eCorr, eCorr, 1e-9) << what;
  EXPECT_NEAR(s.iCorr, iCorr, 1e-6 * iCorr) << what;
  EXPECT_NE(s.diag.find("#Steady state reached by "), std::string::npos) << what << s.diag;
  EXPECT_NE(s.diag.find("(resolved: at most "), std::string::npos) << what << s.diag;
}

// 100 default runs, each with its own seed, in parallel processes.
TEST(SteadyConverged, HundredSeedsGiveTheConvergedState) {
  constexpr int kRuns = 100, kThreads = 6;
  std::vector<Steady> runs(kRuns);
  fresh_dir();  // the folder root exists before the threads share it
  std::vector<std::thread> pool;
  for (int t = 0; t < kThreads; t++)
    pool.emplace_back([&runs, t] {
      for (int i = t; i < kRuns; i += kThreads)
        runs[i] = steady_run("seed " + std::to_string(i + 1) + "\n");
    });
  for (std::thread &th : pool) th.join();
  int retries = 0;
  for (int i = 0; i < kRuns; i++) {
    const std::string what = "seed " + std::to_string(i + 1);
    expect_converged(runs[i], kICorr, kECorr, what);
    std::string first;
    EXPECT_EQ(profile_mismatches(runs[i], runs[0], &first), 0) << what << ": " << first;
    retries += runs[i].diag.find("reached by a randomised retry") != std::string::npos;
  }
  // The seeds matter: most runs get there through a randomised retry (the
  // first solve from the initial profiles stalls).
  EXPECT_GT(retries, kRuns / 2);
}

struct SetCase {
  const char *what;
  const char *input;
};

const SetCase kSets[] = {
    {"Defaults", ""},
    {"ThinSecondMedium", "L2 5\n"},
    {"FinerFirstMedium", "interv1 20\n"},
    {"CoarserSecondMedium", "interv2 15\n"},
    {"AllThree", "L2 5\ninterv1 20\ninterv2 15\n"},
};

class SteadySets : public testing::TestWithParam<SetCase> {};

// Two seeds and the continuation alone (a residual threshold no attempt
// reaches) give one state: three solves, two methods.
TEST_P(SteadySets, EveryWayGivesOneState) {
  const SetCase &k = GetParam();
  Steady a = steady_run(std::string(k.input) + "seed 11\n");
  Steady b = steady_run(std::string(k.input) + "seed 12\n");
  Steady cont = steady_run(std::string(k.input) + "TOL 1e-30\n");
  ASSERT_EQ(a.status, 0) << a.err;
  if (std::string(k.input).empty()) expect_converged(a, kICorr, kECorr, "seed 11");
  expect_converged(b, a.iCorr, a.eCorr, "seed 12");
  expect_converged(cont, a.iCorr, a.eCorr, "continuation");
  EXPECT_NE(cont.diag.find("#Steady state reached by pseudo-transient continuation from the "
                           "initial estimate after 10 attempt(s): "),
            std::string::npos)
      << cont.diag;
  EXPECT_NE(cont.err.find(" This was attempt # 10: No or bad NR convergence"), std::string::npos);
  EXPECT_EQ(cont.err.find(" This was attempt # 11:"), std::string::npos);
  std::string first;
  EXPECT_EQ(profile_mismatches(a, b, &first), 0) << first;
  EXPECT_EQ(profile_mismatches(a, cont, &first), 0) << first;
}
INSTANTIATE_TEST_SUITE_P(Sets, SteadySets, testing::ValuesIn(kSets),
                         [](const auto &paramInfo) { return paramInfo.param.what; });

// steady = 2 writes the converged state into root.1 and starts its
// transient phase from it: the first .tdep line (t = 0) has its current.
TEST(SteadyConverged, SteadyTwoStartsFromTheConvergedState) {
  RunSpec job;
  job.args = {"OUT", "in"};
  job.inputs["in"] = "steady 2\nmonitor -1\ntEnd 1e6\ntOutInit 1e6\nseed 5\nend\n";
  RunResult r = run_demo(job);
  ASSERT_EQ(r.status, 0) << r.err;
  Steady s = parse(r, "OUT.1");
  s.diag = r.file("OUT.diag");
  expect_converged(s, kICorr, kECorr, "steady 2");
  Steady one = steady_run("seed 5\n");
  std::string first;
  EXPECT_EQ(profile_mismatches(s, one, &first), 0) << first;
  double years = NAN, iCorr = NAN;
  bool found = false;
  for (const std::string &l : lines_of(r.file("OUT.tdep"))) {
    const char *p = l.c_str();
    while (*p == '#') p++;
    if (sscanf(p, "%lf %lf", &years, &iCorr) == 2) {
      found = true;
      break;
    }
  }
  ASSERT_TRUE(found) << r.file("OUT.tdep");
  EXPECT_EQ(years, 0.);
  EXPECT_NEAR(iCorr, kICorr, 1e-6 * kICorr);
}

}  // namespace
