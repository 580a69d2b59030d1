// bdf: scheme 1, variable-order (1..maxOrder) variable-step BDF in the
// fixed-leading-coefficient form, kept as modified divided differences phi
// with the step ratios psi, and the order and step selection, error-test
// and Newton-failure rules of the established DAE codes (Brenan, Campbell
// and Petzold). Each attempt is the model's own backward Euler equation
// F = R(c) + tStepInv (c_o - c) = 0 with tStepInv := sign * alpha_s / h and
// c_o := y_pred - y'_pred h / alpha_s, solved from the predictor by the
// modified Newton iteration of bdf_newton.cpp, which keeps its factorised
// matrix across steps (bounds on every iterate; the consistency solves of
// the start use runband itself); the corrector minus the predictor is the
// local error estimate, measured as the largest weighted value with the
// weights 1 / (rtol |c| + atol_e) (atol per equation, tolerances.h;
// excluded equations weigh 0; the Newton iteration's convergence test
// takes the same norm). Rows without a time derivative (index-1
// algebraic rows) need nothing of their own.
// The run starts with a consistency solve at the start time and the
// initial derivative (see start_formulas), then a first step chosen from
// the tolerances (at most tStepInit when that is > 0), error-tested like
// every other step.
// Called by the transient phase (transient.cpp) through its step routine.
#include "bdf.h"

#include <cfloat>
#include <cmath>
#include <cstring>

#include "InOut.h"
#include "dorvantic.h"
#include "driver.h"
#include "bdf_newton.h"
#include "nl3bandv.h"
#include "tolerances.h"

BdfStats bdfStats;

namespace {

constexpr int kCols = bdfMaxOrder + 2;  // phi[1..maxOrder+1] (index 0 unused)

struct Bdf {
  int n = 0;
  int nAll = 0;              // n and the quadratures: the length of the history
  double *store = nullptr;   // the one allocation
  double *phi[kCols] = {};   // modified divided differences; phi[1] = y_n
  double *ypred = nullptr;   // predictor of the attempt
  double *wt = nullptr;      // error weights of the step (0: excluded)
  double *initial = nullptr; // the initial profiles, during the start
  double *qo = nullptr;      // the quadratures' BDF combination (as c_o for c)
  double *qrate = nullptr;   // their rates at the attempt's solution
  const double *atol = nullptr;  // absolute tolerance per equation
  double psi[kCols + 1] = {}, alpha[kCols + 1] = {}, beta[kCols + 1] = {};
  double gamma[kCols + 1] = {}, sigma[kCols + 1] = {};
  int k = 1, kold = 0, ns = 0, iphase = 0, kmax = 5;
  double hold = 0., cj = 0., ck = 0.;
  int start = 0;         // 0: before the first step (consistency solve), 2: BDF
  double hPlan = 0.;     // the step the controller proposed, before a cut
  double hNew = 0.;      // the step the controller proposed after the last step
  int nIncl = 1;         // unknowns in the error test
  bool combined = false;  // c_o holds the BDF combination (an attempt is under way)
  bool heldRows = false;  // a bounded state failed the test: held-row solves from then on
  bool lastHeld = false;  // the attempt's last solve had held rows
  int worst = 0;         // unknown of the largest weighted error of the last test
  // .diag group since the last line
  int dMinK = 0, dMaxK = 0;
  double dMaxErr = 0.;
  bool dAny = false;
};
Bdf integrator;

// The model's quadratures (set_quadrature): integrated with the steps,
// orders and error test of the unknowns.
struct Quadrature {
  int n = 0;
  double *Q = nullptr;  // the model's values (the accepted level or an output instant)
  void (*rate)(const double *c, double *dQdt) = nullptr;
  double scale = 0.;    // their absolute tolerance
};
Quadrature Qd;

// Q := the quadratures' part of history vector v.
void quadratures_from(const double *v) {
  for (int q = 0; q < Qd.n; q++) Qd.Q[q] = v[integrator.n + q];
}

// ---- norms ----
// The weighted norm of the error test: the largest weighted value over the
// included unknowns and the quadratures. (The root mean square of the DAE
// codes lets the error of the few nodes that a reported quantity depends
// on, demo1's surface, grow with the square root of the grid's size: its
// iCorr errors stayed 5 to 400 times rtol on 121 nodes.)

// |e + p (+ q)| without a scratch vector.
template <bool withQ>
double wnorm_sum_t(const double *e, const double *p, const double *q) {
  double q2 = 0.;  // the largest weighted value
  for (int i = 0; i < integrator.nAll; i++) {
    const double v = withQ ? e[i] + p[i] + q[i] : e[i] + p[i];
    const double x = std::fabs(v) * integrator.wt[i];
    q2 = std::fmax(q2, x);
  }
  return q2;
}

// |e + phi[a] (+ phi[b])| (b = 0: none).
double wnorm_sum(const double *e, int a, int b) {
  return b > 0 ? wnorm_sum_t<true>(e, integrator.phi[a], integrator.phi[b])
               : wnorm_sum_t<false>(e, integrator.phi[a], nullptr);
}

double wnorm_diff(const double *e, int a) {
  double q2 = 0.;
  const double *p = integrator.phi[a];
  for (int i = 0; i < integrator.nAll; i++) {
    const double x = std::fabs(e[i] - p[i]) * integrator.wt[i];
    q2 = std::fmax(q2, x);
  }
  return q2;
}

// The norm of e, and where its largest weighted value is (for the messages).
double error_norm(const double *e) {
  double m = 0.;
  integrator.worst = 0;
  for (int i = 0; i < integrator.nAll; i++) {
    const double a = std::fabs(e[i]) * integrator.wt[i];
    if (a > m) {
      m = a;
      integrator.worst = i;
    }
  }
  return m;
}

void set_weights(const double *y) {
  for (int i = 0; i < integrator.n; i += neqns)
    for (int e = 0; e < neqns; e++) {
      const double d = rtol * std::fabs(y[i + e]) + integrator.atol[e];
      integrator.wt[i + e] = d > 0. ? 1. / d : 1. / DBL_MIN;
    }
  for (int i = integrator.n; i < integrator.nAll; i++) integrator.wt[i] = 1. / (rtol * std::fabs(y[i]) + Qd.scale);
  for (int m = 0; m < changeState.Nexcl; m++)
    for (int i = changeState.exclEq[m]; i < integrator.n; i += neqns) integrator.wt[i] = 0.;
}

// ---- the formulas ----
// Coefficients of order k for the step h; phi turned into phi* (scaled
// by beta) for the columns the step-size history changed.
void set_coefficients(double h) {
  if (h != integrator.hold || integrator.k != integrator.kold) integrator.ns = 0;
  integrator.ns = integrator.ns + 1 < integrator.kold + 2 ? integrator.ns + 1 : integrator.kold + 2;
  const int kp1 = integrator.k + 1;
  if (kp1 >= integrator.ns) {
    integrator.beta[1] = 1.;
    integrator.alpha[1] = 1.;
    integrator.gamma[1] = 0.;
    integrator.sigma[1] = 1.;
    double temp1 = h;
    for (int i = 2; i <= kp1; i++) {
      const double temp2 = integrator.psi[i - 1];
      integrator.psi[i - 1] = temp1;
      integrator.beta[i] = integrator.beta[i - 1] * integrator.psi[i - 1] / temp2;
      temp1 = temp2 + h;
      integrator.alpha[i] = h / temp1;
      integrator.sigma[i] = (i - 1) * integrator.sigma[i - 1] * integrator.alpha[i];
      integrator.gamma[i] = integrator.gamma[i - 1] + integrator.alpha[i - 1] / h;
    }
    integrator.psi[kp1] = temp1;
  }
  double alphas = 0., alpha0 = 0.;
  for (int i = 1; i <= integrator.k; i++) {
    alphas -= 1. / i;
    alpha0 -= integrator.alpha[i];
  }
  integrator.cj = -alphas / h;
  integrator.ck = std::fmax(std::fabs(integrator.alpha[kp1] + alphas - alpha0), integrator.alpha[kp1]);
  for (int j = integrator.ns + 1; j <= kp1; j++) {
    double *p = integrator.phi[j];
    const double b = integrator.beta[j];
    for (int i = 0; i < integrator.nAll; i++) p[i] *= b;
  }
}

// A rejected attempt: phi and psi back to the accepted step's.
void undo_coefficients(double h) {
  const int kp1 = integrator.k + 1;
  for (int j = integrator.ns + 1; j <= kp1; j++) {
    double *p = integrator.phi[j];
    const double b = 1. / integrator.beta[j];
    for (int i = 0; i < integrator.nAll; i++) p[i] *= b;
  }
  for (int i = 2; i <= kp1; i++) integrator.psi[i - 1] = integrator.psi[i] - h;
}

// Predictor into ypred and c (bounded), the BDF combination into c_o.
void predict() {
  const int kp1 = integrator.k + 1;
  const double invCj = 1. / integrator.cj;
  for (int i = 0; i < integrator.nAll; i++) {
    double y = 0., yp = 0.;
    for (int j = 1; j <= kp1; j++) y += integrator.phi[j][i];
    for (int j = 2; j <= kp1; j++) yp += integrator.gamma[j] * integrator.phi[j][i];
    integrator.ypred[i] = y;
    if (i < integrator.n) {
      c[i] = y;
      c_o[i] = y - yp * invCj;
    } else {
      integrator.qo[i - integrator.n] = y - yp * invCj;
    }
  }
  integrator.combined = true;
  // The predictor within the bounds: an unknown that stays at its bound
  // then has no error estimate of its own.
  apply_bounds(c);
  if (integrator.heldRows) memcpy(integrator.ypred, c, sizeof(double) * static_cast<size_t>(integrator.n));
}

// ---- one attempt ----
// Solves the attempt's equations from c (c_o and tStepInv set), counts it
// and puts the accepted level back into c_o. Returns the ConvCode. A solve
// that stalled is continued from where it stopped up to `more` times (the
// start-up steps: far from their solution the corrections may grow for a
// few iterations before Newton's method takes hold).
double solve_attempt(double cjSigned, const double *accepted, int more = 0) {
  tStepInv = cjSigned;
  progress("init_tStep_for_evalf");
  init_tStep_for_evalf();
  progress("evalf (repeatedly from runband)");
  double conv;
  do {
    conv = runband(t, run_band_options()).ConvCode;
    runCounts.totRunband++;
    count_iterations();
  } while (conv > convStepMax && more-- > 0);
  memcpy(c_o, accepted, sizeof(double) * static_cast<size_t>(integrator.n));
  return conv;
}

// The modified Newton iteration from the predictor in c (retried once from
// it when an old matrix did not converge), with held rows or without:
// bdf_newton_solve's result.
NewtonOutcome newton_from_predictor(double pnorm, bool held) {
  integrator.lastHeld = held;
  if (held) held_rows(true);
  NewtonOutcome r;
  for (;;) {
    r = bdf_newton_solve(integrator.cj, integrator.wt, integrator.nIncl, pnorm, &bdfStats.factorisations);
    runCounts.totRunband++;
    count_iterations();
    if (r != newtonOldMatrixFailed) break;
    memcpy(c, integrator.ypred, sizeof(double) * static_cast<size_t>(integrator.n));
    apply_bounds(c);
  }
  if (held) held_rows(false);
  return r;
}

void restart_from_predictor() {
  memcpy(c, integrator.ypred, sizeof(double) * static_cast<size_t>(integrator.n));
  apply_bounds(c);
  bdf_newton_invalidate();
}

double largest_correction() {
  double m = 0.;
  // A comparison in place of fmax (a library call): a NaN leaves m as fmax does.
  for (int i = 0; i < integrator.n; i++) {
    const double d = std::fabs(delta_c[i]);
    if (d > m) m = d;
  }
  return m;
}

// A BDF attempt: scheme 1's modified Newton iteration from the predictor
// in c (retried once from it when an old matrix did not converge); c_o back
// to the accepted level. Returns a ConvCode: 1 converged, -8 or -9 as
// runband's, 1000 not converged.
double newton_attempt(const double *accepted) {
  tStepInv = runFrame.direction * integrator.cj;
  progress("init_tStep_for_evalf");
  init_tStep_for_evalf();
  progress("evalf (repeatedly from the Newton iteration)");
  double q = 0.;
  for (int i = 0; i < integrator.n; i++) q += (integrator.ypred[i] * integrator.wt[i]) * (integrator.ypred[i] * integrator.wt[i]);
  const double pnorm = std::sqrt(q / integrator.nIncl);
  NewtonOutcome r = newton_from_predictor(pnorm, integrator.heldRows);
  if (r == newtonConverged && bounds_declared() && !integrator.heldRows && check_held(largest_correction(), true) != 0) {
    // A state some bound holds against its equation: from now on each
    // step is solved as the bound-constrained problem (held rows).
    integrator.heldRows = true;
    restart_from_predictor();
    r = newton_from_predictor(pnorm, true);
  }
  if (integrator.heldRows && r != 1) {
    // The held-row solve failed: the plain bounded update from the
    // predictor, accepted only when its state passes the test.
    restart_from_predictor();
    r = newton_from_predictor(pnorm, false);
    if (r == newtonConverged && check_held(largest_correction(), true) != 0) r = newtonNotConverged;
  }
  memcpy(c_o, accepted, sizeof(double) * static_cast<size_t>(integrator.n));
  integrator.combined = false;
  return r == newtonConverged          ? convConverged
         : r == newtonInversionFailed ? convInversionFailed
         : r == newtonNotFinite       ? convNotFinite
                                      : 1000.;
}

bool converged(double conv) { return conv >= 0. && conv <= convStepMax; }

// The rounding level of t: a step no longer than this cannot be told apart.
bool at_rounding_level(double h) {
  const double tNow = tStart + runFrame.direction * stepControl.tElapsed;
  return !(h > 4. * DBL_EPSILON * std::fmax(std::fabs(tNow), std::fabs(tStepInit)));
}

[[noreturn]] void rounding_end(double h, const char *why, int worst) {
  const double tNow = tStart + runFrame.direction * stepControl.tElapsed;
  snprintf(msgBuf, MSGBUF_LEN,
           "Scheme 1: %s down to the rounding level of t: t = %.15g %s, tStep = %.3e, "
           "worst unknown at node %d, equation %d",
           why, tNow, timeUnit, runFrame.direction * h, worst / neqns, worst % neqns);
  failed_for_good(trStepRounding.code, why, msgBuf);
}

// A failed Newton solve: ends the run on a repeated inversion failure or
// non-finite norms (as the theta scheme does), else a shorter step.
void newton_failed(double conv, double *h) {
  bdfStats.newtonFails++;
  report_failed_attempt(conv);
  end_if_failed_for_good(conv);
  *h *= 0.25;
  if (at_rounding_level(*h)) {
    error_norm(delta_c);  // the largest weighted correction names the unknown
    rounding_end(*h, "the Newton solve fails", integrator.worst);
  }
}

// ---- the start ----
// Before the first step: a consistency solve of (almost) zero length, a
// backward Euler solve of a step h0 far below any step the tolerances
// allow, which leaves the differential unknowns where they are (they move
// by h0 y', below a thousandth of the tolerance) and solves the algebraic
// rows for them, as the DAE codes' initial-condition calculation does;
// then a second such solve from that level, whose change over h0 is the
// initial derivative of every unknown, algebraic ones included. The level
// stays at the start time.

// Backward Euler of length h0 from c_o (the level at the elapsed time
// from): the solution in c; false when the solve failed.
bool tiny_euler(double from, double h0) {
  stepControl.tStepAbs = h0;
  tStep = runFrame.direction * h0;
  t = tStart + runFrame.direction * (from + h0);
  memcpy(integrator.ypred, c_o, sizeof(double) * static_cast<size_t>(integrator.n));
  memcpy(c, c_o, sizeof(double) * static_cast<size_t>(integrator.n));
  return converged(solve_attempt(1. / tStep, integrator.ypred, 10));
}

// The consistent level into c_o and phi[1], its derivative into phi[2]
// (unscaled) for steps h0 (shortened after failed solves).
void consistent_start(const double *initial, double *h0) {
  for (;;) {
    memcpy(c_o, initial, sizeof(double) * static_cast<size_t>(integrator.n));
    bool ok = tiny_euler(stepControl.tElapsed, *h0);
    if (ok) {
      memcpy(integrator.phi[1], c, sizeof(double) * static_cast<size_t>(integrator.n));
      memcpy(c_o, c, sizeof(double) * static_cast<size_t>(integrator.n));
      ok = tiny_euler(stepControl.tElapsed, *h0);
    }
    if (ok) break;
    newton_failed(lastSolve.ConvCode, h0);
    stepControl.attemptNo++;
  }
  const double inv = 1. / *h0;
  for (int i = 0; i < integrator.n; i++) integrator.phi[2][i] = (c[i] - integrator.phi[1][i]) * inv;
  if (Qd.n > 0) {
    Qd.rate(integrator.phi[1], integrator.qrate);
    for (int q = 0; q < Qd.n; q++) {
      integrator.phi[1][integrator.n + q] = Qd.Q[q];
      integrator.phi[2][integrator.n + q] = integrator.qrate[q];
    }
  }
  memcpy(c_o, integrator.phi[1], sizeof(double) * static_cast<size_t>(integrator.n));
  memcpy(c, integrator.phi[1], sizeof(double) * static_cast<size_t>(integrator.n));
  t = tStart + runFrame.direction * stepControl.tElapsed;
}

// The first step, from the tolerances: the step over which the initial
// derivative changes the unknowns by half the tolerance (in the error
// test's norm), at most hUp (tStepInit, cut onto the first output instant);
// the formulas start at order 1 from the consistent level. The step is
// error-tested like every other one.
void start_formulas() {
  const double hUp = stepControl.tStepAbs;
  double *initial = integrator.initial;
  memcpy(initial, c_o, sizeof(double) * static_cast<size_t>(integrator.n));
  double h0 = 1e-6 * hUp, h = hUp;
  for (int round = 0; round < 6; round++) {
    consistent_start(initial, &h0);
    set_weights(integrator.phi[1]);
    const double ypNorm = error_norm(integrator.phi[2]);
    h = ypNorm * hUp > 0.5 ? 0.5 / ypNorm : hUp;
    if (h0 <= 1e-3 * h) break;
    h0 = 1e-4 * h;  // the consistency solve again, far below the first step
  }
  for (int i = 0; i < integrator.nAll; i++) integrator.phi[2][i] *= h;
  integrator.psi[1] = h;
  integrator.k = 1;
  integrator.kold = 0;
  integrator.hold = 0.;
  integrator.ns = 0;
  integrator.iphase = 0;
  integrator.start = 2;
  bdf_newton_invalidate();
  stepControl.tStepAbs = h;
  stepControl.stepX = stepControl.tElapsed + h;
  stepControl.attemptNo = 1;
}

// The step passed the error test: order and step for the next one (the
// initial phase raises the order and doubles the step until the first
// rejection or lowering), then the differences move on to the new level.
double accept_order_and_step(double h, const double *e, double est, double erkm1,
                             double terk, double terkm1, int knew) {
  const int k = integrator.k, kp1 = k + 1, kp2 = k + 2;
  const int kdiff = k - integrator.kold;
  integrator.kold = k;
  integrator.hold = h;
  if (knew == k - 1 || k == integrator.kmax) integrator.iphase = 1;
  int newK = k;
  double hnew = h;
  bool sized = false;
  if (integrator.iphase == 0) {
    newK = k + 1;
    hnew = 2. * h;
    sized = true;
  } else if (knew == k - 1) {
    newK = k - 1;
    est = erkm1;
  } else if (k < integrator.kmax && kp1 < integrator.ns && kdiff != 1) {
    // The order k+1 is judged only after k+1 steps of one size.
    const double terkp1 = wnorm_diff(e, kp2);
    const double erkp1 = terkp1 / (k + 2);
    if (k > 1) {
      if (terkm1 <= std::fmin(terk, terkp1)) {
        newK = k - 1;
        est = erkm1;
      } else if (terkp1 < terk) {
        newK = k + 1;
        est = erkp1;
      }
    } else if (terkp1 < 0.5 * terk) {
      newK = k + 1;
      est = erkp1;
    }
  }
  if (!sized) {
    const double r = std::pow(2. * est + 1e-4, -1. / (newK + 1));
    if (r >= 2.)
      hnew = 2. * h;
    else if (r <= 1.)
      hnew = h * std::fmax(0.5, std::fmin(0.9, r));
    // A step cut onto an output instant says little about the size the
    // error allows: back to the step planned before the cut, within r.
    if (integrator.hPlan > h) hnew = std::fmax(hnew, std::fmin(r * h, integrator.hPlan));
  }
  if (k < integrator.kmax) memcpy(integrator.phi[kp2], e, sizeof(double) * static_cast<size_t>(integrator.nAll));
  double *p = integrator.phi[kp1];
  for (int i = 0; i < integrator.nAll; i++) p[i] += e[i];
  for (int j = kp1 - 1; j >= 1; j--) {
    double *a = integrator.phi[j];
    const double *b = integrator.phi[j + 1];
    for (int i = 0; i < integrator.nAll; i++) a[i] += b[i];
  }
  integrator.k = newK;
  return hnew;
}

// ---- a BDF step ----
// Attempts until one passes the error test; returns the proposed next step.
double bdf_step(int *order) {
  double h = stepControl.tStepAbs;
  int nef = 0;
  for (;;) {
    begin_attempt();
    set_weights(integrator.phi[1]);
    set_coefficients(h);
    predict();
    const double conv = newton_attempt(integrator.phi[1]);
    if (!converged(conv)) {
      undo_coefficients(h);
      integrator.iphase = 1;
      newton_failed(conv, &h);
      next_attempt(h);
      continue;
    }
    // Error estimates at orders k, k-1 and k-2 (c - ypred kept in ypred).
    double *e = integrator.ypred;
    for (int i = 0; i < integrator.n; i++) e[i] = c[i] - e[i];
    // The local error is measured on the unknowns the bounds do not hold
    // (weight 0; the differences keep every unknown's change).
    if (integrator.lastHeld) {
      const signed char *held = held_flags();
      for (int i = 0; i < integrator.n; i++)
        if (held[i]) integrator.wt[i] = 0.;
    }
    if (Qd.n > 0) {
      // The quadratures' corrector Q = qo + rate(c) / cj, as c = c_o + R / cj.
      Qd.rate(c, integrator.qrate);
      for (int q = 0; q < Qd.n; q++) e[integrator.n + q] = integrator.qo[q] + integrator.qrate[q] / integrator.cj - e[integrator.n + q];
    }
    const int k = integrator.k, kp1 = k + 1;
    const double enorm = error_norm(e);
    const double erk = integrator.sigma[kp1] * enorm, terk = (k + 1) * erk;
    double est = erk, erkm1 = 0., terkm1 = 0.;
    int knew = k;
    if (k > 1) {
      erkm1 = integrator.sigma[k] * wnorm_sum(e, kp1, 0);
      terkm1 = k * erkm1;
      if (k > 2) {
        const double terkm2 = (k - 1) * integrator.sigma[k - 1] * wnorm_sum(e, kp1, k);
        if (std::fmax(terkm1, terkm2) <= terk) knew = k - 1;
      } else if (terkm1 <= 0.5 * terk) {
        knew = k - 1;
      }
      if (knew < k) est = erkm1;
    }
    const double err = integrator.ck * enorm;
    if (err <= 1.) {
      bdfStats.errEstimate = err;
      *order = k;
      if (conv > convConverged && monitor > 0) fprintf(stderr, "ConvCode=%.14g\n", conv);
      return accept_order_and_step(h, e, est, erkm1, terk, terkm1, knew);
    }
    // Error test failed: the rules of the codes.
    undo_coefficients(h);
    integrator.iphase = 1;
    bdfStats.errorFails++;
    nef++;
    if (monitor > 1)
      fprintf(stderr,
              "  ^- attempt #%d: t=%le, tStep=%.4g, order %d: error estimate %g at node %d, "
              "eq. %d\n",
              stepControl.attemptNo, t, tStep, k, err, integrator.worst / neqns, integrator.worst % neqns);
    double r;
    if (nef == 1) {
      integrator.k = knew;
      r = 0.9 * std::pow(2. * est + 1e-4, -1. / (integrator.k + 1));
      r = std::fmax(0.25, std::fmin(0.9, r));
    } else {
      integrator.k = nef == 2 ? knew : 1;
      r = 0.25;
    }
    h *= r;
    if (at_rounding_level(h)) rounding_end(h, "the error test rejects the step", integrator.worst);
    next_attempt(h);
  }
}

}  // namespace

// ---- the scheme's entry points ----

// exitTR during an attempt (the model ended the run from evalf): the
// pending outputs are of the accepted level, as in the theta scheme.
static void restore_accepted_level() {
  if (!integrator.combined) return;
  memcpy(c_o, integrator.phi[1], sizeof(double) * static_cast<size_t>(integrator.n));
  integrator.combined = false;
}

void bdf_release() {
  bdf_newton_release();
  free_dvector(&integrator.store);
  integrator.n = 0;
}

void bdf_setup() {
  bdf_release();
  integrator.n = nUnknowns;
  integrator.kmax = maxOrder;
  const int cols = integrator.kmax + 1;
  integrator.nAll = integrator.n + Qd.n;
  // phi[1..kmax+1], ypred, wt, the initial profiles during the start (each
  // with the quadratures), qo and qrate.
  const long long len = integrator.nAll;
  integrator.store = dvector(vector_count("dvector", (cols + 3LL) * len + 2LL * Qd.n, "doubles"));
  for (int j = 1; j <= cols; j++) integrator.phi[j] = integrator.store + static_cast<size_t>(j - 1) * len;
  integrator.ypred = integrator.store + static_cast<size_t>(cols) * len;
  integrator.wt = integrator.ypred + len;
  integrator.initial = integrator.wt + len;
  integrator.qo = integrator.initial + len;
  integrator.qrate = integrator.qo + Qd.n;
  integrator.nIncl = integrator.n - changeState.Nexcl * nodes > 0 ? integrator.n - changeState.Nexcl * nodes : 1;
  integrator.atol = atol_in_use();
  if (listFile != nullptr) {
    fprintf(listFile, "%c scheme 1: atol in use per equation = ", CmntC);
    print_atol_in_use(listFile);
    fputc('\n', listFile);
    fflush(listFile);
  }
  integrator.start = 0;
  integrator.k = 1;
  integrator.kold = 0;
  integrator.hPlan = 0.;
  integrator.dAny = false;
  integrator.combined = false;
  integrator.heldRows = integrator.lastHeld = false;
  bdfStats = BdfStats{};
  bdf_newton_setup();
  jobRecord.statTotalsHook = bdf_stat_line;
  jobRecord.exitLevelHook = restore_accepted_level;
  outputSchedule.diagLineHook = bdf_diag_fields;
  if (diagFile != nullptr)
    fprintf(diagFile,
            "%c scheme 1: each line ends with the lowest and highest BDF order and the\n"
            "%c largest local error estimate (1 = at the tolerance) of its steps\n",
            CmntC, CmntC);
}

double bdf_attempts() {
  int order = 1;
  if (integrator.start == 0) start_formulas();
  integrator.hNew = bdf_step(&order);
  quadratures_from(integrator.phi[1]);
  bdfStats.steps++;
  bdfStats.orderSteps[order]++;
  bdfStats.order = order;
  if (!integrator.dAny || order < integrator.dMinK) integrator.dMinK = order;
  if (!integrator.dAny || order > integrator.dMaxK) integrator.dMaxK = order;
  if (!integrator.dAny || bdfStats.errEstimate > integrator.dMaxErr) integrator.dMaxErr = bdfStats.errEstimate;
  integrator.dAny = true;
  changeState.cDiffM = changeMeasure();
  return integrator.hNew / stepControl.tStepAbs;
}

void bdf_new_level() {
  // The controller's step, when the next one is shorter (cut onto an output
  // instant or by update_Other): the step after it goes back to it.
  integrator.hPlan = stepControl.tStepAbs < integrator.hNew ? integrator.hNew : 0.;
  // c_o takes the accepted level; c starts the next step from it.
  memcpy(c_o, c, sizeof(double) * static_cast<size_t>(integrator.n));
}

// ---- output inside a step ----

void bdf_level_at(double tau) {
  // The interpolating polynomial of the last step (its order kold, psi and
  // phi as the step left them), as in the DAE codes' interpolation routine.
  const double d = tau - stepControl.tElapsed;  // <= 0: inside the last step
  double cc = 1., gam = d / integrator.psi[1];
  for (int i = 0; i < integrator.nAll; i++) integrator.ypred[i] = integrator.phi[1][i];
  for (int j = 2; j <= integrator.kold + 1; j++) {
    cc *= gam;
    gam = (d + integrator.psi[j - 1]) / integrator.psi[j];
    const double *p = integrator.phi[j];
    for (int i = 0; i < integrator.nAll; i++) integrator.ypred[i] += cc * p[i];
  }
  memcpy(c_o, integrator.ypred, sizeof(double) * static_cast<size_t>(integrator.n));
  apply_bounds(c_o);
  quadratures_from(integrator.ypred);
}

void bdf_level_back() {
  memcpy(c_o, integrator.phi[1], sizeof(double) * static_cast<size_t>(integrator.n));
  quadratures_from(integrator.phi[1]);
}

void set_quadrature(int n, double *Q, void (*rate)(const double *c, double *dQdt), double scale) {
  if (n < 0 || (n > 0 && (Q == nullptr || rate == nullptr)) || !(scale > 0.) ||
      !std::isfinite(scale)) {
    snprintf(msgBuf, MSGBUF_LEN,
             "set_quadrature(%d, ...): needs n >= 0, the values and the rate function, and a "
             "finite positive scale (%g)",
             n, scale);
    exitTR(trSetupFailed.code, msgBuf);
  }
  Qd = Quadrature{n, Q, rate, scale};
}

// ---- reports ----

void bdf_stat_line(FILE *f) {
  char single[32];
  snprintf(single, sizeof single, "%g", absTol);
  const char *atolText = atol_list_text() != nullptr ? atol_list_text() : single;
  const int64_t *o = bdfStats.orderSteps;
  fprintf(f,
          "Scheme 1 (BDF, rtol=%g, atol=%s, maxOrder=%d): %ld steps, %ld error-test failures, "
          "%ld Newton failures; steps of order 1 2 3 4 5: %ld %ld %ld %ld %ld; %d iteration "
          "matrices formed\n",
          rtol, atolText, maxOrder, static_cast<long>(bdfStats.steps),
          static_cast<long>(bdfStats.errorFails), static_cast<long>(bdfStats.newtonFails),
          static_cast<long>(o[1]), static_cast<long>(o[2]), static_cast<long>(o[3]),
          static_cast<long>(o[4]), static_cast<long>(o[5]), bdfStats.factorisations);
}

void bdf_diag_fields(FILE *f) {
  if (integrator.dAny)
    fprintf(f, "  %d %d %9.3e", integrator.dMinK, integrator.dMaxK, integrator.dMaxErr);
  else
    fprintf(f, "  %d %d %9.3e", bdfStats.order, bdfStats.order, 0.);
  integrator.dAny = false;
}

void reset_bdf() {
  free_dvector(&integrator.store);
  integrator = Bdf{};
  Qd = Quadrature{};
  bdfStats = BdfStats{};
}
