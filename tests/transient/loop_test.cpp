// The whole transient phase with the test model and the real solver, run
// to its end in this process: the pr_Other instants of the schedule,
// forwards and backwards in time, and the .diag columns.

#include <cmath>
#include <cstdlib>
#include <regex>

#include "nl3bandv.h"
#include "run_demo.h"
#include "run_end.h"
#include "transient_fixture.h"

namespace {

struct PhaseRun {
  int status = -1;
  std::string err, diag;
};

// Runs the transient phase from tStart to tEnd (first profile output at
// tOutInit, 4 pr_Other instants per interval) to the end of the run;
// the control parameters and the run's records are reset afterwards.
PhaseRun run_phase(double start, double end, double outInit, int nOth) {
  PhaseRun r;
  std::string dir = fresh_dir();
  const EndOfRun ended = end_of([&] {
    steady = 0;
    monitor = -1;
    sepProf = -1;
    strict = -1;
    stepControl.strictOn = stepControl.strictOne = 0;
    tStart = start;
    tEnd = end;
    tOutInit = outInit;
    tOutMulF = 1.4;
    nOutOTH = nOth;
    tStepInit = 0.001;
    runFrame.direction = start < end ? 1. : -1.;
    runFrame.span = (end - start) * runFrame.direction;
    timeUnit = "sec?";
    neqns = 1;
    nodes = 5;
    nUnknowns = 5;
    c = dvector(10);
    c_o = c + 5;
    for (int i = 0; i < 10; i++) c[i] = 0.;
    diagFile = fopen((dir + "/diag").c_str(), "w");
    statFile = fopen((dir + "/stat").c_str(), "w");
    profFile = fopen("/dev/null", "w");
    initNL3BANDV(neqns, nodes, c);
    transient_phase();
  });
  r.status = ended.code;
  r.err = ended.err;
  r.diag = read_file(dir + "/diag");
  free_dvector(&c);
  c_o = nullptr;
  timeUnit = nullptr;
  restore_PAR_defaults(ctrlPar, ctrlParCount);
  reset_step_control();
  reset_output_times();
  reset_change_measure();
  reset_job_record();
  reset_solver();
  runCounts = RunCounts{};
  runFrame = RunFrame{};
  return r;
}

// The times that monitor -1 writes at every pr_Other instant.
std::vector<double> instants_of(const std::string &err) {
  std::vector<double> v;
  std::regex re("\n([-0-9.e+]+) sec\\? ");
  for (std::sregex_iterator it(err.begin(), err.end(), re), e; it != e; ++it)
    v.push_back(std::stod((*it)[1].str()));
  return v;
}

TEST(TransientLoop, InstantsOfTheSchedule) {
  PhaseRun r = run_phase(0., 36000., 1800., 4);
  ASSERT_EQ(r.status, 0) << r.err.substr(r.err.size() > 2000 ? r.err.size() - 2000 : 0);
  std::vector<double> got = instants_of(r.err);
  const double expected[] = {450., 900., 1350., 1800., 2430., 3060., 3690., 4320.};
  ASSERT_GE(got.size(), 8u);
  for (int k = 0; k < 8; k++) EXPECT_EQ(got[k], expected[k]) << k;
  EXPECT_EQ(got.back(), 36000.);
  for (size_t k = 1; k < got.size(); k++) EXPECT_GT(got[k], got[k - 1]);
  EXPECT_NE(r.err.find("Completed successfully"), std::string::npos);
}

TEST(TransientLoop, BackwardInTime) {
  PhaseRun r = run_phase(36000., 0., 34200., 4);
  ASSERT_EQ(r.status, 0);
  std::vector<double> got = instants_of(r.err);
  ASSERT_GE(got.size(), 5u);
  EXPECT_EQ(got[0], 35550.);
  EXPECT_EQ(got[3], 34200.);
  EXPECT_EQ(got[4], 33570.);
  EXPECT_EQ(got.back(), 0.);
  // Every .diag line: the smallest (most negative) step first.
  std::regex line("^ *[-0-9.e+]+  +(-[0-9.e+]+) +(-[0-9.e+]+)  ");
  int lines = 0;
  for (const std::string &l : lines_of(r.diag)) {
    std::smatch m;
    if (!std::regex_search(l, m, line)) continue;
    lines++;
    EXPECT_LE(std::stod(m[1].str()), std::stod(m[2].str())) << l;
  }
  EXPECT_GT(lines, 2);
}

TEST(TransientLoop, InexactInstantsAtTheFirstStepPastThem) {
  PhaseRun r = run_phase(0., 36000., 1800., -4);
  ASSERT_EQ(r.status, 0);
  std::vector<double> got = instants_of(r.err);
  ASSERT_GE(got.size(), 4u);
  EXPECT_GE(got[0], 450.);
  for (size_t k = 1; k < got.size(); k++) EXPECT_GT(got[k], got[k - 1]);
  // The run ends on tEnd, not one step beyond it.
  EXPECT_EQ(got.back(), 36000.);
}

}  // namespace
