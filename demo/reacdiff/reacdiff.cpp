// reacdiff: the template model, one species that diffuses and is consumed.
//
//   dc/dt = D c'' - k c          0 < x < L, t > 0   (D = Dif, k = kRate)
//   c(0, t) = c0                 held at the left end
//   dc/dx(L, t) = 0              no flux through the right end
//   c(x, 0) = 0                  (c0 at x = 0 itself)
// Steady state: c0 cosh((L - x)/l) / cosh(L/l), l = sqrt(D/k).
//
// Unknown (neqns = 1): c at node j, mol/m^3, stored at c[j]. Grid: interv
// steps growing by the quotient ratio from x = 0 (1: uniform).
// Discretisation: three-point second differences; at x = L the mirror node
// x_N + h makes the flux 0 (half cell). Time: the theta scheme, diffusion
// and reaction at w = Tau c_o + (1 - Tau) c; Tau = 0 and tStepInv = 0 give
// the steady-state equations.
// Output: profiles (x, c), and in the .tdep file the flux into the domain
// at x = 0 (mol/(m^2 s)) and the amount in [0, L] (mol/m^2).
// Hooks in the order of a run: get_neqns_etc (reacdiff_params.cpp),
// generate_grid, Initialize, read_profiles, auxiliary_parameters_for_evalf,
// set_bounds, init_Other, init_tStep_for_evalf, evalf, update_Other,
// pr_Other, pr_profiles.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "reacdiff.h"

double *x;

namespace {

double *F, *A, *B, *C;  // the solver's storage for the node evalf is given
double theta;           // 1 - Tau: weight of the new level
double lowerZero[2] = {boundValue, 0.};  // c >= 0 at every node
double *lowerBounds[1] = {lowerZero};
bool tdepHeader = false;
char line[120];  // one line of a profiles file
// The model's own termination codes (within trModelFirst..trModelLast).
enum RestartCode { rcNoFile = 20, rcBadLine = 21, rcFewLines = 22, rcLateTime = 23 };

}  // namespace

// A model whose runs may follow one another in one process (a test, an
// embedding program) leaves nothing of a run behind for the next: the
// grid of an earlier run is released, and the state kept between hooks
// starts again here.
void reset_model_state() {
  free_dvector(&x);
  tdepHeader = false;
}

void generate_grid() {
  nodes = interv + 1;
  x = dvector(nodes);
  // Steps h, h ratio, h ratio^2, ... adding up to L.
  double sum = 0., h = 1.;
  for (int j = 0; j < interv; j++, h *= ratio) sum += h;
  h = L / sum;
  x[0] = 0.;
  for (int j = 1; j < nodes; j++, h *= ratio) x[j] = x[j - 1] + h;
  x[interv] = L;
  fprintf(listFile, "%c Grid: first step = %g m, last step = %g m\n", CmntC, x[1],
          x[interv] - x[interv - 1]);
}

void Initialize(double *cNew, double *cOld) {
  for (int j = 0; j < nodes; j++) cNew[j] = cOld[j] = 0.;
  cNew[0] = cOld[0] = c0;  // the boundary value holds from t = 0 on
}

void auxiliary_parameters_for_evalf() { theta = 1. - Tau; }

void set_bounds(double ***lower, double ***upper, double *Fs, double *As, double *Bs,
                double *Cs) {
  F = Fs;
  A = As;
  B = Bs;
  C = Cs;
  *lower = lowerBounds;
  *upper = nullptr;  // no upper bound
}

void init_tStep_for_evalf() {}

// F = D c'' - k c + (c_o - c) / tStep, with c'' and c at w; A, B, C = dF/dc
// of nodes j-1, j, j+1 (w depends on c with the weight theta).
void evalf(int j) {
  if (j == 0) {  // c = c0
    F[0] = c[0] - c0;
    B[0] = 1.;
    return;
  }
  const double hl = x[j] - x[j - 1];
  const double w = Tau * c_o[j] + theta * c[j];
  const double wl = Tau * c_o[j - 1] + theta * c[j - 1];
  double a, b, wr;
  if (j < nodes - 1) {
    const double hr = x[j + 1] - x[j];
    a = 2. * Dif / (hl * (hl + hr));
    b = 2. * Dif / (hr * (hl + hr));
    wr = Tau * c_o[j + 1] + theta * c[j + 1];
    C[0] = theta * b;
  } else {  // the mirror node: wr = wl
    a = 2. * Dif / (hl * hl);
    b = 0.;
    wr = w;
  }
  F[0] = a * (wl - w) + b * (wr - w) - kRate * w + tStepInv * (c_o[j] - c[j]);
  A[0] = theta * a;
  B[0] = -theta * (a + b + kRate) - tStepInv;
}

// ---- output: c_o holds the accepted level at t in every output hook ----

// The block heading tells the three kinds apart (the restart reader and the
// results tools read it): tStepInv is 0 until the first time step is
// attempted, so also in the steady phase of steady = 2, whose block must
// not carry a transient time; n is 0 only for the echo of the initial
// profiles.
void pr_profiles(int n) {
  if (tStepInv != 0.)
    fprintf(profFile, "%c Transient results for t = %.16e %s\n", CmntC, t, timeUnit);
  else if (n > 0)
    fprintf(profFile, "%c Steady State after %d Newton iterations\n", CmntC, n);
  else
    fprintf(profFile, "%c Initial profiles\n", CmntC);
  fprintf(profFile, "%c   x (m)             c (mol/m^3)\n", CmntC);
  for (int j = 0; j < nodes; j++) fprintf(profFile, " %.10e %.16e\n", x[j], c_o[j]);
  fflush(profFile);
}

void init_Other() {  // called again after the steady phase of steady = 2
  if (tdepHeader) return;
  tdepHeader = true;
  fprintf(tdepFile, "%c time (%s)   flux at x=0 (mol/(m^2 %s))   amount (mol/m^2)\n",
          CmntC, timeUnit, timeUnit);
}

int update_Other() { return 0; }  // nothing to integrate; no extra output

void pr_Other(int) {
  // Flux into the domain from the half cell at x = 0, where c stays c0:
  // D (c0 - c1) / h0 + (h0 / 2) k c0, second-order accurate. The amount by
  // the trapezoidal rule.
  const double h0 = x[1] - x[0];
  const double flux = Dif * (c_o[0] - c_o[1]) / h0 + 0.5 * h0 * kRate * c_o[0];
  double amount = 0.;
  for (int j = 1; j < nodes; j++) amount += 0.5 * (x[j] - x[j - 1]) * (c_o[j] + c_o[j - 1]);
  fprintf(tdepFile, " %.16e %.16e %.16e\n", t, flux, amount);
  fflush(tdepFile);
}

// ---- restart from a profiles file of pr_profiles ----

void read_profiles(const char *name) {
  FILE *in = fopen(name, "r");
  if (in == nullptr) exitTR(rcNoFile, "read_profiles: cannot open the init_from_file file");
  int j = 0;
  while (fgets(line, sizeof line, in) != nullptr) {
    double tFile, xj, cj;
    if (line[0] == CmntC || line[0] == '\n') {
      // A transient profile moves the start of a transient run to its time.
      if (sscanf(line + 1, " Transient results for t = %le", &tFile) == 1 && steady == 0) {
        if (tFile >= tOutInit || tFile >= tEnd) {
          fclose(in);
          exitTR(rcLateTime, "read_profiles: the profiles are for a time at or after tOutInit or tEnd");
        }
        tStart = tFile;
        tStart_moved();
      }
    } else if (j == nodes || sscanf(line, "%le %le", &xj, &cj) != 2 || !std::isfinite(cj)) {
      fclose(in);
      exitTR(rcBadLine, "read_profiles: more lines than nodes, or a line that is no x and c");
    } else {
      c_o[j++] = cj;
    }
  }
  fclose(in);
  if (j != nodes) exitTR(rcFewLines, "read_profiles: fewer lines than nodes");
  if (c != c_o) memcpy(c, c_o, nodes * sizeof(double));
}
