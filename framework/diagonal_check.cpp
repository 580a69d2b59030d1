// diagonal_check: the checking kernels of the diagonalAC declaration (see
// diagonal_check.h). Called by nl3bandv (runband) and bdf_newton at the
// start of each Newton iteration, and armed by the start-up sequence.
#include "diagonal_check.h"

#include <cstdio>

#include "dorvantic.h"
#include "nl3bandv.h"

namespace {

struct CheckRecord {
  bool due = false;                     // the next iteration is checked
  const LufacvSweep *checked = nullptr;  // the kernels the checking ones call
} check;

// Ends the run at the first entry of block `name` (A: the previous node's
// unknowns, C: the next node's) off the diagonal that is not zero; a NaN
// counts as written.
void check_block(int n, const double *blk, char name) {
  for (int e = 0; e < n; e++)
    for (int v = 0; v < n; v++) {
      const double x = blk[e * n + v];
      if (e == v || x == 0.) continue;
      const int other = name == 'A' ? lastSolve.curNode - 1 : lastSolve.curNode + 1;
      char text[320];  // more than msgBuf holds, for the largest numbers
      snprintf(text, sizeof text, trOffDiagonal.text, lastSolve.curNode, e, name, e, v, x, v, other);
      exitTR(trOffDiagonal.code, text);
    }
}

void mulC_checked(int n, double *W, const double *Binv, const double *C) {
  check_block(n, C, 'C');
  check.checked->mulC(n, W, Binv, C);
}

void mulSubA_checked(int n, double *B, const double *A, const double *W) {
  check_block(n, A, 'A');
  check.checked->mulSubA(n, B, A, W);
}

int inv_of(int n, double *Ainv, double *A) { return check.checked->inv(n, Ainv, A); }
void vec_of(int n, double *y, const double *Binv, const double *F) {
  check.checked->vec(n, y, Binv, F);
}
void vecSubA_of(int n, double *F, const double *A, const double *y) {
  check.checked->vecSubA(n, F, A, y);
}
void vecSub_of(int n, double *y, const double *W, const double *ynext) {
  check.checked->vecSub(n, y, W, ynext);
}

constexpr LufacvSweep kChecking = {inv_of, mulC_checked, mulSubA_checked,
                                   vec_of, vecSubA_of,   vecSub_of};

#ifdef NDEBUG
constexpr bool kEveryIteration = false;
#else
constexpr bool kEveryIteration = true;
#endif

}  // namespace

void diagonal_check_arm() { check.due = diagonalAC != 0; }

const LufacvSweep *diagonal_check_kernels(const LufacvSweep *kernels) {
  if (!check.due && !(kEveryIteration && diagonalAC != 0)) return kernels;
  check.due = false;
  check.checked = kernels;
  return &kChecking;
}
