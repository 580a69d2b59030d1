// testmodel: a small model for the framework's unit tests. One unknown per
// node on a uniform grid of five nodes, with the linear residual
// F = c - 1 (so every Newton solve converges in one step to c = 1).
// It sets neither a title nor a time unit. Tests may change testNodes and
// testNeqns before the framework asks for them, and make update_Other
// shorten the next step to testUpdateStep (when > 0) and return
// testUpdateResult. pr_Other and pr_profiles record what they saw;
// testInitialize, testInitOther, testPrProfiles and testPrOther (when
// set) are called from Initialize (with the two arrays it receives),
// init_Other, pr_profiles and pr_Other.
#include <cstring>

#include "dorvantic.h"

// Two parameters of each kind the framework walks, so that the input,
// listing and check code can be exercised without the demonstration model.
#ifndef TESTMODEL_BAD_DEFAULTS
#define TESTMODEL_PARAMETERS(PAR, STR)                  \
  PAR(tmLen, double, 2.5, "%g m", "   Domain length\n") \
  PAR(tmCount, int, 3, "%d", "   A count\n   with two help lines\n") \
  STR(tmFmt, 6, "%g", "%s", "   A short format\n")
#else
// The same model with defaults that compile but are no legal default
// texts, for the start-up check's failure path (tests/baddefaults).
#define TESTMODEL_PARAMETERS(PAR, STR)                                     \
  PAR(tmLen, double, 2.5f, "%g m", "   Domain length\n")                   \
  PAR(tmCount, int, 0x3, "%d", "   A count\n")                             \
  PAR(tmGood, double, 1., "%g", "   A legal default between the others\n") \
  PAR(tmOn, bool, true, "%d", "   A type the input cannot convert\n")      \
  PAR(tmMark, char, 35, "%c", "   A character default without quotes\n")   \
  STR(tmFormatWithANameOfEightyCharactersOneMoreThanTheReadersNameFieldXxxxxxxxxxxxxxx, 6, "%g", "%s", \
      "   A short format\n")
#endif
#define TESTMODEL_REQUIRED(REQ, REQ_TEXT) \
  REQ(tmLen>0.)                            \
  REQ_TEXT(tmCount>=0 && tmCount<10, "tmCount in 0..9")
PDM_DECLARE_PARAMETERS(TESTMODEL_PARAMETERS)
#define PDM_FILE "testmodel"
#define PDM_PARAMETERS TESTMODEL_PARAMETERS
#define PDM_REQUIRED TESTMODEL_REQUIRED
#include "PDMpar.h"

int testNeqns = 1;
int testNodes = 5;
double testUpdateStep = 0.;
int testUpdateResult = 0;
double testOtherT, testProfilesT;  // t during the latest pr_Other, pr_profiles
int testOtherFlag, testProfilesN, testOtherCalls, testProfilesCalls;
// The storage addresses, kept in globals of the names the solver's record
// uses (W for good measure): a model may have globals of these names, so
// every program built with this model links only while the framework
// keeps its own names out of the way.
double *F, *A, *B, *C, *W;
// Solver tests may replace the two hooks below (null: the default model).
void (*testSetBounds)(double ***lower, double ***upper, double *F, double *A,
                      double *B, double *C);
void (*testEvalf)(int j);
void (*testInitialize)(double *c, double *c_o);
void (*testInitOther)();
void (*testPrProfiles)(int n);
void (*testPrOther)(int flag);

int get_neqns_etc() { return testNeqns; }
void generate_grid() { nodes = testNodes; }
void Initialize(double *cInit, double *c_oInit) {
  if (testInitialize != nullptr) testInitialize(cInit, c_oInit);
  for (int i = 0; i < nodes * neqns; i++) cInit[i] = c_oInit[i] = 0.;
}
void read_profiles(const char *) {}
void auxiliary_parameters_for_evalf() {}
void set_bounds(double ***lower, double ***upper, double *f, double *a, double *b,
                double *cc) {
  F = f;
  A = a;
  B = b;
  C = cc;
  W = nullptr;
  if (testSetBounds != nullptr) testSetBounds(lower, upper, f, a, b, cc);
}
void init_Other() {
  if (testInitOther != nullptr) testInitOther();
}
void init_tStep_for_evalf() {}
void evalf(int j) {
  if (testEvalf != nullptr) {
    testEvalf(j);
    return;
  }
  for (int e = 0; e < neqns; e++) {
    F[e] = c[j * neqns + e] - 1.;
    B[e * neqns + e] = 1.;
  }
}
void pr_profiles(int n) {
  testProfilesT = t;
  testProfilesN = n;
  testProfilesCalls++;
  if (testPrProfiles != nullptr) testPrProfiles(n);
}
int update_Other() {
  if (testUpdateStep > 0.) tStep = tStep < 0. ? -testUpdateStep : testUpdateStep;
  return testUpdateResult;
}
void pr_Other(int flag) {
  testOtherT = t;
  testOtherFlag = flag;
  testOtherCalls++;
  if (testPrOther != nullptr) testPrOther(flag);
}
