// restart_fixture: a five-node demo1 (interv1 = interv2 = 2) with its
// initial profiles, handmade profiles files in a fresh folder, and the
// process-wide parameters that read_profiles reads or moves, saved in
// SetUp and restored in TearDown. Shared by the restart_*_test files.
#ifndef DORVANTIC_RESTART_FIXTURE_H
#define DORVANTIC_RESTART_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "InOut.h"
#include "demo1_fixture.h"
#include "demo1_model.h"
#include "demo1_output.h"
#include "run_demo.h"

// The value of column k (pr_profiles' order) at node j, in mol/dm^3.
inline double restart_value(int j, int k) { return (j + 1) * 1e-4 + (k + 1) * 1e-7; }

// One data line as pr_profiles writes it (" %.10f" x, then " %.8g" six times).
inline std::string restart_data_line(int j, double xj) {
  char buf[200];
  int n = snprintf(buf, sizeof buf, " %.10f", xj);
  for (int k = 0; k < 6; ++k) n += snprintf(buf + n, sizeof buf - n, " %.8g", restart_value(j, k));
  return std::string(buf) + "\n";
}

// The comment lines pr_profiles writes before the data of a transient output.
inline std::string restart_transient_head(double tSec) {
  char buf[640];
  snprintf(buf, sizeof buf,
           "#\n# File: OLD.3     Created: Fri Dec 18 12:00:00 2026 UTC\n"
           "# Parameter values are in file: OLD.par\n#\n"
           "# Transient results for t = %.10e sec = %e years\n"
           "# Last tStep = 1.000000e+01 sec = 3.1688087814e-07 years\n"
           "# Max. # of NR iterations done since the previous profile printout = 3\n"
           "#\t\t All concentrations in mol/dm^3\n"
           "#  x (m)      [O_2]      [Cu(I)_s]  [Cu(I)_p]  [Cu(II)_s] [Cu(II)_p] Cu(II)_surf\n",
           tSec, tSec / 31556926.);
  return buf;
}

inline std::string restart_steady_head() {
  return "#\n# File: OLD     Created: Fri Dec 18 12:00:00 2026 UTC\n"
         "# Parameter values are in file: OLD.par\n#\n"
         "#\t\tSteady State results\n#\n# No. of iterations done = 4\n"
         "#\t\t All concentrations in mol/dm^3\n"
         "#  x (m)      [O_2]      [Cu(I)_s]  [Cu(I)_p]  [Cu(II)_s] [Cu(II)_p] Cu(II)_surf\n";
}

class RestartTest : public Demo1Test {
 protected:
  static constexpr int kNodes = 5;

  void SetUp() override {
    Demo1Test::SetUp();
    saved_ = Saved{tEnd, tOutInit, t, tStepInit, strict, cDifMxMode, cDifMxInit, cDifMxEnd,
                   runFrame, allowedChange.cDifMxSlope, allowedChange.cDifMxCoef, statFile, tdepRestart};
    steady = 0;
    tStart = 0.;
    tEnd = 1e6;
    tOutInit = 1e5;
    strict = -1;
    tdepRestart = 0;
    statFile = nullptr;
    interv1 = 2;
    interv2 = 2;
    dir_ = fresh_dir();
    use_arrays(false);
  }

  void TearDown() override {
    tEnd = saved_.tEnd;
    tOutInit = saved_.tOutInit;
    t = saved_.t;
    tStepInit = saved_.tStepInit;
    strict = saved_.strict;
    cDifMxMode = saved_.cDifMxMode;
    cDifMxInit = saved_.cDifMxInit;
    cDifMxEnd = saved_.cDifMxEnd;
    runFrame = saved_.frame;
    allowedChange.cDifMxSlope = saved_.cDifMxSlope;
    allowedChange.cDifMxCoef = saved_.cDifMxCoef;
    statFile = saved_.statFile;
    tdepRestart = saved_.tdepRestart;
    Demo1Test::TearDown();
  }

  // The model set up as the start-up sequence leaves it before
  // read_profiles; with `one` c_o is c (steady = 1).
  void use_arrays(bool one) {
    interv1 = 2;
    interv2 = 2;
    free_dvector(&x);
    build(one);
    ASSERT_EQ(nodes, kNodes);
  }

  std::string write(const std::string &name, const std::string &text) {
    std::string path = dir_ + "/" + name;
    FILE *fp = fopen(path.c_str(), "w");
    fputs(text.c_str(), fp);
    fclose(fp);
    return path;
  }

  // The data lines of nodes first .. last-1.
  static std::string data(int first = 0, int last = kNodes) {
    std::string s;
    for (int j = first; j < last; ++j) s += restart_data_line(j, x[j]);
    return s;
  }

  struct Saved {
    double tEnd, tOutInit, t, tStepInit;
    int strict, cDifMxMode;
    double cDifMxInit, cDifMxEnd;
    RunFrame frame;
    double cDifMxSlope, cDifMxCoef;
    FILE *statFile;
    int tdepRestart;
  } saved_;
  std::string dir_;
};

#endif
