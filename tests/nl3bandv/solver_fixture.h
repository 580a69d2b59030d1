// Shared fixture of the solver tests: the run state and control
// parameters the solver reads, reset around every test; bound tables made
// from vectors; a settable evalf of the test model; stderr capture.
#ifndef TESTS_NL3BANDV_SOLVER_FIXTURE_H
#define TESTS_NL3BANDV_SOLVER_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

#include "dorvantic.h"
#include "nl3bandv.h"

// Hooks of tests/testmodel (null: its default model).
extern void (*testSetBounds)(double ***lower, double ***upper, double *F, double *A,
                             double *B, double *C);
extern void (*testEvalf)(int j);

class SolverTest : public testing::Test {
 public:
  std::vector<double> cv;                 // the solution vector c
  std::vector<std::vector<double>> descs; // bound descriptions
  std::vector<double *> lowerTab, upperTab;
  std::vector<int> used;

  void SetUp() override { reset(); }
  void TearDown() override {
    freeNL3BANDV();
    reset();
  }
  static void reset() {
    testSetBounds = nullptr;
    testEvalf = nullptr;
    solver.lower_bounds = solver.upper_bounds = nullptr;
    solver.NRmonitor = 0;
    diagonalAC = 0;
    changeState.Nexcl = 0;
    changeState.usedEq = nullptr;
    TOL = 1.;
    TOLC = 10.;
    stepControl.timeStepping = 0;
    lastSolve.NRiter = 0;
    listFile = nullptr;
    c = nullptr;
    lastSolve.fresidT = lastSolve.fresidM = lastSolve.cresidT = lastSolve.cresidM = 0.;
    lastSolve.fresidMeq = lastSolve.fresidMnode = lastSolve.cresidMeq = lastSolve.cresidMnode = 0;
    NRstats = NRstatsRecord{};
  }

  // A description kept alive by the fixture.
  double *desc(std::initializer_list<double> v) {
    descs.emplace_back(v);
    return descs.back().data();
  }
  // Tables for neqns equations; entries null until set.
  void lower(int ne, int e, double *d) {
    lowerTab.resize(ne, nullptr);
    lowerTab[e] = d;
    solver.lower_bounds = lowerTab.data();
  }
  void upper(int ne, int e, double *d) {
    upperTab.resize(ne, nullptr);
    upperTab[e] = d;
    solver.upper_bounds = upperTab.data();
  }
  void exclude(int ne, std::initializer_list<int> excluded) {
    used.clear();
    for (int e = 0; e < ne; e++) {
      bool out = false;
      for (int x : excluded) out |= x == e;
      if (!out) used.push_back(e);
    }
    changeState.Nexcl = ne - static_cast<int>(used.size());
    changeState.usedEq = used.data();
  }
  // Run state for neqns x nodes with c = fill, then initNL3BANDV.
  void init(int ne, int nn, double fill = 0.) {
    neqns = ne;
    nodes = nn;
    nUnknowns = ne * nn;
    cv.assign(nUnknowns > 0 ? nUnknowns : 1, fill);
    c = cv.data();
    initNL3BANDV(ne, nn, c);
  }
};

// Captures stderr while f runs.
template <class Fn>
std::string stderr_of(Fn f) {
  testing::internal::CaptureStderr();
  f();
  return testing::internal::GetCapturedStderr();
}

// Captures what a report writes into a stream.
template <class Fn>
std::string stream_of(Fn f) {
  char *buf = nullptr;
  size_t len = 0;
  FILE *out = open_memstream(&buf, &len);
  f(out);
  fclose(out);
  std::string s(buf, len);
  free(buf);
  return s;
}

#endif
