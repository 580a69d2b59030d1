// lufacv: the dense kernel of the block-tridiagonal sweep.
// lufac, lusubst and matinvNMC invert one n x n row-major block; matmul,
// matvec and their _sub forms are the block products runband needs.
// The work vectors are sized once by initLUFACV (called by the solver's
// set-up); nothing here allocates while the solver iterates, and no routine
// ends the run.
#ifndef DORVANTIC_LUFACV_H
#define DORVANTIC_LUFACV_H

// Position of U(a,b) (row-packed) and of L(b,a) (column-packed) in the
// packed factors of an n x n matrix, for 0 <= a <= b < n.
inline int lufacv_pos(int n, int a, int b) { return a * (2 * n - a - 1) / 2 + b; }

// Factorise the n x n row-major block A as P A = L U (Crout form, partial
// pivoting by rows; among equal pivot magnitudes the lowest row wins). Rows
// of A are exchanged in place. L (unit diagonal, stored) is packed by
// columns, U by rows, both at lufacv_pos; perm[i] is the original index of
// the row at position i. Returns 1, or -1 after writing one of three
// messages (no line end; stderr flushed) when a pivot is exactly 0.
int lufac(int n, double *A, double *L, double *U, int *perm);

// X := column col of the inverse of the matrix that lufac factorised.
void lusubst(int n, const double *L, const double *U, const int *perm, int col,
             double *X);

// Ainv := inverse of A, through the module's work storage; Ainv may be A.
// Returns 1, or -1 when lufac fails (Ainv not written, rows of A may be
// exchanged). Needs initLUFACV(n') with n' >= n.
int matinvNMC(int n, double *Ainv, double *A);

// Block products, n x n row-major; each entry's products are taken with k
// ascending. P must not overlap Q or R; y must not overlap M or v.
void matmul(int n, double *P, const double *Q, const double *R);      // P = Q R
void matvec(int n, double *y, const double *M, const double *v);      // y = M v
void matmul_sub(int n, double *P, const double *Q, const double *R);  // P -= Q R
void matvec_sub(int n, double *y, const double *M, const double *v);  // y -= M v

// Work storage for blocks of size n: X, L, U in one vector of n(n+2)
// doubles, perm of n integers. freeLUFACV releases both (harmless twice).
void initLUFACV(int n);
void freeLUFACV();

// The same operations for one block size n, chosen once at set-up (sizes
// up to 8 are compiled for their size; others use the general forms).
// Each takes n like the routines above and gives identical results.
struct LufacvKernels {
  int (*inv)(int n, double *Ainv, double *A);                     // matinvNMC
  void (*mul)(int n, double *P, const double *Q, const double *R);      // matmul
  void (*mul_sub)(int n, double *P, const double *Q, const double *R);  // matmul_sub
  void (*vec)(int n, double *y, const double *M, const double *v);      // matvec
  void (*vec_sub)(int n, double *y, const double *M, const double *v);  // matvec_sub
};
const LufacvKernels *lufacv_kernels(int n);

// The TRUE_FABS setting (1: pivot magnitudes are true absolute values).
int lufacv_true_fabs();

#endif
