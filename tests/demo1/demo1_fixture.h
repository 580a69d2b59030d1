// demo1_fixture: sets the demonstration model up the way the start-up
// sequence does (generate_grid, c and c_o, Initialize,
// auxiliary_parameters_for_evalf, set_bounds with the test's own F, A, B,
// C), and puts every parameter and run-state field it touches back
// afterwards. Shared by the demo1 unit tests.
#ifndef DEMO1_FIXTURE_H
#define DEMO1_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "demo1_model.h"
#include "nl3bandv.h"

// A copy of every model parameter, taken from the declaration list.
struct Demo1Params {
#define SNAP_PAR(n, t, d, fm, h) t n;
#define SNAP_STR(n, len, init, fm, h) char n[(len) + 1];
  DEMO1_PARAMETERS(SNAP_PAR, SNAP_STR)
#undef SNAP_PAR
#undef SNAP_STR
  void save() {
#define SAVE_PAR(n, t, d, fm, h) this->n = ::n;
#define SAVE_STR(n, len, init, fm, h) memcpy(this->n, ::n, sizeof this->n);
    DEMO1_PARAMETERS(SAVE_PAR, SAVE_STR)
#undef SAVE_PAR
#undef SAVE_STR
  }
  void restore() const {
#define LOAD_PAR(n, t, d, fm, h) ::n = this->n;
#define LOAD_STR(n, len, init, fm, h) memcpy(::n, this->n, sizeof this->n);
    DEMO1_PARAMETERS(LOAD_PAR, LOAD_STR)
#undef LOAD_PAR
#undef LOAD_STR
  }
};

class Demo1Test : public testing::Test {
 protected:
  void SetUp() override {
    params.save();
    savedTau = Tau;
    savedSteady = steady;
    savedTStart = tStart;
    savedCmntC = CmntC;
    record = tmpfile();
    ASSERT_NE(record, nullptr);
    listFile = record;
    iCorr = 0.;
    steadyPhase = 0;
  }
  void TearDown() override {
    freeNL3BANDV();  // a test that set the solver up leaves it as it found it
    params.restore();
    Tau = savedTau;
    steady = savedSteady;
    tStart = savedTStart;
    CmntC = savedCmntC;
    listFile = nullptr;
    fclose(record);
    free_dvector(&x);
    c = c_o = nullptr;
    t = tStep = tStepInv = 0.;
    iCorr = 0.;
    steadyPhase = 0;
  }

  // The start-up sequence up to set_bounds. With steadyArrays the two
  // solution arrays are one, as for steady = 1.
  void build(bool steadyArrays = false) {
    neqns = NEQ;
    generate_grid();
    nUnknowns = nodes * NEQ;
    store.assign(2 * nUnknowns, -1.);
    c = store.data();
    c_o = steadyArrays ? c : store.data() + nUnknowns;
    Initialize(c, c_o);
    auxiliary_parameters_for_evalf();
    set_bounds(&lower, &upper, F, A, B, C);
  }

  // Steady-phase setting: Tau = 0, tStepInv = 0, no tMid update.
  void steady_setting() {
    Tau = 0.;
    tStepInv = 0.;
    steadyPhase = 1;
    auxiliary_parameters_for_evalf();
  }
  // A transient step of tStepLen seconds ending at tNew.
  void transient_setting(double tau, double tStepLen, double tNew) {
    Tau = tau;
    tStep = tStepLen;
    tStepInv = 1. / tStepLen;
    t = tNew;
    steadyPhase = 0;
    auxiliary_parameters_for_evalf();
  }

  // Evaluates nodes 0..j in order (as runband does), leaving node j's
  // residuals and blocks in the storage the model received last (F, A, B,
  // C of this fixture unless the solver's set-up has replaced them).
  void eval_upto(int j) {
    for (int k = 0; k <= j; k++) {
      std::fill(Ablk, Ablk + NEQ * NEQ, 0.);
      std::fill(Bblk, Bblk + NEQ * NEQ, 0.);
      std::fill(Cblk, Cblk + NEQ * NEQ, 0.);
      evalf(k);
    }
  }

  double &cv(int j, int e) { return c[j * NEQ + e]; }
  double &cov(int j, int e) { return c_o[j * NEQ + e]; }
  std::string record_text() {
    fflush(record);
    rewind(record);
    std::string s;
    char buf[256];
    while (fgets(buf, sizeof buf, record) != nullptr) s += buf;
    return s;
  }

  Demo1Params params;
  double savedTau, savedTStart;
  int savedSteady;
  char savedCmntC;
  FILE *record = nullptr;
  std::vector<double> store;
  double F[NEQ], A[NEQ * NEQ], B[NEQ * NEQ], C[NEQ * NEQ];
  double **lower = nullptr, **upper = nullptr;
};

#endif
