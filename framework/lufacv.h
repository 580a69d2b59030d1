// lufacv: the dense kernel of the block-tridiagonal sweep.
// lufac, lusubst and matinvNMC invert one n x n row-major block; matmul,
// matvec and their _sub forms are the block products runband needs, and
// the _rdiag/_ldiag forms the same products with a diagonal block.
// lufacv_sweep hands a Newton solver the kernels of its sweep, chosen once
// for its block size and the model's block shape.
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

// The same products when one factor is diagonal: R in matmul_rdiag, Q in
// matmul_sub_ldiag, M in matvec_sub_ldiag. That block is stored in full
// with every entry off its diagonal +0 (as runband's clearing leaves the
// entries evalf does not write). The results are those of the full forms
// bit for bit, for any values (zeros of either sign, infinities, NaN):
// the products with the zeros off the diagonal are skipped only where
// they cannot change a result.
void matmul_rdiag(int n, double *P, const double *Q, const double *R);      // P = Q R
void matmul_sub_ldiag(int n, double *P, const double *Q, const double *R);  // P -= Q R
void matvec_sub_ldiag(int n, double *y, const double *M, const double *v);  // y -= M v

// Work storage for blocks of size n: X, L, U in one vector of n(n+2)
// doubles, perm of n integers. freeLUFACV releases both (harmless twice).
void initLUFACV(int n);
void freeLUFACV();

// The kernels of one block-tridiagonal sweep (row j: A_j d_{j-1} + B_j d_j
// + C_j d_{j+1} = F_j), chosen once at a solver's set-up for the block
// size n and the model's declaration diagonalAC (non-zero: every A and C
// block is diagonal, see dorvantic.h). With diagonal blocks the products
// with A and C are the diagonal forms, which give the same results, so a
// solver calls the same members either way and its loop tests nothing:
//   node 0:         inv(B); mulC(W_0, B, C); vec(y_0, B, F)
//   0 < j < last:   vecSubA(F, A, y_{j-1}); mulSubA(B, A, W_{j-1}); inv(B);
//                   mulC(W_j, B, C); vec(y_j, B, F)
//   last node:      mulSubA(B, A, W_{j-1}); vecSubA(F, A, y_{j-1}); inv(B);
//                   vec(y_j, B, F)
//   back, j = last-1 .. 0:  vecSub(y_j, W_j, y_{j+1})
// Sizes up to 12 are compiled for their size, others use the general forms
// above; every member gives the results of its general form bit for bit
// (the sized inv reads A only, where matinvNMC exchanges its rows). inv
// needs initLUFACV(n') with n' >= n.
struct LufacvSweep {
  int (*inv)(int n, double *Ainv, double *A);                          // B := inverse of B
  void (*mulC)(int n, double *W, const double *Binv, const double *C);     // W = Binv C
  void (*mulSubA)(int n, double *B, const double *A, const double *W);     // B -= A W
  void (*vec)(int n, double *y, const double *Binv, const double *F);      // y = Binv F
  void (*vecSubA)(int n, double *F, const double *A, const double *y);     // F -= A y
  void (*vecSub)(int n, double *y, const double *W, const double *ynext);  // y -= W ynext
};
const LufacvSweep *lufacv_sweep(int n, int diagonalAC);

// The TRUE_FABS setting (1: pivot magnitudes are true absolute values).
int lufacv_true_fabs();

#endif
