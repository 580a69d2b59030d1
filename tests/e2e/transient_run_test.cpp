// Transient runs of demo1 end to end: the default demonstration run with
// its whole file family, strict = 1 with a piecewise cDifMxf, and the
// stderr output of monitor 10, 20 and 30 (no start-up pause).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <regex>
#include <sstream>
#include <string>

#include "run_demo.h"

namespace {

const double kYear = 31556926.;

std::string source_root() {
  std::string f = __FILE__;  // <root>/tests/e2e/this file
  for (int i = 0; i < 3; i++) f = f.substr(0, f.rfind('/'));
  return f;
}

std::vector<double> numbers(const std::string &line) {
  std::istringstream in(line);
  std::vector<double> v;
  std::string w;
  while (in >> w) v.push_back(strtod(w.c_str(), nullptr));
  return v;
}

bool is_comment(const std::string &l) { return !l.empty() && l[0] == '#'; }

RunResult run_input(const std::string &text) {
  RunSpec job;
  job.args = {"OUT", "run.in"};
  job.inputs = {{"run.in", text}};
  return run_demo(job);
}

TEST(TransientRun, DefaultDemonstrationRun) {
  std::string input = read_file(source_root() + "/examples/demo1.in");
  ASSERT_FALSE(input.empty());
  RunResult r = run_input(input);
  ASSERT_EQ(r.status, 0) << r.err.substr(r.err.size() > 3000 ? r.err.size() - 3000 : 0);
  EXPECT_NE(r.err.find("\n 0: Completed successfully\n"), std::string::npos);
  // The example's explanations stand after its end line: nothing is ignored.
  EXPECT_EQ(r.err.find("Unknown input parameter"), std::string::npos);

  // The file family: the record, .stat, .diag, .tdep and OUT.1 .. OUT.n.
  int nProf = 0;
  while (r.has("OUT." + std::to_string(nProf + 1))) nProf++;
  ASSERT_GT(nProf, 10);
  EXPECT_EQ(r.files.size(), static_cast<size_t>(nProf) + 4) << "unexpected files";
  for (const char *f : {"OUT.par", "OUT.stat", "OUT.diag", "OUT.tdep"}) EXPECT_TRUE(r.has(f)) << f;

  // One .stat line per profile output, naming its file, then the Totals.
  int statLines = 0;
  bool totals = false;
  for (const std::string &l : lines_of(r.file("OUT.stat"))) {
    if (std::regex_search(l, std::regex("^ *[0-9.e+]+  OUT\\.[0-9]+ "))) {
      statLines++;
      EXPECT_NE(l.find("OUT." + std::to_string(statLines) + " "), std::string::npos) << l;
    }
    if (l.find("Totals") != std::string::npos) totals = true;
  }
  EXPECT_EQ(statLines, nProf);
  EXPECT_TRUE(totals);

  // .tdep: Int_icorr never decreases, and the last line is at tEnd.
  std::vector<std::vector<double>> tdep;
  for (const std::string &l : lines_of(r.file("OUT.tdep")))
    if (!l.empty() && !is_comment(l)) tdep.push_back(numbers(l));
  ASSERT_GT(tdep.size(), 100u);
  for (size_t k = 1; k < tdep.size(); k++) {
    ASSERT_EQ(tdep[k].size(), 4u);
    EXPECT_GE(tdep[k][3], tdep[k - 1][3]) << "line " << k;
    EXPECT_GE(tdep[k][0], tdep[k - 1][0]) << "line " << k;
  }
  EXPECT_NEAR(tdep.back()[0], 1.6e16 / kYear, 1e-6 * 1.6e16 / kYear);

  // Every profile output time has its .tdep line (the t line after tMid).
  std::regex head("Transient results for t = ([0-9.e+-]+) sec");
  for (int k = 1; k <= nProf; k++) {
    std::smatch m;
    const std::string &prof = r.file("OUT." + std::to_string(k));
    ASSERT_TRUE(std::regex_search(prof, m, head)) << k;
    double years = strtod(m[1].str().c_str(), nullptr) / kYear;
    bool found = false;
    for (size_t j = 1; j < tdep.size() && !found; j++)
      found = std::fabs(tdep[j][0] - years) <= 1e-7 * years && tdep[j - 1][0] <= years;
    EXPECT_TRUE(found) << "profile " << k << " at " << years << " years";
  }
}

TEST(TransientRun, StrictWithPiecewiseAllowedChange) {
  // Allowed change 0.01 at tStepInit, 0.02 at 1e5 s, 0.05 at 1e7 s, 0.1 at tEnd.
  RunResult r = run_input(
      "strict = 1\nmonitor = 10\ntEnd = 1e9\ntOutInit = 1e6\n"
      "cDifMxMode = 4\ncDifMxInit = 0.01\ncDifMxP1 = 1e5,0.02\n"
      "cDifMxP2 = 1e7,0.05\ncDifMxEnd = 0.1\nend\n");
  ASSERT_EQ(r.status, 0) << r.err.substr(r.err.size() > 3000 ? r.err.size() - 3000 : 0);
  const double ts[] = {0.001, 1e5, 1e7, 1e9}, vs[] = {0.01, 0.02, 0.05, 0.1};
  auto allowed = [&](double tau) {
    int k = tau < ts[1] ? 0 : tau < ts[2] ? 1 : 2;
    return vs[k] + (vs[k + 1] - vs[k]) * (tau - ts[k]) / (ts[k + 1] - ts[k]);
  };
  // Step lines (monitor 1): t cDiffM tStep attempts allIter steps calls iters specific.
  std::regex step("^([0-9.e+-]+) ([0-9.e+-]+) ([0-9.e+-]+) +([0-9]+) +([0-9]+) [0-9]+ [0-9]+ [0-9]+  ");
  int steps = 0, retried = 0;
  const std::string &diag = r.file("OUT.diag");
  for (const std::string &l : lines_of(r.err)) {
    std::smatch m;
    if (!std::regex_search(l, m, step)) continue;
    steps++;
    double tNow = std::stod(m[1].str()), cdm = std::stod(m[2].str());
    if (std::stoi(m[4].str()) > 1) retried++;
    if (diag.find(std::string("#") + m[1].str().substr(0, 6)) != std::string::npos) continue;
    EXPECT_LE(cdm, allowed(tNow) * (1. + 1e-5)) << l;
  }
  EXPECT_GT(steps, 50);
  EXPECT_GT(retried, 0) << "strict = 1 never rejected a step";
}

struct MonitorCase {
  int monitor;
  std::vector<const char *> present;
};

class MonitorLevels : public ::testing::TestWithParam<MonitorCase> {};

TEST_P(MonitorLevels, ExplanationWithoutPauseAndStepLines) {
  const MonitorCase &k = GetParam();
  RunResult r = run_input("monitor = " + std::to_string(k.monitor) +
                          "\ntEnd = 100\ntOutInit = 50\nend\n");
  ASSERT_EQ(r.status, 0) << r.err.substr(r.err.size() > 2000 ? r.err.size() - 2000 : 0);
  EXPECT_NE(r.err.find(" | Using monitor = " + std::to_string(k.monitor) + " |"),
            std::string::npos);
  EXPECT_NE(r.err.find("<----- Brief explanation of the following stderr output produced by "
                       "DORVANTIC\n"),
            std::string::npos);
  EXPECT_EQ(r.err.find("Giving you time"), std::string::npos);
  EXPECT_NE(r.err.find("(cDiffM divided by tStep)\n ----->\n"), std::string::npos);
  for (const char *p : k.present) EXPECT_NE(r.err.find(p), std::string::npos) << p;
  EXPECT_NE(r.err.find(" <out 1>\n"), std::string::npos);
  EXPECT_NE(r.err.find(" <outOTH>\n"), std::string::npos);
}

const MonitorCase kMonitorCases[] = {
    {10, {"with time, cDiffM, tStep, # of attempts, # of all iterations,\n"}},
    {20, {"Then a line with current time, cDiffM, current tStep, new tStep Scale factor,\n",
          " 1: ("}},
    {30, {"<------------- Initialization of cAVmaxOld ------------->\n\n",
          "Then a line with cDiffM and where it occurs:",
          "\ncDiffM=", " in node "}},
};

INSTANTIATE_TEST_SUITE_P(Levels, MonitorLevels, ::testing::ValuesIn(kMonitorCases),
                         [](const auto &paramInfo) { return "monitor" + std::to_string(paramInfo.param.monitor); });

// Instants that are not hit exactly (nOutOTH < 0): the step cut onto tEnd
// can arrive before the last instant of its interval; the run still ends
// with pr_Other's two lines for that instant, the second one at tEnd. Also
// when that step is one after which the model asks for an output (the
// first 500 tStepInit of a run).
struct EndLineCase {
  const char *name;
  const char *input;
  double tEnd;
};

class InexactInstantsEnd : public ::testing::TestWithParam<EndLineCase> {};

TEST_P(InexactInstantsEnd, WithTheLineForTEnd) {
  RunResult r = run_input(GetParam().input);
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::vector<double>> tdep;
  for (const std::string &l : lines_of(r.file("OUT.tdep")))
    if (!l.empty() && !is_comment(l)) tdep.push_back(numbers(l));
  ASSERT_GT(tdep.size(), 2u);
  const double end = GetParam().tEnd / kYear;
  EXPECT_NEAR(tdep.back()[0], end, 1e-7 * end);
  EXPECT_LT(tdep[tdep.size() - 2][0], tdep.back()[0]);
}

const EndLineCase kEndLineCases[] = {
    {"Scheduled", "tEnd 1e7\ntOutInit 1e6\nnOutOTH -3\nend\n", 1e7},
    {"AskedByTheModel", "tEnd 0.3\ntOutInit 0.3\nnOutOTH -2\nmaxScale 3\ninterv1 10\ninterv2 6\nend\n", 0.3},
};
INSTANTIATE_TEST_SUITE_P(TransientRun, InexactInstantsEnd, ::testing::ValuesIn(kEndLineCases),
                         [](const auto &paramInfo) { return std::string(paramInfo.param.name); });

// Instants that are not hit exactly, with steps that grow fast: one step
// of a sequence aimed at an instant also passes the next one (here the
// profile time), or a whole interval. The run never steps back: the
// profile times increase, every step in .diag is positive, and each
// profile time has pr_Other's line for t itself. The run goes under a CPU
// limit of the shell, so that a run stepping back fails instead of hanging.
// A step cut at the last of the instants it passes, the end of the run, is
// cut at tEnd itself: one profile output there, not a second one after a
// step of rounding size.
struct PassedInstantsCase {
  const char *name;
  const char *input;  // before the grid lines and "end"
  double tEnd;
};

class PassedInstants : public ::testing::TestWithParam<PassedInstantsCase> {};

TEST_P(PassedInstants, NeverStepBack) {
  RunSpec job;
  job.exe = "/bin/sh";
  job.args = {"-c", std::string("ulimit -t 60; exec '") + demo1_path() + "' OUT run.in"};
  job.inputs = {{"run.in", std::string(GetParam().input) + "interv1 10\ninterv2 6\nend\n"}};
  RunResult r = run_demo(job);
  ASSERT_EQ(r.status, 0) << r.err.substr(r.err.size() > 2000 ? r.err.size() - 2000 : 0);

  std::vector<double> statTimes;
  for (const std::string &l : lines_of(r.file("OUT.stat")))
    if (std::regex_search(l, std::regex("^ *[0-9.e+]+  OUT\\.[0-9]+ ")))
      statTimes.push_back(strtod(l.c_str(), nullptr));
  ASSERT_GT(statTimes.size(), 3u);
  for (size_t k = 1; k < statTimes.size(); k++)
    EXPECT_GT(statTimes[k], statTimes[k - 1]) << ".stat line " << k + 1;
  EXPECT_DOUBLE_EQ(statTimes.back(), GetParam().tEnd);

  for (const std::string &l : lines_of(r.file("OUT.diag"))) {
    if (l.empty() || is_comment(l)) continue;
    std::vector<double> v = numbers(l);
    ASSERT_GE(v.size(), 3u) << l;
    EXPECT_GT(v[1], 0.) << l;
  }

  std::vector<std::vector<double>> tdep;
  for (const std::string &l : lines_of(r.file("OUT.tdep")))
    if (!l.empty() && !is_comment(l)) tdep.push_back(numbers(l));
  for (size_t k = 1; k < tdep.size(); k++) EXPECT_GE(tdep[k][0], tdep[k - 1][0]) << k;
  std::regex head("Transient results for t = ([0-9.e+-]+) sec");
  for (size_t k = 1; k <= statTimes.size(); k++) {
    std::smatch m;
    const std::string &prof = r.file("OUT." + std::to_string(k));
    ASSERT_TRUE(std::regex_search(prof, m, head)) << k;
    const double years = strtod(m[1].str().c_str(), nullptr) / kYear;
    bool found = false;
    for (size_t j = 1; j < tdep.size() && !found; j++)
      found = std::fabs(tdep[j][0] - years) <= 1e-7 * years && tdep[j - 1][0] <= years;
    EXPECT_TRUE(found) << "profile " << k << " at " << years << " years";
  }
}

const PassedInstantsCase kPassedInstantsCases[] = {
    // The step aimed at the 19th instant also passes the profile time.
    {"NextInstant", "tEnd 1e6\ntOutInit 1e5\nmaxScale 1.5\n", 1e6},
    // One instant per interval: a step passes a whole interval.
    {"WholeInterval", "tEnd 1e6\ntOutInit 1e5\nmaxScale 2\nnOutOTH -1\ntOutMulF 1\n", 1e6},
    // Every step passes the 99 instants before a profile time, the last
    // time tEnd, which the sums of the instant spacing miss by rounding.
    {"LastIsTEnd", "tEnd 0.01\ntOutInit 1e-4\nnOutOTH -100\ntOutMulF 1\nmaxScale 5\n", 0.01},
};
INSTANTIATE_TEST_SUITE_P(Inexact, PassedInstants, ::testing::ValuesIn(kPassedInstantsCases),
                         [](const auto &paramInfo) { return std::string(paramInfo.param.name); });

// strict = 1 with an allowed change rising from 1e-5 at tStepInit: the
// first step is cut far below tStepInit, where the extended line would be
// negative. The run goes on forward and completes.
struct RisingCase {
  const char *name;
  const char *input;
};

class RisingAllowedChange : public ::testing::TestWithParam<RisingCase> {};

TEST_P(RisingAllowedChange, StrictRunCompletes) {
  RunResult r = run_input(std::string("strict 1\ncDifMxInit 1e-5\ninterv1 10\ninterv2 6\n") +
                          GetParam().input + "end\n");
  ASSERT_EQ(r.status, 0) << r.err.substr(r.err.size() > 2000 ? r.err.size() - 2000 : 0);
  int lines = 0;
  for (const std::string &l : lines_of(r.file("OUT.diag"))) {
    if (l.empty() || is_comment(l)) continue;
    std::vector<double> v = numbers(l);
    ASSERT_GE(v.size(), 3u) << l;
    EXPECT_GT(v[1], 0.) << l;
    lines++;
  }
  EXPECT_GT(lines, 5);
}

const RisingCase kRisingCases[] = {
    {"Linear", "cDifMxMode 1\ncDifMxEnd 1\ntStepInit 20\ntEnd 1e6\ntOutInit 1e5\n"},
    // The first step is cut to the first instant, 5e-4, far below
    // tStepInit; an allowed change that vanished with it would cut the
    // steps down to nothing.
    {"Piecewise",
     "cDifMxMode 4\ncDifMxP1 0.38,0.1\ncDifMxP2 0.85,0.01\ncDifMxEnd 1\ntStepInit 0.1\n"
     "tEnd 1\ntOutInit 0.01\nnOutOTH 20\nTau 0\nmaxScale 2\nnIterM 10\n"},
    // ln-ln from 1e-5 at 0.1 s to 1 at 1 s: tau^5 below tStepInit.
    {"LogLog", "cDifMxMode 2\ncDifMxEnd 1\ntStepInit 0.1\ntEnd 1\ntOutInit 0.01\nnOutOTH 20\n"},
};
INSTANTIATE_TEST_SUITE_P(TransientRun, RisingAllowedChange, ::testing::ValuesIn(kRisingCases),
                         [](const auto &paramInfo) { return std::string(paramInfo.param.name); });

// The linear and log-log allowed changes run from tStepInit to tEnd: a
// tStepInit at or past tEnd is an input error, not a run that steps back.
TEST(TransientRun, StepInitPastTheEndOfAnAllowedChangeLine) {
  for (const char *mode : {"1", "2"}) {
    RunResult r = run_input(std::string("strict 0\ncDifMxMode ") + mode +
                            "\ntStepInit 2e6\ntEnd 1e6\ntOutInit 1e6\nend\n");
    EXPECT_EQ(r.status, 254) << mode;
    EXPECT_NE(r.file("OUT.stat").find("  tStart+tStepInit and tEnd are out of order.\n"),
              std::string::npos)
        << mode;
  }
}

TEST(TransientRun, MonitorMinusOneWritesTimes) {
  RunResult r = run_input("monitor = -1\ntEnd = 100\ntOutInit = 50\nnOutOTH = 2\nend\n");
  ASSERT_EQ(r.status, 0);
  EXPECT_NE(r.err.find("\n25 sec "), std::string::npos);
  EXPECT_NE(r.err.find("\n50 sec "), std::string::npos);
  EXPECT_NE(r.err.find("\n100 sec "), std::string::npos);
}

}  // namespace
