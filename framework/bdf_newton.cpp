// bdf_newton: scheme 1's Newton variant, a modified Newton iteration on the
// block-tridiagonal sweep. The factorised iteration matrix (each node's
// inverted diagonal block, its A block and the elimination blocks W) is
// kept and reused across iterations and steps, as the DAE codes do, and
// formed anew only when the leading coefficient changed much, after a
// failed solve, or when asked; a reused matrix's corrections are scaled by
// 2 / (1 + cj / cjMatrix) for the changed coefficient. Every iteration
// evaluates the model (evalf node by node) for the residual, and every
// iterate is kept within the bounds (update_with_bounds). The iteration
// stops in the error test's norm: converged when rate / (1 - rate) times
// the correction is at most 0.33, failed after 4 iterations.
// Called by the BDF integrator (bdf.cpp); uses the solver's kernels and
// record (nl3bandv.h, lufacv.h), never runband's own elimination store.
#include "bdf_newton.h"

#include <cfloat>
#include <cmath>
#include <cstring>

#include "diagonal_check.h"
#include "dorvantic.h"
#include "lufacv.h"
#include "nl3bandv.h"

namespace {

struct NewtonMatrix {  // the iteration matrix held across iterations and steps
  double *store = nullptr;   // one allocation: Binv, Ablk, Wblk
  double *Binv = nullptr;    // nodes inverted diagonal blocks
  double *Ablk = nullptr;    // nodes A blocks (row 0 unused)
  double *Wblk = nullptr;    // nodes elimination blocks Binv C
  const LufacvSweep *kern = nullptr;  // the sweep's kernels (diagonal A, C when declared)
  bool valid = false;        // a factorisation is held
  double cj = 0.;            // the leading coefficient it was formed with
  double s = 100.;           // rate / (1 - rate) estimate carried between solves
  double cjLast = 0.;        // cj of the previous solve
} newton;

constexpr int kMaxIter = 4;

// One sweep: evalf at every node (with Rows, the solver's row routine of a
// model with bounds after each), the residual eliminated with the held
// factorisation (formed first when `factor`), back substitution, scaled,
// bounded update. false when a block inversion failed.
template <bool Rows>
bool sweep_rows(bool factor, double scale) {
  const int n = solver.bandNeqns, nn = n * n, last = solver.bandNodes - 1;
  const size_t blockBytes = 3 * static_cast<size_t>(nn) * sizeof(double);
  const LufacvSweep *k = diagonal_check_kernels(newton.kern);
  for (int j = 0; j <= last; j++) {
    lastSolve.curNode = j;
    memset(A, 0, blockBytes);  // A, B, C are adjacent
    evalf(j);
    if constexpr (Rows) bandRowHook(j);
    double *y = delta_c + j * n;
    double *Bi = newton.Binv + static_cast<size_t>(j) * nn;
    double *Aj = newton.Ablk + static_cast<size_t>(j) * nn;
    if (factor) {
      if (j > 0) {
        memcpy(Aj, A, static_cast<size_t>(nn) * sizeof(double));
        k->mulSubA(n, B, A, newton.Wblk + static_cast<size_t>(j - 1) * nn);
        k->vecSubA(n, F, A, y - n);
      }
      if (k->inv(n, Bi, B) < 0) {
        fprintf(stderr, "\tat node %d in scheme 1's Newton iteration\n", j);
        return false;
      }
      if (j < last) k->mulC(n, newton.Wblk + static_cast<size_t>(j) * nn, Bi, C);
    } else if (j > 0) {
      k->vecSubA(n, F, Aj, y - n);
    }
    k->vec(n, y, Bi, F);
  }
  for (int j = last - 1; j >= 0; j--)
    k->vecSub(n, delta_c + j * n, newton.Wblk + static_cast<size_t>(j) * nn, delta_c + (j + 1) * n);
  if (scale != 1.)
    for (int i = 0; i < solver.bandN; i++) delta_c[i] *= scale;
  update_with_bounds();
  return true;
}

bool sweep(bool factor, double scale) {
  return bandRowHook != nullptr ? sweep_rows<true>(factor, scale)
                                : sweep_rows<false>(factor, scale);
}

// The root mean square, but at least a third of the largest weighted
// value (the error test's norm): in a plain root mean square the
// corrections of a few nodes could stay far above the tolerance there
// (demo1's Cu(I) near 0 on 121 nodes: a constant "local error" that no
// step length removed, and the run stalled).
double wrms(const double *v, const double *wt, int nIncl) {
  double q = 0., m = 0.;
  for (int i = 0; i < solver.bandN; i++) {
    const double x = v[i] * wt[i];
    q += x * x;
    m = std::fmax(m, std::fabs(x));
  }
  return std::fmax(std::sqrt(q / nIncl), m / 3.);
}

}  // namespace

void bdf_newton_setup() {
  bdf_newton_release();
  const long long nn = static_cast<long long>(solver.bandNeqns) * solver.bandNeqns;
  newton.store = dvector(vector_count("dvector", 3LL * nn * solver.bandNodes, "doubles"));
  newton.Binv = newton.store;
  newton.Ablk = newton.Binv + nn * solver.bandNodes;
  newton.Wblk = newton.Ablk + nn * solver.bandNodes;
  newton.kern = lufacv_sweep(solver.bandNeqns, diagonalAC);
  newton.valid = false;
  newton.s = 100.;
  newton.cjLast = 0.;
}

void bdf_newton_release() {
  free_dvector(&newton.store);
  newton.valid = false;
}

void bdf_newton_invalidate() { newton.valid = false; }

NewtonOutcome bdf_newton_solve(double cj, const double *wt, int nIncl, double pnorm, int *factorisations) {
  // A matrix formed for a leading coefficient outside [0.6, 1.67] of this
  // one is formed anew.
  if (newton.valid && (cj / newton.cj < 0.6 || cj / newton.cj > 1. / 0.6)) newton.valid = false;
  if (cj != newton.cjLast) newton.s = 100.;
  newton.cjLast = cj;
  const bool fresh = !newton.valid;
  if (fresh) {
    newton.cj = cj;
    newton.s = 100.;
  }
  const double scale = 2. / (1. + cj / newton.cj);
  double oldnrm = 0.;
  NewtonOutcome result = fresh ? newtonNotConverged : newtonOldMatrixFailed;
  int m = 0;
  held_changes();
  for (;; m++) {
    // Formed anew also when the held set of the held-row mode changed: the
    // rows of the held matrix are those of the set it was formed with.
    const bool factor = !newton.valid;
    if (!sweep(factor, scale)) {
      newton.valid = false;
      result = newtonInversionFailed;
      break;
    }
    if (factor) {
      newton.valid = true;
      ++*factorisations;
    }
    if (held_changes() != 0 && !factor) {
      newton.valid = false;
      if (m + 1 >= kMaxIter) break;
      continue;
    }
    const double delnrm = wrms(delta_c, wt, nIncl);
    if (!(delnrm <= DBL_MAX)) {
      newton.valid = false;
      result = newtonNotFinite;
      break;
    }
    if (delnrm <= 100. * DBL_EPSILON * pnorm) {
      result = newtonConverged;
      break;
    }
    if (m > 0) {
      const double rate = std::pow(delnrm / oldnrm, 1. / m);
      if (rate <= 0.9) newton.s = rate / (1. - rate);
    } else {
      oldnrm = delnrm;
    }
    if (newton.s * delnrm <= 0.33) {
      result = newtonConverged;
      break;
    }
    if (m + 1 >= kMaxIter) break;
  }
  // Not converged: an old matrix is formed anew for the retry.
  if (result == newtonOldMatrixFailed) newton.valid = false;
  lastSolve.NRiter = m + 1;
  lastSolve.ConvCode = result == newtonConverged          ? convConverged
                         : result == newtonInversionFailed ? convInversionFailed
                         : result == newtonNotFinite       ? convNotFinite
                                                           : 0.;
  return result;
}
