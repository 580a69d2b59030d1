// boundmodel: one species against solver bounds, for the tests of bounded
// states (tests/bounds). On 0 <= x <= L with u(0) = 1 and no flux at L:
//   bmCase 0 (Fisher-KPP)    du/dt = D u'' + r u (1 - u),  0 <= u <= 1
//   bmCase 1 (consumption)   du/dt = D u'' - r,             u >= 0
// (r = bmRate; the upper bound 1 of case 0 only with bmUpper 1). Initial
// profile: u = 1 at x = 0, 0 elsewhere, plus a draw from [0, bmNoise] per
// node (randomize_estimate's generator, so the seed repeats it).
// Three-point differences on bmInterv equal steps, the mirror node at L;
// the theta scheme with the weight Tau, the time term tStepInv (c_o - c).
// bmAlgebraic 1 makes the rows of the nodes past the middle algebraic (no
// time term), bmOrient declares their orientation (set_eq_orientation).
// Output: profiles (x, u); .tdep: t and the largest |F| of a free node.
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "dorvantic.h"

#define BOUNDMODEL_PARAMETERS(PAR, STR)                                       \
  PAR(bmCase, int, 0, "%d", "   0 Fisher-KPP, 1 constant consumption\n")      \
  PAR(bmD, double, 1e-9, "%g m^2/s", "   Diffusion coefficient\n")            \
  PAR(bmRate, double, 1., "%g 1/s", "   r (case 0) or the consumption (case 1)\n") \
  PAR(bmL, double, 0.05, "%g m", "   Length of the domain\n")                 \
  PAR(bmInterv, int, 100, "%d", "   Grid intervals\n")                         \
  PAR(bmUpper, int, 1, "%d", "   1: the upper bound u <= 1 (case 0)\n")      \
  PAR(bmNoise, double, 0., "%g", "   Amplitude of the initial draws\n")       \
  PAR(bmAlgebraic, int, 0, "%d", "   1: no time term past the middle\n")      \
  PAR(bmOrient, int, 0, "%d", "   Declared orientation of the algebraic rows\n")
#define BOUNDMODEL_REQUIRED(REQ, REQ_TEXT) \
  REQ(bmInterv>1)                          \
  REQ(bmD>0.)                              \
  REQ(bmL>0.)
PDM_DECLARE_PARAMETERS(BOUNDMODEL_PARAMETERS)
#define PDM_FILE "boundmodel"
#define PDM_PARAMETERS BOUNDMODEL_PARAMETERS
#define PDM_REQUIRED BOUNDMODEL_REQUIRED
#include "PDMpar.h"

namespace {
double *F, *A, *B, *C;
double h, theta;
double lowerZero[2] = {boundValue, 0.};
double upperOne[2] = {boundValue, 1.};
double *lowerTable[1] = {lowerZero};
double *upperTable[1] = {upperOne};
}  // namespace

int get_neqns_etc() {
  pdmTitle = "Bounded test model";
  timeUnit = "sec";
  return 1;
}

void generate_grid() {
  nodes = bmInterv + 1;
  h = bmL / bmInterv;
}

void Initialize(double *cNew, double *cOld) {
  randomize_estimate(0., cOld, cOld);  // only seeds the generator here
  for (int j = 0; j < nodes; j++) {
    const double draw = bmNoise * (rand() / 2147483647.);
    cNew[j] = cOld[j] = j == 0 ? 1. : draw;
  }
}

void read_profiles(const char *) {}
void auxiliary_parameters_for_evalf() { theta = 1. - Tau; }

void set_bounds(double ***lower, double ***upper, double *f, double *a, double *b,
                double *cc) {
  F = f;
  A = a;
  B = b;
  C = cc;
  *lower = lowerTable;
  *upper = bmCase == 0 && bmUpper != 0 ? upperTable : nullptr;
  if (bmOrient != 0) set_eq_orientation(0, bmOrient);
}

void init_Other() {}
void init_tStep_for_evalf() {}

// F = R(w) + tStepInv (c_o - c), w = Tau c_o + (1 - Tau) c at each node.
void evalf(int j) {
  if (j == 0) {
    F[0] = c[0] - 1.;
    B[0] = 1.;
    return;
  }
  const bool last = j == nodes - 1;
  const int jr = last ? j - 1 : j + 1;  // the mirror node at L
  const double wl = Tau * c_o[j - 1] + theta * c[j - 1];
  const double w = Tau * c_o[j] + theta * c[j];
  const double wr = Tau * c_o[jr] + theta * c[jr];
  const double q = bmD / (h * h);
  double r = q * (wl - 2. * w + wr), drdw = -2. * q;
  if (bmCase == 0) {
    r += bmRate * w * (1. - w);
    drdw += bmRate * (1. - 2. * w);
  } else {
    r -= bmRate;
  }
  const bool algebraic = bmAlgebraic != 0 && 2 * j > nodes;
  const double s = algebraic ? 0. : tStepInv;
  F[0] = r + s * (c_o[j] - c[j]);
  A[0] = theta * (last ? 2. * q : q);
  B[0] = theta * drdw - s;
  if (!last) C[0] = theta * q;
}

void pr_profiles(int) {
  fprintf(profFile, "%c t = %.16e\n", CmntC, t);
  for (int j = 0; j < nodes; j++) fprintf(profFile, " %.10e %.17e\n", j * h, c_o[j]);
  fflush(profFile);
}

int update_Other() { return 0; }
void pr_Other(int) {
  fprintf(tdepFile, " %.16e\n", t);
  fflush(tdepFile);
}
