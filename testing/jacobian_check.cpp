// jacobian_check: central differences of a model's residuals against its
// analytic blocks (see jacobian_check.h). A test aid: it calls the model's
// evalf directly, without the solver.
#include "jacobian_check.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "dorvantic.h"

namespace {

// Checks a model's analytic Jacobian blocks against central differences of its residuals. One
// sweep at the unperturbed solution records the blocks; then each unknown is shifted up and down
// in place, and the residual differences fill a numeric array of the same layout. The two are
// compared entry by entry into a report that can be formatted as text. The arrays passed in must
// be the very ones evalf reads and writes, and the solution is put back after each shift.
struct Sweep {
  int neqns, n2;
  double *F, *A, *B, *C;
  // Calls evalf(0..last), keeping F of every node (and the blocks when
  // asked for), with A, B, C zeroed before each call as runband does.
  void run(int last, std::vector<double> &Fall, std::vector<double> *blocks) {
    for (int k = 0; k <= last; k++) {
      std::fill(A, A + n2, 0.);
      std::fill(B, B + n2, 0.);
      std::fill(C, C + n2, 0.);
      evalf(k);
      std::copy(F, F + neqns, Fall.begin() + k * neqns);
      if (blocks != nullptr) {
        // Each node takes 3 * n2 values, A then B then C. With two equations, node 1 starts at 12,
        // its B at 16 and its C at 20.
        double *dst = blocks->data() + k * 3 * n2;
        std::copy(A, A + n2, dst);
        std::copy(B, B + n2, dst + n2);
        std::copy(C, C + n2, dst + 2 * n2);
      }
    }
  }
};

}  // namespace

JacobianReport check_jacobian(int neq, int nNodes, double *sol, double *F,
                              double *A, double *B, double *C,
                              const JacobianCheckOptions &opt) {
  const int n2 = neq * neq;
  // Per-unknown steps apply only when there is exactly one per equation; otherwise the common
  // absStep is used.
  auto absStep = [&](int v) {
    return static_cast<int>(opt.absSteps.size()) == neq ? opt.absSteps[v] : opt.absStep;
  };
  Sweep sw{neq, n2, F, A, B, C};
  std::vector<double> Fbase(nNodes * neq), Fp(nNodes * neq), Fm(nNodes * neq);
  std::vector<double> analytic(nNodes * 3 * n2), numeric(nNodes * 3 * n2, 0.);
  sw.run(nNodes - 1, Fbase, &analytic);

  for (int m = 0; m < nNodes; m++) {
    // Unknowns of node m enter no residual beyond node m+1, so the sweep can stop there.
    int last = std::min(m + 1, nNodes - 1);
    for (int v = 0; v < neq; v++) {
      double &cv = sol[m * neq + v];
      const double c0 = cv;
      // The absolute part keeps the step above zero when the unknown itself is 0.
      const double h = opt.relStep * std::fabs(c0) + absStep(v);
      cv = c0 + h;
      // The step as actually stored after rounding; dividing by hp + hm instead of 2h keeps that
      // rounding out of the derivative.
      double hp = cv - c0;
      sw.run(last, Fp, nullptr);
      cv = c0 - h;
      double hm = c0 - cv;
      sw.run(last, Fm, nullptr);
      // Restores the saved value exactly, where undoing the shift by arithmetic could leave a
      // rounding error.
      cv = c0;
      // Node k = m-1 sees v through C, k = m through B, k = m+1 through A.
      for (int k = std::max(m - 1, 0); k <= last; k++) {
        int blk = k == m - 1 ? 2 : (k == m ? 1 : 0);
        for (int e = 0; e < neq; e++)
          numeric[k * 3 * n2 + blk * n2 + e * neq + v] =
              (Fp[k * neq + e] - Fm[k * neq + e]) / (hp + hm);
      }
    }
  }

  // Size of unknown v of the node that column block blk refers to.
  auto size = [&](int k, int blk, int v) {
    int node = k + blk - 1;
    // This equals the difference step divided by relStep, so a zero unknown still has a size:
    // absStep 1e-9 with relStep 1e-6 gives 1e-3.
    return std::fabs(sol[node * neq + v]) + absStep(v) / opt.relStep;
  };
  JacobianReport r;
  for (int k = 0; k < nNodes; k++) {
    for (int e = 0; e < neq; e++) {
      // The largest derivative times unknown size in the row, which makes entries of unknowns with
      // different units comparable.
      double rowScale = 0.;
      for (int blk = 0; blk < 3; blk++) {
        // The end nodes lack a neighbour on one side, and size would read outside sol there.
        if ((blk == 0 && k == 0) || (blk == 2 && k == nNodes - 1)) continue;
        for (int v = 0; v < neq; v++) {
          int i = k * 3 * n2 + blk * n2 + e * neq + v;
          double s = size(k, blk, v);
          rowScale = std::max({rowScale, std::fabs(analytic[i]) * s, std::fabs(numeric[i]) * s});
        }
      }
      for (int blk = 0; blk < 3; blk++) {
        if ((blk == 0 && k == 0) || (blk == 2 && k == nNodes - 1)) continue;
        const char name = "ABC"[blk];
        for (int v = 0; v < neq; v++) {
          int i = k * 3 * n2 + blk * n2 + e * neq + v;
          double a = analytic[i], n = numeric[i];
          // The sweep would ignore it: never skipped, always reported.
          const bool offDiagonal = diagonalAC != 0 && blk != 1 && e != v && a != 0.;
          if (!offDiagonal && opt.skip && opt.skip(k, name, e, v)) {
            r.skipped++;
            continue;
          }
          // The floor keeps difference noise in tiny entries from counting as a full error. With a
          // = 0, n = 1e-9, rowScale and size 1 and rowFloor 1e-6, the error is about 0.001 instead
          // of 1.
          double scale = std::max(std::fabs(a), std::fabs(n)) +
                         opt.rowFloor * rowScale / size(k, blk, v);
          double err = scale > 0. ? std::fabs(a - n) / scale : 0.;
          // A NaN error would fail every comparison below and pass unnoticed; infinity exceeds any
          // finite tolerance.
          if (!std::isfinite(a) || !std::isfinite(n)) err = INFINITY;
          JacobianEntry ent{k, name, e, v, a, n, err, offDiagonal};
          r.checked++;
          r.offDiagonal += offDiagonal;
          // The first compared entry is taken even with error 0, and ties keep the earlier one.
          if (r.worst.node < 0 || err > r.worst.error) r.worst = ent;
          if (err > opt.tol || offDiagonal) r.mismatches.push_back(ent);
        }
      }
    }
  }
  return r;
}

std::string format_report(const JacobianReport &r, int maxListed) {
  char line[200];
  std::string s;
  snprintf(line, sizeof line, "%d entries compared, %d skipped, %zu mismatches\n",
           r.checked, r.skipped, r.mismatches.size());
  s += line;
  // Off-diagonal entries are put among the mismatches whatever their error, so this count is part
  // of the total above.
  if (r.offDiagonal > 0) {
    snprintf(line, sizeof line,
             "%d of them written off the diagonal of A or C, but the model declares "
             "diagonalAC = 1\n", r.offDiagonal);
    s += line;
  }
  auto put = [&](const char *what, const JacobianEntry &x) {
    snprintf(line, sizeof line,
             "%s node %d %c[%d][%d]: analytic %.10g numeric %.10g (error %.3g)%s\n",
             what, x.node, x.block, x.eq, x.var, x.analytic, x.numeric, x.error,
             x.offDiagonal ? ", off the diagonal" : "");
    s += line;
  };
  if (r.worst.node >= 0) put("worst", r.worst);
  // maxListed shortens only the listing; the first line still gives the full count.
  for (size_t i = 0; i < r.mismatches.size() && static_cast<int>(i) < maxListed; i++)
    put("  mismatch", r.mismatches[i]);
  return s;
}
