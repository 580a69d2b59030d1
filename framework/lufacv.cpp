// lufacv: LU factorisation and inversion of one diagonal block, and the
// block products of the sweep. Called by nl3bandv (runband and its set-up).
// Every sum is taken with k ascending and subtracted term by term from its
// starting value, so results do not depend on the compiler's choices
// (fused multiply-add is off for the whole build).
#include "lufacv.h"

#include <cmath>
#include <cstdio>

#include "support.h"

namespace {

double *work;    // X (n), then L and U (n(n+1)/2 each)
int *workPerm;   // n
int workN;       // block size the work storage was made for

inline void swap_d(double &a, double &b) {
  double s = a;
  a = b;
  b = s;
}

}  // namespace

int lufacv_true_fabs() { return 1; }

void initLUFACV(int n) {
  freeLUFACV();
  work = dvector(n * (n + 2));
  workPerm = ivector(n);
  workN = n;
}

void freeLUFACV() {
  free_dvector(&work);
  free_ivector(&workPerm);
  workN = 0;
}

int lufac(int n, double *A, double *L, double *U, int *perm) {
  for (int i = 0; i < n; i++) perm[i] = i;

  // Column 0: a strictly larger magnitude replaces the pivot.
  int p = 0;
  double big = std::fabs(A[0]);
  for (int r = 1; r < n; r++) {
    double a = std::fabs(A[r * n]);
    if (a > big) {
      p = r;
      big = a;
    }
  }
  if (big == 0.) {
    fputs("lufac: col #0 is all zeroes", stderr);
    fflush(stderr);
    return -1;
  }
  if (p != 0) {
    int s = perm[0];
    perm[0] = perm[p];
    perm[p] = s;
    for (int k = 0; k < n; k++) swap_d(A[k], A[p * n + k]);
  }
  L[0] = 1.;
  U[0] = A[0];
  for (int b = 1; b < n; b++) {
    U[b] = A[b];             // pos(0,b) = b
    L[b] = A[b * n] / U[0];  // L(b,0)
  }

  for (int i = 1; i < n - 1; i++) {
    // Candidates of column i, row i first; only a strictly larger
    // magnitude replaces the pivot, so the lowest row wins ties.
    p = i;
    big = 0.;
    for (int r = i; r < n; r++) {
      double s = A[r * n + i];
      for (int k = 0; k < i; k++)
        s -= L[lufacv_pos(n, k, r)] * U[lufacv_pos(n, k, i)];
      double a = std::fabs(s);
      if (r == i || a > big) {
        p = r;
        big = a;
      }
    }
    if (big == 0.) {
      fputs("lufac(pivot):  no unique solution exists", stderr);
      fflush(stderr);
      return -1;
    }
    if (p != i) {
      int s = perm[i];
      perm[i] = perm[p];
      perm[p] = s;
      for (int k = 0; k < i; k++)
        swap_d(L[lufacv_pos(n, k, i)], L[lufacv_pos(n, k, p)]);
      for (int k = 0; k < n; k++) swap_d(A[i * n + k], A[p * n + k]);
    }
    const int ii = lufacv_pos(n, i, i);
    L[ii] = 1.;
    double d = A[i * n + i];
    for (int k = 0; k < i; k++)
      d -= L[lufacv_pos(n, k, i)] * U[lufacv_pos(n, k, i)];
    U[ii] = d;
    for (int b = i + 1; b < n; b++) {
      double u = A[i * n + b];
      for (int k = 0; k < i; k++)
        u -= L[lufacv_pos(n, k, i)] * U[lufacv_pos(n, k, b)];
      U[lufacv_pos(n, i, b)] = u;
      double l = A[b * n + i];
      for (int k = 0; k < i; k++)
        l -= L[lufacv_pos(n, k, b)] * U[lufacv_pos(n, k, i)];
      L[lufacv_pos(n, i, b)] = l / d;
    }
  }

  // Last diagonal element (for n = 1 this is A(0,0) itself).
  const int m = n - 1;
  double d = A[m * n + m];
  for (int k = 0; k < m; k++) d -= L[lufacv_pos(n, k, m)] * U[lufacv_pos(n, k, m)];
  if (d == 0.) {
    fputs("lufac:  no unique solution exists", stderr);
    fflush(stderr);
    return -1;
  }
  const int mm = lufacv_pos(n, m, m);
  L[mm] = 1.;
  U[mm] = d;
  return 1;
}

void lusubst(int n, const double *L, const double *U, const int *perm, int col,
             double *X) {
  for (int i = 0; i < n; i++) {
    double s = perm[i] == col ? 1. : 0.;
    for (int k = 0; k < i; k++) s -= L[lufacv_pos(n, k, i)] * X[k];
    X[i] = s;
  }
  X[n - 1] = X[n - 1] / U[lufacv_pos(n, n - 1, n - 1)];
  for (int i = n - 2; i >= 0; i--) {
    const double *Ui = U + lufacv_pos(n, i, 0);  // row i: U(i,b) at Ui[b]
    double s = X[i];
    for (int b = i + 1; b < n; b++) s -= Ui[b] * X[b];
    X[i] = s / Ui[i];
  }
}

int matinvNMC(int n, double *Ainv, double *A) {
  double *X = work;
  double *L = work + n;
  double *U = L + n * (n + 1) / 2;
  if (lufac(n, A, L, U, workPerm) < 0) return -1;
  for (int col = 0; col < n; col++) {
    lusubst(n, L, U, workPerm, col, X);
    for (int r = 0; r < n; r++) Ainv[r * n + col] = X[r];
  }
  return 1;
}

// Row by row, the products of row k of R added into row r of P with k
// ascending: each entry gets the same order as a dot product over k.
void matmul(int n, double *P, const double *Q, const double *R) {
  for (int r = 0; r < n; r++) {
    double *Pr = P + r * n;
    const double *Qr = Q + r * n;
    const double q0 = Qr[0];
    for (int col = 0; col < n; col++) Pr[col] = q0 * R[col];
    for (int k = 1; k < n; k++) {
      const double q = Qr[k];
      const double *Rk = R + k * n;
      for (int col = 0; col < n; col++) Pr[col] += q * Rk[col];
    }
  }
}

void matmul_sub(int n, double *P, const double *Q, const double *R) {
  for (int r = 0; r < n; r++) {
    double *Pr = P + r * n;
    const double *Qr = Q + r * n;
    for (int k = 0; k < n; k++) {
      const double q = Qr[k];
      const double *Rk = R + k * n;
      for (int col = 0; col < n; col++) Pr[col] -= q * Rk[col];
    }
  }
}

void matvec(int n, double *y, const double *M, const double *v) {
  for (int r = 0; r < n; r++) {
    const double *Mr = M + r * n;
    double s = Mr[0] * v[0];
    for (int k = 1; k < n; k++) s += Mr[k] * v[k];
    y[r] = s;
  }
}

void matvec_sub(int n, double *y, const double *M, const double *v) {
  for (int r = 0; r < n; r++) {
    const double *Mr = M + r * n;
    double s = y[r];
    for (int k = 0; k < n; k++) s -= Mr[k] * v[k];
    y[r] = s;
  }
}
