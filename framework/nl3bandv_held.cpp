// nl3bandv_held: which unknowns a bound holds, and whether the equations
// hold them there. An unknown at its lower bound is legitimately held only
// where its oriented residual G would push it further down (G <= eps), at
// its upper bound only where G >= -eps: the complementarity condition of a
// bound-constrained root. G is the model's residual F times the sign of
// its time derivative (F = R + tStepInv (c_o - c) rises c where F > 0);
// a row without a time derivative is never held unless the model declared
// its orientation (set_eq_orientation).
// runband calls the row routine after every evalf(j) of a model with
// bounds: it keeps each unknown's residual and tolerance (record), and in
// the held-row mode of the steady phase's bounded solve also replaces the
// row of every held unknown by c = bound (filter). The phases call the
// check after a converged solve.
#include <cfloat>
#include <cmath>
#include <cstring>

#include "dorvantic.h"
#include "nl3bandv.h"

void (*bandRowHook)(int j);
HeldSummary heldSummary;

namespace {

// The held-state record: made with the first bound, released with the
// solver's storage.
struct Held {
  double *store = nullptr;  // one allocation for the five vectors
  double *lo = nullptr;     // bound values per unknown (-inf, +inf: none)
  double *up = nullptr;
  double *F = nullptr;      // residual of each unknown at the last evaluation
  double *eps = nullptr;    // its rounding tolerance at that evaluation
  double *jac = nullptr;    // sum of |dF/dc| of its row (for the correction's share)
  double *diag = nullptr;   // |dF/dc| of the unknown itself
  signed char *sign = nullptr;  // sign of the time derivative: +1, -1, 0 none
  signed char *held = nullptr;  // filter mode: held at the last evaluation
  int *declared = nullptr;      // per equation: orientation of an algebraic row
  bool probed = false;          // sign known
  bool filter = false;
  int changes = 0;              // held-set changes in the last iteration
  int n = 0;
} H;

bool any_bound() {
  for (int e = 0; e < solver.bandNeqns; e++)
    if (solver.bndCode[e] != 0) return true;
  return false;
}

// Bound value of a description at node j (cutoff: the value 0 it sets).
double desc_value(const double *d, int j, bool lower) {
  if (d == nullptr) return lower ? -HUGE_VAL : HUGE_VAL;
  const double k = std::trunc(d[0]);
  if (k == boundValue) return d[1];
  if (k == boundPerNode) return d[j + 1];
  if (k == boundCutoff) return 0.;
  if (k != boundPiecewise) return lower ? -HUGE_VAL : HUGE_VAL;
  // Pairs (value, last node) as the solver walks them.
  const double *p = d + 1;
  double prev = -1.;
  for (;;) {
    const double l = std::trunc(p[1]);
    if (!(l < solver.bandNodes - 1 && l > prev) || j <= l) return p[0];
    prev = l;
    p += 2;
  }
}

void fill_bound_values() {
  const int n = solver.bandNeqns;
  for (int e = 0; e < n; e++) {
    const double *dl = solver.lower_bounds != nullptr ? solver.lower_bounds[e] : nullptr;
    const double *du = solver.upper_bounds != nullptr ? solver.upper_bounds[e] : nullptr;
    for (int j = 0; j < solver.bandNodes; j++) {
      H.lo[j * n + e] = desc_value(dl, j, true);
      H.up[j * n + e] = desc_value(du, j, false);
    }
  }
}

// Residual and tolerance of the rows of node j: the rounding level of the
// TOL test (FresidPREC per node) on the scale of the row's terms. The rows
// are summed side by side (unknown v outer), each row's sums in the order
// v = 0, 1, ... with its B, A, C terms: the same roundings, but n
// independent sums in place of one chain of additions per row (runband
// and scheme 1 call this after every evaluation of a node). N > 0: the
// equations per node known at compile time (the sums held in registers).
template <int N>
void record_node_t(int j) {
  const int n = N > 0 ? N : solver.bandNeqns;
  const double unit = solver.FresidPREC / solver.bandNodes;
  const double *cm = j > 0 ? solver.bandC + (j - 1) * n : nullptr;
  const double *cj = solver.bandC + j * n;
  const double *cp = j < solver.bandNodes - 1 ? solver.bandC + (j + 1) * n : nullptr;
  double sl[N > 0 ? N : 1], al[N > 0 ? N : 1];
  double *s = N > 0 ? sl : H.eps + j * n;  // per row: the sum of |coefficient| |c|
  double *a = N > 0 ? al : H.jac + j * n;  // and of |coefficient|
  for (int e = 0; e < n; e++) s[e] = a[e] = 0.;
  for (int v = 0; v < n; v++) {
    const double xj = std::fabs(cj[v]);
    const double xm = cm != nullptr ? std::fabs(cm[v]) : 0.;
    const double xp = cp != nullptr ? std::fabs(cp[v]) : 0.;
    for (int e = 0; e < n; e++) {
      const double b = std::fabs(B[e * n + v]);
      double se = s[e] + b * xj, ae = a[e] + b;
      if (cm != nullptr) {
        const double x = std::fabs(A[e * n + v]);
        se += x * xm;
        ae += x;
      }
      if (cp != nullptr) {
        const double x = std::fabs(C[e * n + v]);
        se += x * xp;
        ae += x;
      }
      s[e] = se;
      a[e] = ae;
    }
  }
  for (int e = 0; e < n; e++) {
    const int i = j * n + e;
    H.F[i] = F[e];
    // Or the residual that a lone Newton step would turn into a
    // correction within the TOL test's allowance (CresidPREC).
    H.diag[i] = std::fabs(B[e * n + e]);
    H.eps[i] = unit * (1. + s[e]) + H.diag[i] * solver.CresidPREC;
    H.jac[i] = a[e];
  }
}

// The record's variant for the model's equations per node, chosen at set-up.
void (*record_node)(int j) = record_node_t<0>;

void choose_record_kernel(int n) {
  void (*const sized[])(int) = {record_node_t<0>, record_node_t<1>, record_node_t<2>,
                                record_node_t<3>, record_node_t<4>, record_node_t<5>,
                                record_node_t<6>, record_node_t<7>, record_node_t<8>};
  record_node = n >= 1 && n <= 8 ? sized[n] : record_node_t<0>;
}

// Orientation of unknown i in the current phase: the time derivative's
// sign (reversed for steps backward in time), or the declared one.
inline int orientation(int i) {
  const int s = H.sign[i];
  if (s == 0) return H.declared[i % solver.bandNeqns];
  return tStepInv < 0. ? -s : s;
}

void record_row(int j) { record_node(j); }

// Held-row mode: an unknown at a bound whose oriented residual pushes it
// outward is held there (its row becomes c = bound); the others are solved for.
void filter_row(int j) {
  record_node(j);
  const int n = solver.bandNeqns;
  for (int e = 0; e < n; e++) {
    if (solver.bndCode[e] == 0) continue;
    const int i = j * n + e;
    const double x = solver.bandC[i], lo = H.lo[i], up = H.up[i];
    const bool atLo = x <= lo, atUp = x >= up;
    bool hold = false;
    if (H.probed && (atLo || atUp)) {
      // Until the orientation is probed (at the first state some bound holds
      // against its equation) no unknown is held: the plain bounded update.
      const int s = orientation(i);
      const double g = s * F[e];
      hold = lo == up || (atLo && s != 0 && g < -H.eps[i]) || (atUp && s != 0 && g > H.eps[i]);
    }
    if (hold) {
      F[e] = atLo ? x - lo : x - up;
      for (int v = 0; v < n; v++) A[e * n + v] = B[e * n + v] = C[e * n + v] = 0.;
      B[e * n + e] = 1.;
    }
    if (H.held[i] != static_cast<signed char>(hold)) H.changes++;
    H.held[i] = hold;
  }
}

// One evaluation sweep of the model at c, node by node as runband makes it
// (models may carry state from one node to the next).
template <typename Each>
void sweep_model(Each each) {
  const size_t blockBytes = 3 * static_cast<size_t>(solver.bandNeqns) * solver.bandNeqns * sizeof(double);
  for (int j = 0; j < solver.bandNodes; j++) {
    lastSolve.curNode = j;
    memset(A, 0, blockBytes);  // A, B, C are adjacent
    evalf(j);
    each(j);
  }
}

}  // namespace

void held_release() {
  free_dvector(&H.store);
  delete[] H.sign;
  delete[] H.held;
  delete[] H.declared;
  H = Held{};
  bandRowHook = nullptr;
}

void held_setup() {
  if (!any_bound()) {
    bandRowHook = nullptr;
    return;
  }
  if (H.n != solver.bandN) {
    int *keep = H.declared;
    H.declared = nullptr;
    const int keptN = keep != nullptr ? solver.bandNeqns : 0;
    held_release();
    H.n = solver.bandN;
    H.store = dvector(vector_count("dvector", 6LL * solver.bandN, "doubles"));
    H.lo = H.store;
    H.up = H.lo + solver.bandN;
    H.F = H.up + solver.bandN;
    H.eps = H.F + solver.bandN;
    H.jac = H.eps + solver.bandN;
    H.diag = H.jac + solver.bandN;
    H.sign = new signed char[solver.bandN];
    H.held = new signed char[solver.bandN];
    H.declared = new int[solver.bandNeqns];
    for (int e = 0; e < solver.bandNeqns; e++) H.declared[e] = e < keptN ? keep[e] : 0;
    delete[] keep;
  }
  for (int i = 0; i < solver.bandN; i++) {
    H.sign[i] = 0;
    H.held[i] = 0;
    H.F[i] = H.eps[i] = H.jac[i] = 0.;
  }
  H.probed = false;
  H.filter = false;
  choose_record_kernel(solver.bandNeqns);
  bandRowHook = record_row;
}

bool bounds_declared() { return bandRowHook != nullptr; }

void set_eq_orientation(int e, int sign) {
  if (e < 0 || e >= solver.bandNeqns) return;
  if (H.declared == nullptr) {
    H.declared = new int[solver.bandNeqns];
    for (int k = 0; k < solver.bandNeqns; k++) H.declared[k] = 0;
  }
  H.declared[e] = sign > 0 ? 1 : sign < 0 ? -1 : 0;
}

void probe_orientation() {
  if (H.probed || !bounds_declared()) return;
  const int n = solver.bandNeqns;
  const double p1 = tStepInv;
  // Two sweeps at the same c with two step inverses: the change of each
  // diagonal entry is -(the coefficient of its time derivative) times the
  // change of tStepInv. The second value is far from the first on the
  // diagonal's scale, and never exactly 1 (models special-case that step).
  double bmax = 0.;
  sweep_model([&](int j) {
    for (int e = 0; e < n; e++) {
      H.F[j * n + e] = B[e * n + e];
      bmax = std::fmax(bmax, std::fabs(B[e * n + e]));
    }
  });
  double p2 = p1 + (p1 < 0. ? -0.3125 : 0.3125) * (1. + bmax + std::fabs(p1));
  if (p2 == 1.) p2 = 1.25;
  tStepInv = p2;
  // A change below a millionth of the diagonal is the model's own rounding
  // or iteration noise (an inner solve started elsewhere), no time term:
  // the step change is about a third of the diagonal's scale or more.
  sweep_model([&](int j) {
    for (int e = 0; e < n; e++) {
      const double b1 = H.F[j * n + e], b2 = B[e * n + e];
      const double d = b1 - b2;
      const bool timeTerm = std::fabs(d) > 1e-6 * std::fmax(std::fabs(b1), std::fabs(b2));
      H.sign[j * n + e] = !timeTerm ? 0 : (d > 0.) == (p2 > p1) ? 1 : -1;
    }
  });
  tStepInv = p1;
  H.probed = true;
  // The model's own quantities belong to c again, and so do the residuals.
  sweep_model(record_node);
}

void held_rows(bool on) {
  if (!bounds_declared()) return;
  if (on) {
    fill_bound_values();
    for (int i = 0; i < solver.bandN; i++) H.held[i] = 0;
  }
  H.filter = on;
  bandRowHook = on ? filter_row : record_row;
}

const signed char *held_flags() { return H.held; }

int held_changes() {
  const int k = H.changes;
  H.changes = 0;
  return k;
}

void evaluate_held() {
  if (bounds_declared()) sweep_model(record_node);
}

int check_held(double correction, bool orientedOnly) {
  HeldSummary &s = heldSummary;
  s = HeldSummary{};
  if (!bounds_declared()) return 0;
  fill_bound_values();
  const int n = solver.bandNeqns;
  // Residuals kept for the state before the last correction: the shift a
  // correction of size `correction` makes in them is allowed for.
  auto tol = [&](int i) { return H.eps[i] + H.jac[i] * correction; };
  bool candidates = false;
  for (int i = 0; i < solver.bandN; i++) {
    if (solver.bndCode[i % n] == 0) continue;
    const double x = solver.bandC[i];
    if ((x <= H.lo[i] || x >= H.up[i]) && H.lo[i] != H.up[i] && std::fabs(H.F[i]) > tol(i))
      candidates = true;
  }
  if (candidates) probe_orientation();
  s.oriented = H.probed;
  for (int i = 0; i < solver.bandN; i++) {
    if (solver.bndCode[i % n] == 0) continue;
    const double x = solver.bandC[i], lo = H.lo[i], up = H.up[i];
    const bool atLo = x <= lo, atUp = x >= up;
    if (!atLo && !atUp) continue;
    s.held++;
    if (lo == up) continue;  // fixed: the bounds alone decide
    // Inward push: how far the equation would move the unknown into the
    // allowed range (an algebraic row of no orientation: its |F|).
    const int o = orientation(i);
    const double g = o == 0 ? std::fabs(H.F[i]) : atLo ? o * H.F[i] : -o * H.F[i];
    if (!s.measured || g > s.largest) {
      s.measured = true;
      s.largest = g;
      s.node = i / n;
      s.eq = i % n;
    }
    if (g > tol(i) && (o != 0 || !orientedOnly)) s.violations++;
  }
  return s.violations;
}
