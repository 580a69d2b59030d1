// demo1_equations: the discretised equations of the demonstration model
// (hooks auxiliary_parameters_for_evalf, init_tStep_for_evalf and evalf,
// called by the driver and, node by node, by the solver's runband), and
// the electrochemical surface solve for the corrosion current.
//
// Uniform corrosion of copper and transport of its corrosion products.
//
// Unknowns per node (mol/m^3): c0 dissolved O2, c1 dissolved Cu(I), c2
// dissolved Cu(II) (pore-water concentrations); c3 precipitated Cu(I), c4
// precipitated Cu(II), c5 sorbed Cu(II) (amounts per total volume).
//
// Media: medium 1 (0 < x < L1, next to the copper; accessible porosity eps
// = eps1A, sorption capacity S = s2max, Deff = D tau1 eps1E / eps1A) and
// medium 2 (L1 < x < L1 + L2; eps = eps2, S = 0, Deff = D tau2). In each,
// with r5 = k5 max(c1 - c1sat, 0) and r9 = k9 max(c2 - c3sat, 0):
//   dc0/dt = Deff0 c0'' - k7 c0 c1
//   dc1/dt = Deff1 c1'' - (eps r5 - km5 c3) / eps + k8 c2 - 4 k7 c0 c1
//   dc2/dt = Deff3 c2'' - (R4 + R5) / eps - k8 c2 + 4 k7 c0 c1
//   dc3/dt = eps r5 - km5 c3                       (Cu(I) precipitation)
//   dc4/dt = R4 = eps r9 - km9 c4                  (Cu(II) precipitation)
//   dc5/dt = R5 = eps k11 c2 (S - c5) - km11 c5    (Cu(II) sorption)
// Species 3 to 5 do not move. At the interface, concentrations and fluxes
// are continuous (the interface node averages both media).
//
// Boundary conditions: at the copper (x = 0) O2 is reduced and Cu(I)
// released at the corrosion current density iCorr (A/m^2),
//   Deff0 dc0/dx = iCorr / (n0 Farad eps1A),
//   Deff1 dc1/dx = -iCorr / (n1 Farad eps1A),  dc2/dx = 0,
// where iCorr^2 (iCorr + A2 c1) = A1 c0^2 (mixed-potential relation). At
// x = L1 + L2: c0 = Cmed2, c1 = c2 = 0.
//
// Discretisation: three-point differences on the geometric grid, a theta
// scheme in time (the reaction and diffusion terms are taken at Tau c_o +
// (1 - Tau) c), no time derivative at node 0 (half cell of width h0/2
// with the boundary flux). With tStepInv = 0 and Tau = 0 the same code
// gives the steady-state equations.
#include <algorithm>
#include <cmath>

#include "demo1_model.h"

double Deff[4][3];
double theta, h0, Q0, thQ0, alpha0, beta0, gO2, gCu, RTF;
double thk5, thk7, thk8, thk9, thk11, thkm5, thkm9, thkm11;
double iCorr, c1Surf;
int surfaceSteps;
int steadyPhase;

namespace {

// ---- sweep state: valid only while runband visits j = 0, 1, ... ----
double alpha, beta;            // grid coefficients of the current node
double buf[3][NEQ];            // time-weighted values of three nodes
double *cmPrev, *cmCur, *cmNext;
const double *regDeff;         // Deff row of the current region
double regEps, regS;           // its porosity and sorption capacity

inline double &Bm(int row, int col) { return Bblk[row * NEQ + col]; }

// Time-weighted values of node j: every derivative by c carries theta.
inline void time_weight(int j, double *w) {
  const double *cj = cArr + j * NEQ, *coj = c_oArr + j * NEQ;
  for (int e = 0; e < NEQ; e++) w[e] = Tau * coj[e] + theta * cj[e];
}

inline void set_region(const double *deffRow, double eps, double s) {
  regDeff = deffRow;
  regEps = eps;
  regS = s;
}

// Local reaction terms at w in the current region: rows 3 to 5 (assigned
// into Fres and Bblk) and, unless solidsOnly, rows 1, 2 and 0, which use
// them. With S = 0 row 5 is the identity (F = 0, dF/dc5 = 1) so that the
// block stays regular where nothing can be sorbed; the time term later
// subtracts tStepInv, which for a step of exactly 1 would leave 0 there,
// so that step gets 2 instead (c5 stays 0 whatever the diagonal).
void reactions(const double *w, bool solidsOnly) {
  double *F = Fres;
  const double eps = regEps, S = regS;
  double r5 = k5 * std::max(w[U_CUI] - c1sat, 0.);
  double r9 = k9 * std::max(w[U_CUII] - c3sat, 0.);

  F[U_CUI_P] = eps * r5 - km5 * w[U_CUI_P];
  Bm(3, 1) = r5 != 0. ? eps * thk5 : 0.;
  Bm(3, 3) = -thkm5;
  F[U_CUII_P] = eps * r9 - km9 * w[U_CUII_P];
  Bm(4, 2) = r9 != 0. ? eps * thk9 : 0.;
  Bm(4, 4) = -thkm9;
  if (S != 0.) {
    F[U_SORB] = eps * k11 * w[U_CUII] * (S - w[U_SORB]) - km11 * w[U_SORB];
    Bm(5, 2) = eps * thk11 * (S - w[U_SORB]);
    Bm(5, 5) = -(eps * thk11 * w[U_CUII] + thkm11);
  } else {
    F[U_SORB] = 0.;
    Bm(5, 5) = tStepInv == 1. ? 2. : 1.;
  }
  if (solidsOnly) return;

  const double w0 = w[U_O2], w1 = w[U_CUI], w2 = w[U_CUII];
  F[U_CUI] = -F[U_CUI_P] / eps + k8 * w2 - 4. * k7 * w0 * w1;
  Bm(1, 0) = -4. * thk7 * w1;
  Bm(1, 1) = (r5 != 0. ? -thk5 : 0.) - 4. * thk7 * w0;
  Bm(1, 2) = thk8;
  Bm(1, 3) = thkm5 / eps;
  // F[5] and dF5/dc2 are 0 when S = 0, so row 2 needs no case of its own
  // apart from the sorption column.
  F[U_CUII] = -(F[U_CUII_P] + F[U_SORB]) / eps - k8 * w2 + 4. * k7 * w0 * w1;
  Bm(2, 0) = 4. * thk7 * w1;
  Bm(2, 1) = 4. * thk7 * w0;
  Bm(2, 2) = -(Bm(4, 2) + Bm(5, 2)) / eps - thk8;
  Bm(2, 4) = thkm9 / eps;
  if (S != 0.) Bm(2, 5) = -Bm(5, 5) / eps;
  F[U_O2] = -k7 * w0 * w1;
  Bm(0, 0) = -thk7 * w1;
  Bm(0, 1) = -thk7 * w0;
}

// Newton's method for y^2 (y + a) = b from y, stopping on a relative
// correction: an absolute one never ends above about 1 A/m^2 and stops far
// from the root for tiny currents. Also stops on a NaN correction. *yLast
// receives the value before the last step (the derivatives use it).
// The fresh start (A2 c0)^(1/3); with A2 = 0 it is 0, where Newton's first
// step divides by zero, so the root of y^3 = b (exact for A2 c1 = 0, and
// above the root otherwise) takes its place.
double newton_start(double c0, double b) {
  double y = std::cbrt(A2 * c0);
  return y > 0. ? y : std::cbrt(b);
}

double newton_root(double y, double a, double b, double *yLast) {
  double yp = y;
  int k = 0;
  while (k < SURFACE_MAX_STEPS) {
    k++;
    yp = y;
    double d = (y * y * (y + a) - b) / (y * (3. * y + 2. * a));
    y -= d;
    if (!(std::fabs(d) > SURFACE_REL_STOP * std::fabs(y))) break;
  }
  surfaceSteps = k;
  *yLast = yp;
  return y;
}

void node0() {
  double *F = Fres;
  cmPrev = buf[2];
  cmCur = buf[0];
  cmNext = buf[1];
  time_weight(0, cmCur);
  time_weight(1, cmNext);
  if (!steadyPhase) tMid = t - Tau / tStepInv;
  set_region(Deff[DEFF_MED1], epsReg[REG_MED1], s2Reg[REG_MED1]);
  alpha = alpha0;
  beta = beta0;

  reactions(cmCur, false);
  double dy0, dy1;
  double y = surface_solve(cmCur[U_O2], cmCur[U_CUI], &dy0, &dy1);
  const double *D = regDeff;
  F[U_O2] += Q0 * D[U_O2] * (cmNext[U_O2] - cmCur[U_O2]) + gO2 * y;
  F[U_CUI] += Q0 * D[U_CUI] * (cmNext[U_CUI] - cmCur[U_CUI]) + gCu * y;
  F[U_CUII] += Q0 * D[U_CUII] * (cmNext[U_CUII] - cmCur[U_CUII]);
  for (int e = 0; e < 3; e++) {
    Cblk[e * NEQ + e] = thQ0 * D[e];
    Bm(e, e) -= Cblk[e * NEQ + e];
  }
  Bm(0, 0) += gO2 * theta * dy0;
  Bm(0, 1) += gO2 * theta * dy1;
  Bm(1, 0) += gCu * theta * dy0;
  Bm(1, 1) += gCu * theta * dy1;
}

// Interior nodes and the interface node (iface != 0).
void middle_node(int j, bool iface) {
  double *F = Fres;
  alpha /= fSquare;
  beta /= fSquare;
  double *freeBuf = cmPrev;
  cmPrev = cmCur;
  cmCur = cmNext;
  cmNext = freeBuf;
  time_weight(j + 1, cmNext);
  if (iface) set_region(nullptr, epsReg[REG_IFACE], s2Reg[REG_IFACE]);

  reactions(cmCur, false);
  const double *Dl = iface ? Deff[DEFF_IF1] : regDeff;
  const double *Dr = iface ? Deff[DEFF_IF2] : regDeff;
  for (int e = 0; e < 3; e++) {
    if (iface)
      F[e] += Dl[e] * alpha * (cmPrev[e] - cmCur[e]) +
              Dr[e] * beta * (cmNext[e] - cmCur[e]);
    else
      F[e] += Dl[e] * (alpha * (cmPrev[e] - cmCur[e]) +
                       beta * (cmNext[e] - cmCur[e]));
    double a = theta * alpha * Dl[e], cc = theta * beta * Dr[e];
    Ablk[e * NEQ + e] = a;
    Cblk[e * NEQ + e] = cc;
    Bm(e, e) -= a + cc;
  }
  if (iface) set_region(Deff[DEFF_MED2], epsReg[REG_MED2], s2Reg[REG_MED2]);

  const double *cj = cArr + j * NEQ, *coj = c_oArr + j * NEQ;
  for (int e = 0; e < NEQ; e++) {
    F[e] += tStepInv * (coj[e] - cj[e]);
    Bm(e, e) -= tStepInv;
  }
}

// x = L1 + L2: fixed dissolved concentrations (from c itself, not time
// weighted), the immobile species evolve locally.
void last_node(int j) {
  double *F = Fres;
  cmPrev = cmCur;
  cmCur = cmNext;
  reactions(cmCur, true);
  const double *cj = cArr + j * NEQ, *coj = c_oArr + j * NEQ;
  F[U_O2] = cj[U_O2] - Cmed2;
  F[U_CUI] = cj[U_CUI];
  F[U_CUII] = cj[U_CUII];
  Bm(0, 0) = Bm(1, 1) = Bm(2, 2) = 1.;
  for (int e = 3; e < NEQ; e++) {
    F[e] += tStepInv * (coj[e] - cj[e]);
    Bm(e, e) -= tStepInv;
  }
}

}  // namespace

void auxiliary_parameters_for_evalf() {
  theta = 1. - Tau;
  h0 = x[1];
  const double epsInt = epsReg[REG_IFACE];
  const double D[3] = {D0, D1, D3};
  for (int s = 0; s < 3; s++) {
    Deff[DEFF_MED1][s] = D[s] * tau1 * eps1E / eps1A;
    Deff[DEFF_MED2][s] = D[s] * tau2;
    Deff[DEFF_IF1][s] = D[s] * tau1 * eps1E / epsInt;
    Deff[DEFF_IF2][s] = D[s] * tau2 * eps2 / epsInt;
  }
  Q0 = 2. / (h0 * h0);
  thQ0 = theta * Q0;
  alpha0 = 2. * fSquare / (h0 * h0 * fPlus1);
  beta0 = 2. * f / (h0 * h0 * fPlus1);
  // Surface fluxes into the half cell h0/2 per unit of iCorr: O2 consumed
  // by the n0-electron reduction, Cu(I) released by dissolution.
  gO2 = -2. / (n0 * eps1A * h0 * Farad);
  gCu = 2. / (n1 * eps1A * h0 * Farad);
  RTF = Rgas * Tabs / Farad;
  if (onlyCuI == 2) k5 = 0.;  // no Cu(I) precipitation in that reduced model
  thk5 = theta * k5;
  thk7 = theta * k7;
  thk8 = theta * k8;
  thk9 = theta * k9;
  thk11 = theta * k11;
  thkm5 = theta * km5;
  thkm9 = theta * km9;
  thkm11 = theta * km11;
}

void init_tStep_for_evalf() {}

void evalf(int j) {
  if (j == 0)
    node0();
  else if (j < nIntervals)
    middle_node(j, j == interv1);
  else
    last_node(j);
}

double surface_solve(double c0, double c1, double *dydc0, double *dydc1) {
  c1Surf = c1;
  const double a = A2 * c1, b = A1 * c0 * c0;
  // No O2 (b = 0 also when c0^2 underflows): no current. The derivative by
  // c0 is the one-sided one, a large stand-in when it is unbounded: c1 = 0,
  // and also A2 = 0 or a subnormal c1, where sqrt(A1 / (A2 c1)) overflows
  // and the infinite Jacobian entry ended the run with NaN norms. With
  // A1 = 0 there is no current at any O2, and no derivative either.
  if (b == 0.) {
    iCorr = 0.;
    surfaceSteps = 0;
    *dydc1 = 0.;
    *dydc0 = A1 == 0. ? 0. : c1 == 0. ? 1e25 : std::min(std::sqrt(A1 / (A2 * c1)), 1e25);
    return 0.;
  }
  // The last current is the natural start; a lost (non-finite) one is not.
  double y0 = iCorr != 0. && std::isfinite(iCorr) ? iCorr : newton_start(c0, b);
  double yp;
  double y = newton_root(y0, a, b, &yp);
  iCorr = y;
  *dydc0 = 2. * A1 * c0 / (yp * (3. * yp + 2. * a));
  *dydc1 = -A2 * y / (3. * yp + 2. * a);
  return y;
}

void calc_iCorr(double c0, double c1) {
  c1Surf = c1;
  const double b = A1 * c0 * c0;
  if (b == 0.) {
    iCorr = 0.;
    return;
  }
  double y = newton_start(c0, b);
  if (c1 > 0.) {
    double yp;
    y = newton_root(y, A2 * c1, b, &yp);
  } else if (c1 == 0.) {
    y = std::cbrt(b);  // y^3 = A1 c0^2
  }
  iCorr = y;
}
