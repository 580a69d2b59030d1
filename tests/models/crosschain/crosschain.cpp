// crosschain: a test model that declares diagonal A and C blocks
// (diagonalAC = 1) and, with cross > 0, breaks the declaration. Three
// species on [0, 1] in a chain of first-order reactions, each diffusing
// and, through cross, dragged along by the gradients of the others:
//
//   du_e/dt = D (u_e'' + cross sum_{v != e} u_v'') - k u_e + k u_{e-1}
//   u_0(0) = 1, u_e(0) = 0 for e > 0; zero flux at x = 1; u = 0 at t = 0
//
// D = 0.1, k = 1, 20 uniform intervals, the theta scheme's weighting as in
// the template. With cross = 0 the model writes its off-diagonal entries
// as zeros (legal); crossSteps = 1 writes cross only in time steps
// (tStepInv != 0), so a steady phase sees diagonal blocks.
#include "dorvantic.h"

#define CROSSCHAIN_PARAMETERS(PAR, STR)                                         \
  PAR(cross, double, 0., "%g", "   Cross-diffusion weight\n")                 \
  PAR(crossSteps, int, 0, "%d", "   1: cross only in time steps\n")
#define CROSSCHAIN_REQUIRED(REQ, REQ_TEXT) REQ(cross>=0.)
PDM_DECLARE_PARAMETERS(CROSSCHAIN_PARAMETERS)
#define PDM_FILE "crosschain"
#define PDM_PARAMETERS CROSSCHAIN_PARAMETERS
#define PDM_REQUIRED CROSSCHAIN_REQUIRED
#include "PDMpar.h"

namespace {

constexpr int kNe = 3, kInterv = 20;
constexpr double kD = 0.1, kRate = 1.;
double *F, *A, *B, *C;
double theta;

double w_of(int node, int e) {
  const int i = node * kNe + e;
  return Tau * c_o[i] + theta * c[i];
}

}  // namespace

int get_neqns_etc() {
  pdmTitle = "Cross-diffusion chain (test model)";
  timeUnit = "s";
  diagonalAC = 1;
  tEnd = 1.;
  tOutInit = 0.5;
  tStepInit = 0.01;
  return kNe;
}
void generate_grid() { nodes = kInterv + 1; }
void Initialize(double *cNew, double *cOld) {
  for (int i = 0; i < nodes * kNe; i++) cNew[i] = cOld[i] = 0.;
  cNew[0] = cOld[0] = 1.;
}
void read_profiles(const char *) {}
void auxiliary_parameters_for_evalf() { theta = 1. - Tau; }
void set_bounds(double ***lower, double ***upper, double *Fs, double *As, double *Bs,
                double *Cs) {
  F = Fs;
  A = As;
  B = Bs;
  C = Cs;
  *lower = *upper = nullptr;
}
void init_Other() {}
void init_tStep_for_evalf() {}

void evalf(int j) {
  if (j == 0) {
    for (int e = 0; e < kNe; e++) {
      F[e] = c[e] - (e == 0 ? 1. : 0.);
      B[e * kNe + e] = 1.;
    }
    return;
  }
  const double h = 1. / kInterv, a = kD / (h * h);
  const double x = crossSteps == 0 || tStepInv != 0. ? cross : 0.;
  const int r = j < nodes - 1 ? j + 1 : j - 1;  // the mirror node at x = 1
  for (int e = 0; e < kNe; e++) {
    double s = -kRate * w_of(j, e) + tStepInv * (c_o[j * kNe + e] - c[j * kNe + e]);
    if (e > 0) s += kRate * w_of(j, e - 1);
    for (int v = 0; v < kNe; v++) {
      const double g = v == e ? a : a * x;
      s += g * (w_of(j - 1, v) - 2. * w_of(j, v) + w_of(r, v));
      A[e * kNe + v] = theta * g * (j < nodes - 1 ? 1. : 2.);
      if (j < nodes - 1) C[e * kNe + v] = theta * g;
      B[e * kNe + v] = -2. * theta * g;
    }
    B[e * kNe + e] -= theta * kRate + tStepInv;
    if (e > 0) B[e * kNe + e - 1] += theta * kRate;
    F[e] = s;
  }
}

void pr_profiles(int) {
  for (int j = 0; j < nodes; j++) {
    fprintf(profFile, " %d", j);
    for (int e = 0; e < kNe; e++) fprintf(profFile, " %.10e", c_o[j * kNe + e]);
    fputc('\n', profFile);
  }
  fflush(profFile);
}
int update_Other() { return 0; }
void pr_Other(int) {
  fprintf(tdepFile, " %.10e %.10e\n", t, c_o[(nodes - 1) * kNe + kNe - 1]);
  fflush(tdepFile);
}
