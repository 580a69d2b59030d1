// lufacv: LU factorisation and inversion of one diagonal block, and the
// block products of the sweep. Called by nl3bandv (runband and its set-up).
// Every sum is taken with k ascending and subtracted term by term from its
// starting value, so results do not depend on the compiler's choices
// (fused multiply-add is off for the whole build).
#include "lufacv.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "support.h"

namespace {

double *work;    // X (n), then L and U (n(n+1)/2 each)
int *workPerm;   // n

// A block that cannot be inverted: the reason on stderr, without a line
// end (the caller says where), and -1 for the caller.
int singular(const char *why) {
  fputs(why, stderr);
  fflush(stderr);
  return -1;
}

inline void swap_d(double &a, double &b) {
  double s = a;
  a = b;
  b = s;
}

// Offsets: row a of U and column a of L start at a*(2n-a-1)/2, so
// U(a,b) = U[off(a) + b] and L(b,a) = L[off(a) + b]; off(a+1) = off(a) +
// n-a-1. The loops run over whole packed rows and columns (contiguous),
// and each entry still receives its products with k ascending.
template <int N>
int lufac_t(int nRun, double *A, double *L, double *U, int *perm) {
  const int n = N > 0 ? N : nRun;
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
  if (big == 0.) return singular("lufac: col #0 is all zeroes");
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

  int offI = n - 1;  // off(i) for i = 1
  for (int i = 1; i < n - 1; i++, offI += n - i) {
    // Candidates s_r of column i, kept in column i of L (rows i..n-1)
    // until they are divided by the pivot.
    double *Li = L + offI;
    for (int r = i; r < n; r++) Li[r] = A[r * n + i];
    for (int k = 0, offK = 0; k < i; offK += n - k - 1, k++) {
      const double u = U[offK + i];
      const double *Lk = L + offK;
      for (int r = i; r < n; r++) Li[r] -= Lk[r] * u;
    }
    // Only a strictly larger magnitude replaces the pivot, so the lowest
    // row wins ties (and a NaN candidate never wins).
    p = i;
    big = std::fabs(Li[i]);
    for (int r = i + 1; r < n; r++) {
      const double a = std::fabs(Li[r]);
      if (a > big) {
        p = r;
        big = a;
      }
    }
    if (big == 0.) return singular("lufac(pivot):  no unique solution exists");
    if (p != i) {
      int s = perm[i];
      perm[i] = perm[p];
      perm[p] = s;
      for (int k = 0, offK = 0; k < i; offK += n - k - 1, k++)
        swap_d(L[offK + i], L[offK + p]);
      swap_d(Li[i], Li[p]);  // the candidates move with their rows
      for (int k = 0; k < n; k++) swap_d(A[i * n + k], A[p * n + k]);
    }
    const double d = Li[i];
    U[offI + i] = d;
    Li[i] = 1.;
    double *Ui = U + offI;
    for (int b = i + 1; b < n; b++) Ui[b] = A[i * n + b];
    for (int k = 0, offK = 0; k < i; offK += n - k - 1, k++) {
      const double l = L[offK + i];
      const double *Uk = U + offK;
      for (int b = i + 1; b < n; b++) Ui[b] -= l * Uk[b];
    }
    for (int b = i + 1; b < n; b++) Li[b] = Li[b] / d;
  }

  // Last diagonal element (for n = 1 this is A(0,0) itself).
  const int m = n - 1;
  double d = A[m * n + m];
  for (int k = 0, offK = 0; k < m; offK += n - k - 1, k++) d -= L[offK + m] * U[offK + m];
  if (d == 0.) return singular("lufac:  no unique solution exists");
  const int mm = lufacv_pos(n, m, m);
  L[mm] = 1.;
  U[mm] = d;
  return 1;
}

}  // namespace

// Forward substitution by columns of L: X[i] still gets its products with
// k ascending, since X[k] is final before column k is applied.
void lusubst(int n, const double *L, const double *U, const int *perm, int col,
             double *X) {
  for (int i = 0; i < n; i++) X[i] = perm[i] == col ? 1. : 0.;
  for (int k = 0, offK = 0; k < n - 1; offK += n - k - 1, k++) {
    const double x = X[k];
    const double *Lk = L + offK;
    for (int i = k + 1; i < n; i++) X[i] -= Lk[i] * x;
  }
  int offI = lufacv_pos(n, n - 1, 0);
  X[n - 1] = X[n - 1] / U[offI + n - 1];
  for (int i = n - 2; i >= 0; i--) {
    offI -= n - i - 1;
    const double *Ui = U + offI;  // row i: U(i,b) at Ui[b]
    double s = X[i];
    for (int b = i + 1; b < n; b++) s -= Ui[b] * X[b];
    X[i] = s / Ui[i];
  }
}

namespace {

// All n columns of the inverse at once: row i of Ainv holds X[i] of every
// column, so each row operation below is lusubst's step for all columns,
// entry by entry in the same order (the same results as n lusubst calls).
template <int N>
int matinvNMC_t(int nRun, double *Ainv, double *A) {
  const int n = N > 0 ? N : nRun;
  double *L = work + n;
  double *U = L + n * (n + 1) / 2;
  if (lufac_t<N>(n, A, L, U, workPerm) < 0) return -1;
  // A is not read from here on, so Ainv may be A.
  for (int i = 0; i < n; i++) {
    double *Yi = Ainv + i * n;
    for (int col = 0; col < n; col++) Yi[col] = 0.;
    Yi[workPerm[i]] = 1.;
  }
  for (int k = 0, offK = 0; k < n - 1; offK += n - k - 1, k++) {
    const double *Yk = Ainv + k * n;
    const double *Lk = L + offK;
    for (int i = k + 1; i < n; i++) {
      const double l = Lk[i];
      double *Yi = Ainv + i * n;
      for (int col = 0; col < n; col++) Yi[col] -= l * Yk[col];
    }
  }
  int offI = lufacv_pos(n, n - 1, 0);
  for (int i = n - 1; i >= 0; i--) {
    const double *Ui = U + offI;
    double *Yi = Ainv + i * n;
    for (int b = i + 1; b < n; b++) {
      const double u = Ui[b];
      const double *Yb = Ainv + b * n;
      for (int col = 0; col < n; col++) Yi[col] -= u * Yb[col];
    }
    const double d = Ui[i];
    for (int col = 0; col < n; col++) Yi[col] = Yi[col] / d;
    if (i > 0) offI -= n - i;
  }
  return 1;
}

// The loops of a sized kernel unrolled (completely up to size 8).
#define LUFACV_UNROLL _Pragma("GCC unroll 8")

// matinvNMC_t's operations for a size the compiler knows, on local copies
// (no aliasing between the factors, loops unrolled): the same products,
// sums, divisions and pivot choices in the same order, so the same bits.
// The columns of the inverse are held in pivot order, Z(i, m) = Ainv(i,
// perm[m]): the forward substitution starts from the identity, and since
// column m stays zero above row m, step k only changes columns 0..k (the
// skipped products are zeros subtracted from 0 or 1, which change
// nothing while the multipliers are finite; partial pivoting keeps them
// within 1, and with an infinite or NaN one every column is done).
template <int N>
int matinv_sized(int nRun, double *Ainv, double *A) {
  if constexpr (N == 0) {
    return matinvNMC_t<0>(nRun, Ainv, A);
  } else {
    double a[N][N], l[N][N], u[N][N], z[N][N];
    int perm[N];
    LUFACV_UNROLL
    for (int r = 0; r < N; r++) {
      perm[r] = r;
      LUFACV_UNROLL
      for (int k = 0; k < N; k++) a[r][k] = A[r * N + k];
    }
    int p = 0;
    double big = std::fabs(a[0][0]);
    LUFACV_UNROLL
    for (int r = 1; r < N; r++) {
      const double v = std::fabs(a[r][0]);
      if (v > big) {
        p = r;
        big = v;
      }
    }
    if (big == 0.) return singular("lufac: col #0 is all zeroes");
    if (p != 0) {
      const int t = perm[0];
      perm[0] = perm[p];
      perm[p] = t;
      LUFACV_UNROLL
      for (int k = 0; k < N; k++) swap_d(a[0][k], a[p][k]);
    }
    u[0][0] = a[0][0];
    LUFACV_UNROLL
    for (int b = 1; b < N; b++) {
      u[0][b] = a[0][b];
      l[b][0] = a[b][0] / u[0][0];
    }
    LUFACV_UNROLL
    for (int i = 1; i < N - 1; i++) {
      double s[N];
      LUFACV_UNROLL
      for (int r = i; r < N; r++) s[r] = a[r][i];
      LUFACV_UNROLL
      for (int k = 0; k < i; k++) {
        const double uk = u[k][i];
        LUFACV_UNROLL
        for (int r = i; r < N; r++) s[r] -= l[r][k] * uk;
      }
      p = i;
      big = std::fabs(s[i]);
      LUFACV_UNROLL
      for (int r = i + 1; r < N; r++) {
        const double v = std::fabs(s[r]);
        if (v > big) {
          p = r;
          big = v;
        }
      }
      if (big == 0.) return singular("lufac(pivot):  no unique solution exists");
      if (p != i) {
        const int t = perm[i];
        perm[i] = perm[p];
        perm[p] = t;
        LUFACV_UNROLL
        for (int k = 0; k < i; k++) swap_d(l[i][k], l[p][k]);
        swap_d(s[i], s[p]);
        LUFACV_UNROLL
        for (int k = i + 1; k < N; k++) swap_d(a[i][k], a[p][k]);
      }
      const double d = s[i];
      u[i][i] = d;
      LUFACV_UNROLL
      for (int b = i + 1; b < N; b++) u[i][b] = a[i][b];
      LUFACV_UNROLL
      for (int k = 0; k < i; k++) {
        const double lk = l[i][k];
        LUFACV_UNROLL
        for (int b = i + 1; b < N; b++) u[i][b] -= lk * u[k][b];
      }
      LUFACV_UNROLL
      for (int b = i + 1; b < N; b++) l[b][i] = s[b] / d;
    }
    constexpr int m = N - 1;
    double d = a[m][m];
    LUFACV_UNROLL
    for (int k = 0; k < m; k++) d -= l[m][k] * u[k][m];
    if (d == 0.) return singular("lufac:  no unique solution exists");
    u[m][m] = d;

    bool finite = true;
    LUFACV_UNROLL
    for (int i = 1; i < N; i++)
      LUFACV_UNROLL
      for (int k = 0; k < i; k++) finite &= std::fabs(l[i][k]) <= DBL_MAX;
    LUFACV_UNROLL
    for (int i = 0; i < N; i++)
      LUFACV_UNROLL
      for (int k = 0; k < N; k++) z[i][k] = i == k ? 1. : 0.;
    if (finite) {
      LUFACV_UNROLL
      for (int k = 0; k < N - 1; k++)
        LUFACV_UNROLL
        for (int i = k + 1; i < N; i++) {
          const double lk = l[i][k];
          LUFACV_UNROLL
          for (int c = 0; c <= k; c++) z[i][c] -= lk * z[k][c];
        }
    } else {
      LUFACV_UNROLL
      for (int k = 0; k < N - 1; k++)
        LUFACV_UNROLL
        for (int i = k + 1; i < N; i++) {
          const double lk = l[i][k];
          LUFACV_UNROLL
          for (int c = 0; c < N; c++) z[i][c] -= lk * z[k][c];
        }
    }
    LUFACV_UNROLL
    for (int i = N - 1; i >= 0; i--) {
      LUFACV_UNROLL
      for (int b = i + 1; b < N; b++) {
        const double ub = u[i][b];
        LUFACV_UNROLL
        for (int c = 0; c < N; c++) z[i][c] -= ub * z[b][c];
      }
      const double di = u[i][i];
      LUFACV_UNROLL
      for (int c = 0; c < N; c++) z[i][c] = z[i][c] / di;
    }
    LUFACV_UNROLL
    for (int i = 0; i < N; i++)
      LUFACV_UNROLL
      for (int c = 0; c < N; c++) Ainv[i * N + perm[c]] = z[i][c];
    return 1;
  }
}

// Row by row, the products of row k of R added into row r of P with k
// ascending: each entry gets the same order as a dot product over k.
template <int N>
void matmul_t(int nRun, double *P, const double *Q, const double *R) {
  const int n = N > 0 ? N : nRun;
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

template <int N>
void matmul_sub_t(int nRun, double *P, const double *Q, const double *R) {
  const int n = N > 0 ? N : nRun;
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

template <int N>
void matvec_t(int nRun, double *y, const double *M, const double *v) {
  const int n = N > 0 ? N : nRun;
  for (int r = 0; r < n; r++) {
    const double *Mr = M + r * n;
    double s = Mr[0] * v[0];
    for (int k = 1; k < n; k++) s += Mr[k] * v[k];
    y[r] = s;
  }
}

template <int N>
void matvec_sub_t(int nRun, double *y, const double *M, const double *v) {
  const int n = N > 0 ? N : nRun;
  for (int r = 0; r < n; r++) {
    const double *Mr = M + r * n;
    double s = y[r];
    for (int k = 0; k < n; k++) s -= Mr[k] * v[k];
    y[r] = s;
  }
}

// ---- products with a diagonal block ----
// The full forms add or subtract, entry by entry, the products with the
// zeros off the diagonal. With finite partners those products are zeros,
// which change a result only through the sign of a zero: x + 0 = x and
// x - 0 = x for x != 0, p - m = -m for m != 0 whatever zero p became, and
// a sum of zeros is -0 only when every term is -0 (a difference p - m is
// -0 only for p = -0, m = +0). So the forms below take the one product,
// and only where that leaves a -0 do the full form's own operations
// decide; with an infinite or NaN partner the whole row or block takes
// the full form. The differences are tested after the fact, by bit
// operations without branches.

constexpr uint64_t kSignBit = 1ull << 63;

inline uint64_t bits_of(double x) {
  uint64_t b;
  memcpy(&b, &x, sizeof b);
  return b;
}

inline bool is_plus_zero(double x) { return bits_of(x) == 0; }

// Top bit set when x is infinite or NaN (exponent field all ones).
inline uint64_t nonfinite_bit(double x) {
  return (bits_of(x) & 0x7ff0000000000000ull) + (1ull << 52);
}

// Top bit clear when x is -0.
inline uint64_t not_minus_zero_bit(double x) {
  const uint64_t t = bits_of(x) ^ kSignBit;
  return t | (0 - t);
}

inline bool all_finite(int m, const double *v) {
  uint64_t bad = 0;
  LUFACV_UNROLL
  for (int i = 0; i < m; i++) bad |= nonfinite_bit(v[i]);
  return (bad & kSignBit) == 0;
}

// Entry (r, col) of Q R as matmul_t forms it.
inline double full_dot(int n, const double *Qr, const double *R, int col) {
  double s = Qr[0] * R[col];
  for (int k = 1; k < n; k++) s += Qr[k] * R[k * n + col];
  return s;
}

// Entry (r, col) of P - Q R as matmul_sub_t forms it from P(r, col) = p.
inline double full_dot_sub(int n, double p, const double *Qr, const double *R, int col) {
  for (int k = 0; k < n; k++) p -= Qr[k] * R[k * n + col];
  return p;
}

// P = Q R with R diagonal (entries off the diagonal +0).
template <int N>
void matmul_rdiag_t(int nRun, double *P, const double *Q, const double *R) {
  const int n = N > 0 ? N : nRun;
  for (int r = 0; r < n; r++) {
    double *Pr = P + r * n;
    const double *Qr = Q + r * n;
    // The full form's value for a column of R that is +0 throughout: -0
    // when every entry of the row has its sign set, NaN when one is not
    // finite (then the whole row takes the full form).
    double z = Qr[0] * 0.;
    for (int k = 1; k < n; k++) z += Qr[k] * 0.;
    if (z != 0.) {
      for (int col = 0; col < n; col++) Pr[col] = full_dot(n, Qr, R, col);
      continue;
    }
    for (int col = 0; col < n; col++) {
      const double d = R[col * n + col];
      if (is_plus_zero(d)) {
        Pr[col] = z;
        continue;
      }
      const double v = Qr[col] * d;
      // A +0 product makes the sum of zeros +0; a -0 one leaves it to
      // the signs of the other terms: those of z when Qr[col] has its
      // sign set, else the full form decides.
      if (v != 0. || !std::signbit(v))
        Pr[col] = v;
      else
        Pr[col] = std::signbit(Qr[col]) ? z : full_dot(n, Qr, R, col);
    }
  }
}

// P -= Q R with Q diagonal (entries off the diagonal zero).
template <int N>
void matmul_sub_ldiag_t(int nRun, double *P, const double *Q, const double *R) {
  const int n = N > 0 ? N : nRun;
  if (!all_finite(n * n, R)) {
    matmul_sub_t<N>(n, P, Q, R);
    return;
  }
  uint64_t keep = ~0ull;
  LUFACV_UNROLL
  for (int r = 0; r < n; r++) {
    double *Pr = P + r * n;
    const double *Rr = R + r * n;
    const double q = Q[r * n + r];
    LUFACV_UNROLL
    for (int col = 0; col < n; col++) {
      const double s = Pr[col] - q * Rr[col];
      Pr[col] = s;
      keep &= not_minus_zero_bit(s);
    }
  }
  if ((keep & kSignBit) != 0) return;
  for (int r = 0; r < n; r++)
    for (int col = 0; col < n; col++)
      if (bits_of(P[r * n + col]) == kSignBit)
        P[r * n + col] = full_dot_sub(n, -0., Q + r * n, R, col);
}

// y -= M v with M diagonal (entries off the diagonal zero).
template <int N>
void matvec_sub_ldiag_t(int nRun, double *y, const double *M, const double *v) {
  const int n = N > 0 ? N : nRun;
  if (!all_finite(n, v)) {
    matvec_sub_t<N>(n, y, M, v);
    return;
  }
  uint64_t keep = ~0ull;
  LUFACV_UNROLL
  for (int r = 0; r < n; r++) {
    const double s = y[r] - M[r * n + r] * v[r];
    y[r] = s;
    keep &= not_minus_zero_bit(s);
  }
  if ((keep & kSignBit) != 0) return;
  for (int r = 0; r < n; r++)
    if (bits_of(y[r]) == kSignBit) {
      double s = -0.;
      for (int k = 0; k < n; k++) s -= M[r * n + k] * v[k];
      y[r] = s;
    }
}

}  // namespace

int lufacv_true_fabs() { return 1; }

void initLUFACV(int n) {
  freeLUFACV();
  work = dvector(n * (n + 2));
  workPerm = ivector(n);
}

void freeLUFACV() {
  free_dvector(&work);
  free_ivector(&workPerm);
}

int lufac(int n, double *A, double *L, double *U, int *perm) {
  return lufac_t<0>(n, A, L, U, perm);
}
int matinvNMC(int n, double *Ainv, double *A) { return matinvNMC_t<0>(n, Ainv, A); }
void matmul(int n, double *P, const double *Q, const double *R) { matmul_t<0>(n, P, Q, R); }
void matmul_sub(int n, double *P, const double *Q, const double *R) {
  matmul_sub_t<0>(n, P, Q, R);
}
void matvec(int n, double *y, const double *M, const double *v) { matvec_t<0>(n, y, M, v); }
void matvec_sub(int n, double *y, const double *M, const double *v) {
  matvec_sub_t<0>(n, y, M, v);
}
void matmul_rdiag(int n, double *P, const double *Q, const double *R) {
  matmul_rdiag_t<0>(n, P, Q, R);
}
void matmul_sub_ldiag(int n, double *P, const double *Q, const double *R) {
  matmul_sub_ldiag_t<0>(n, P, Q, R);
}
void matvec_sub_ldiag(int n, double *y, const double *M, const double *v) {
  matvec_sub_ldiag_t<0>(n, y, M, v);
}

// The sweep's products (full A and C blocks, or diagonal ones) for block
// sizes the compiler sees as constants (loops unrolled and vectorised):
// the same operations in the same order as the general forms. Up to 12:
// the general forms' loop overhead makes sizes 9 to 11 cost up to 1.5
// times as much per N^3 as their sized forms, while from 12 on both cost
// about the same (bench_block_sizes).
namespace {
constexpr int kSizedMax = 12;
template <int N>
constexpr LufacvSweep sweepFull = {matinv_sized<N>, matmul_t<N>, matmul_sub_t<N>,
                                   matvec_t<N>,    matvec_sub_t<N>, matvec_sub_t<N>};
template <int N>
constexpr LufacvSweep sweepDiag = {matinv_sized<N>, matmul_rdiag_t<N>, matmul_sub_ldiag_t<N>,
                                   matvec_t<N>,    matvec_sub_ldiag_t<N>, matvec_sub_t<N>};
const LufacvSweep *const kSweep[2][kSizedMax + 1] = {
    {&sweepFull<0>, &sweepFull<1>, &sweepFull<2>, &sweepFull<3>, &sweepFull<4>,
     &sweepFull<5>, &sweepFull<6>, &sweepFull<7>, &sweepFull<8>, &sweepFull<9>,
     &sweepFull<10>, &sweepFull<11>, &sweepFull<12>},
    {&sweepDiag<0>, &sweepDiag<1>, &sweepDiag<2>, &sweepDiag<3>, &sweepDiag<4>,
     &sweepDiag<5>, &sweepDiag<6>, &sweepDiag<7>, &sweepDiag<8>, &sweepDiag<9>,
     &sweepDiag<10>, &sweepDiag<11>, &sweepDiag<12>}};
}  // namespace

const LufacvSweep *lufacv_sweep(int n, int diagonalAC) {
  return kSweep[diagonalAC != 0 ? 1 : 0][n >= 1 && n <= kSizedMax ? n : 0];
}
