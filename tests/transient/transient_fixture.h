// A fixture for the transient-phase tests: a small solution (nodes x neqns
// values in c and c_o), the .diag and profiles streams on temporary files,
// and every process-wide value the tests touch saved in SetUp and put back
// in TearDown.
#ifndef TRANSIENT_FIXTURE_H
#define TRANSIENT_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "InOut.h"
#include "dorvantic.h"
#include "driver.h"
#include "nl3bandv.h"

// Gives the transient tests one base class that sets the program's process-wide variables to small
// known values and puts the old ones back. The test hooks declared first carry values into and out
// of the update and output routines. resize points c and c_o into a buffer owned by the fixture,
// and fill and set_strict change the state from there. A derived SetUp has to call the one here
// first, and a derived TearDown has to call this one last.
extern double testUpdateStep;
extern int testUpdateResult;
extern double testOtherT, testProfilesT;
extern int testOtherFlag, testProfilesN, testOtherCalls, testProfilesCalls;

// Reads what was written into a temporary stream so far.
inline std::string stream_text(FILE *f) {
  fflush(f);
  // The position is the length of the text only because the stream is left at its end, here as
  // after any write.
  long end = ftell(f);
  std::string s(static_cast<size_t>(end), '\0');
  rewind(f);
  size_t got = fread(&s[0], 1, s.size(), f);
  s.resize(got);
  // Later writes append again, and C requires a positioning call between reading and writing on
  // the same stream.
  fseek(f, 0, SEEK_END);
  return s;
}

// Counts newlines, so a last line without one is not included.
inline int lines_in(const std::string &s) {
  int n = 0;
  for (char ch : s) n += ch == '\n';
  return n;
}

class TransientFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    // The values are matched by position, so this list and the members of Saved must keep the same
    // order.
    saved_ = Saved{monitor, strict, nIterM, maxScale, tStepInit, tStart, tEnd,
                   NIG, nOutOTH, tOutInit, tOutMulF, cDifMxMode, cDifMxInit,
                   runFrame, stepControl.strictOn, stepControl.strictOne, neqns, nodes,
                   nUnknowns, c, c_o, diagFile, profFile, statFile, sepProf};
    monitor = -1;
    strict = -1;
    stepControl.strictOn = 0;
    stepControl.strictOne = 0;
    nIterM = 7;
    maxScale = 1.1;
    tStepInit = 0.001;
    NIG = 0.5;
    cDifMxMode = 0;
    cDifMxInit = 1.;
    runFrame.direction = 1.;
    resize(1, 5);
    diagFile = tmpfile();
    profFile = tmpfile();
    statFile = tmpfile();
    savedProfName_ = profName;
    profName = makestr(5);
    // The 6 covers the five characters and the terminating zero.
    snprintf(profName, 6, "OUT.1");
    sepProf = 0;
    changeState.Nexcl = 0;
    changeState.exclEq = changeState.usedEq = nullptr;
    solver.NRmonitor = 0;
    if (timeUnit == nullptr) timeUnit = "sec?";
    // Comes after the strict flags are set, because it preserves them.
    reset_counters();
  }
  void TearDown() override {
    // The streams are closed before the pointers are overwritten below; closing also deletes the
    // temporary files.
    fclose(diagFile);
    fclose(profFile);
    fclose(statFile);
    free_string(1, &profName);
    profName = savedProfName_;
    monitor = saved_.monitor;
    strict = saved_.strict;
    nIterM = saved_.nIterM;
    maxScale = saved_.maxScale;
    tStepInit = saved_.tStepInit;
    tStart = saved_.tStart;
    tEnd = saved_.tEnd;
    NIG = saved_.NIG;
    nOutOTH = saved_.nOutOTH;
    tOutInit = saved_.tOutInit;
    tOutMulF = saved_.tOutMulF;
    cDifMxMode = saved_.cDifMxMode;
    cDifMxInit = saved_.cDifMxInit;
    runFrame = saved_.frame;
    stepControl.strictOn = saved_.strictOn;
    stepControl.strictOne = saved_.strictOne;
    neqns = saved_.neqns;
    nodes = saved_.nodes;
    nUnknowns = saved_.nUnknowns;
    // c and c_o must not keep pointing into store_, which is destroyed with the fixture.
    c = saved_.c;
    c_o = saved_.c_o;
    diagFile = saved_.diagFile;
    profFile = saved_.profFile;
    statFile = saved_.statFile;
    sepProf = saved_.sepProf;
    changeState.Nexcl = 0;
    // A test may have pointed these at its own local arrays, which are gone by now.
    changeState.exclEq = changeState.usedEq = nullptr;
    solver.NRmonitor = 0;
    testUpdateStep = 0.;
    testUpdateResult = 0;
    reset_counters();
  }

  void resize(int eqs, int nds) {
    neqns = eqs;
    nodes = nds;
    nUnknowns = eqs * nds;
    // assign may move the buffer, so c and c_o are taken anew, and whoever was given the old c has
    // to be set up again. For resize(3, 40) the buffer holds 240 values, and c_o starts at 120.
    store_.assign(2 * static_cast<size_t>(nUnknowns), 0.);
    c = store_.data();
    c_o = store_.data() + nUnknowns;
  }
  void fill(double cv, double cov) {
    for (int i = 0; i < nUnknowns; i++) {
      c[i] = cv;
      c_o[i] = cov;
    }
  }
  void set_strict(int s) {
    strict = s;
    stepControl.strictOn = s != -1;
    stepControl.strictOne = s == 1;
  }
  // The framework's run records as a fresh run has them (the strict
  // flags and the exclusion list are the test's to set).
  static void reset_counters() {
    // The assignment of a fresh StepControl below would clear both flags.
    const int on = stepControl.strictOn, one = stepControl.strictOne;
    runCounts = RunCounts{};
    outputSchedule = OutputSchedule{};
    changeState = ChangeState{};
    stepControl = StepControl{};
    stepControl.strictOn = on;
    stepControl.strictOne = one;
    stepControl.othIndex = 1;
    t = tStep = lastTStep = 0.;
    allowedChange.cDifMxSeg = 0;
    changeMeasure = change_all;
    // The fresh OutputSchedule has lost its sampling routine, so it is chosen again, now for an
    // empty exclusion list.
    select_diag_sample();
  }

  std::vector<double> store_;
  char *savedProfName_ = nullptr;

 private:
  struct Saved {
    int monitor, strict, nIterM;
    double maxScale, tStepInit, tStart, tEnd, NIG;
    int nOutOTH;
    double tOutInit, tOutMulF;
    int cDifMxMode;
    double cDifMxInit;
    RunFrame frame;
    int strictOn, strictOne, neqns, nodes, nUnknowns;
    double *c, *c_o;
    FILE *diagFile, *profFile, *statFile;
    int sepProf;
  } saved_{};
};

#endif
