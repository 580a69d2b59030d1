// The block kernel: lufac's pivoting and failure texts, the packed factor
// layout, inversion (also in place) and the block products.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "lufacv.h"

namespace {

constexpr int kMaxN = 8;

class Lufacv : public testing::Test {
 protected:
  void SetUp() override { initLUFACV(kMaxN); }
  void TearDown() override { freeLUFACV(); }
};

// lufac on a copy of M; returns the result, the stderr text and the factors.
struct Factored {
  int rc;
  std::string err;
  std::vector<double> A, L, U;
  std::vector<int> perm;
};

Factored factor(int n, const std::vector<double> &M) {
  Factored f{0, "", M, std::vector<double>(n * (n + 1) / 2, -7.),
             std::vector<double>(n * (n + 1) / 2, -7.), std::vector<int>(n, -1)};
  testing::internal::CaptureStderr();
  f.rc = lufac(n, f.A.data(), f.L.data(), f.U.data(), f.perm.data());
  f.err = testing::internal::GetCapturedStderr();
  return f;
}

double Lf(const Factored &f, int n, int r, int k) {  // L(r, k)
  return k > r ? 0. : f.L[lufacv_pos(n, k, r)];
}
double Uf(const Factored &f, int n, int r, int k) {  // U(r, k)
  return k < r ? 0. : f.U[lufacv_pos(n, r, k)];
}

TEST_F(Lufacv, OneByOneSucceedsExactlyForNonZero) {
  Factored f = factor(1, {-4.});
  EXPECT_EQ(f.rc, 1);
  EXPECT_EQ(f.err, "");
  EXPECT_EQ(f.U[0], -4.);
  EXPECT_EQ(f.L[0], 1.);
  double a = -4.;
  EXPECT_EQ(matinvNMC(1, &a, &a), 1);
  EXPECT_EQ(a, -0.25);

  f = factor(1, {0.});
  EXPECT_EQ(f.rc, -1);
  EXPECT_EQ(f.err, "lufac: col #0 is all zeroes");
}

struct FailCase {
  const char *what;
  int n;
  std::vector<double> M;
  const char *text;
  std::vector<int> perm;  // after the failure; empty: not checked
};

const FailCase kFail[] = {
    {"ZeroColumn", 3, {0, 1, 2, 0, 3, 4, 0, 5, 7}, "lufac: col #0 is all zeroes", {}},
    // Column 0 pivots on row 1 (2 beats 1, the later 1 does not replace
    // it); column 1's candidates are 0 and -2, so position 2 pivots; the
    // last diagonal element is then exactly 0.
    {"LastDiagonalZero", 3, {1, 2, 3, 2, 4, 6, 1, 0, 1},
     "lufac:  no unique solution exists", {1, 2, 0}},
    // All candidates of column 1 cancel to exactly 0.
    {"MiddlePivotZero", 3, {4, 2, 1, 2, 1, 3, 1, 0.5, 5},
     "lufac(pivot):  no unique solution exists", {0, 1, 2}},
    {"NaNPivotIsNotZero", 2, {NAN, 1, 1, 1}, "", {0, 1}},
};

class LufacFails : public Lufacv, public testing::WithParamInterface<FailCase> {};

TEST_P(LufacFails, WritesItsTextWithoutLineEnd) {
  const FailCase &fc = GetParam();
  Factored f = factor(fc.n, fc.M);
  EXPECT_EQ(f.err, fc.text);
  EXPECT_EQ(f.rc, fc.text[0] ? -1 : 1);
  if (!fc.perm.empty()) {
    EXPECT_EQ(f.perm, fc.perm);
  }
  // matinvNMC reports the same failure and leaves Ainv untouched.
  if (fc.text[0]) {
    std::vector<double> A = fc.M, Ainv(fc.n * fc.n, 9.);
    testing::internal::CaptureStderr();
    EXPECT_EQ(matinvNMC(fc.n, Ainv.data(), A.data()), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), fc.text);
    for (double v : Ainv) EXPECT_EQ(v, 9.);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, LufacFails, testing::ValuesIn(kFail),
                         [](const auto &paramInfo) { return paramInfo.param.what; });

struct TieCase {
  const char *what;
  std::vector<double> M;
  std::vector<int> perm;
};

// 3 x 3 matrices whose pivot candidates tie or differ by a hair.
const TieCase kTies[] = {
    // Column 0: |2| = |-2|, the lower row stays. Column 1: s = 4 and -4.
    {"TiesKeepLowerRows", {2, 1, 0, -2, 3, 1, 1, -3.5, 4}, {0, 1, 2}},
    // Column 1: s = 4 and -5, the later row wins.
    {"LargerLaterRowWins", {2, 1, 0, -2, 3, 1, 1, -4.5, 4}, {0, 2, 1}},
    // Column 0: -2 and 2 with a smaller first row; row 1 wins, row 2 ties.
    {"FirstMaximumOfColumnZero", {1, 1, 1, -2, 1, 0, 2, 0, 1}, {1, 0, 2}},
};

class LufacTies : public Lufacv, public testing::WithParamInterface<TieCase> {};

TEST_P(LufacTies, LowestRowAmongEqualMagnitudes) {
  Factored f = factor(3, GetParam().M);
  ASSERT_EQ(f.rc, 1) << f.err;
  EXPECT_EQ(f.perm, GetParam().perm);
}

INSTANTIATE_TEST_SUITE_P(Cases, LufacTies, testing::ValuesIn(kTies),
                         [](const auto &paramInfo) { return paramInfo.param.what; });

std::vector<double> random_block(std::mt19937 &g, int n, double diag) {
  std::uniform_real_distribution<double> u(-1., 1.);
  std::vector<double> M(n * n);
  for (double &v : M) v = u(g);
  for (int i = 0; i < n; i++) M[i * n + i] += (i % 2 ? -diag : diag);
  return M;
}

double eps_tol(int n) { return 64. * n * 2.220446049250313e-16; }

class LufacRandom : public Lufacv, public testing::WithParamInterface<int> {};

// P A = L U with unit diagonal L, through the packed position rule.
TEST_P(LufacRandom, FactorsReproducePermutedMatrix) {
  const int n = GetParam();
  std::mt19937 g(1000 + n);
  for (int trial = 0; trial < 20; trial++) {
    // Weak diagonal, so that pivoting happens.
    std::vector<double> M = random_block(g, n, 0.2);
    Factored f = factor(n, M);
    ASSERT_EQ(f.rc, 1);
    for (int i = 0; i < n; i++) {
      EXPECT_EQ(Lf(f, n, i, i), 1.);
      for (int k = 0; k < n; k++) {
        double s = 0.;
        for (int m = 0; m < n; m++) s += Lf(f, n, i, m) * Uf(f, n, m, k);
        EXPECT_NEAR(s, M[f.perm[i] * n + k], eps_tol(n) * 4.) << i << "," << k;
        EXPECT_EQ(f.A[i * n + k], M[f.perm[i] * n + k]);  // rows exchanged in A
      }
      // Partial pivoting keeps the multipliers within 1.
      for (int r = i + 1; r < n; r++) EXPECT_LE(std::fabs(Lf(f, n, r, i)), 1.);
    }
  }
}

TEST_P(LufacRandom, InverseInPlaceAndSeparate) {
  const int n = GetParam();
  std::mt19937 g(2000 + n);
  for (int trial = 0; trial < 20; trial++) {
    std::vector<double> M = random_block(g, n, 2. + n);
    std::vector<double> A = M, Ainv(n * n), inPlace = M;
    ASSERT_EQ(matinvNMC(n, Ainv.data(), A.data()), 1);
    ASSERT_EQ(matinvNMC(n, inPlace.data(), inPlace.data()), 1);
    EXPECT_EQ(inPlace, Ainv);
    for (int r = 0; r < n; r++)
      for (int k = 0; k < n; k++) {
        double s = 0.;
        for (int m = 0; m < n; m++) s += M[r * n + m] * Ainv[m * n + k];
        EXPECT_NEAR(s, r == k ? 1. : 0., eps_tol(n)) << r << "," << k;
      }
    // lusubst gives the same columns from the factors.
    std::vector<double> B = M, L(n * (n + 1) / 2), U(n * (n + 1) / 2), X(n);
    std::vector<int> perm(n);
    ASSERT_EQ(lufac(n, B.data(), L.data(), U.data(), perm.data()), 1);
    for (int col = 0; col < n; col++) {
      lusubst(n, L.data(), U.data(), perm.data(), col, X.data());
      for (int r = 0; r < n; r++) EXPECT_EQ(X[r], Ainv[r * n + col]);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, LufacRandom, testing::Range(1, 7));

// Integer entries: every product and sum is exact, so the results are too.
TEST_F(Lufacv, BlockProducts) {
  const int n = 3;
  const std::vector<double> Q = {1, -2, 3, 0, 4, -1, 2, 2, 5};
  const std::vector<double> R = {3, 1, 0, -1, 2, 4, 5, -3, 1};
  const std::vector<double> v = {2, -1, 3};
  std::vector<double> P(9), P0 = {1, 1, 1, 2, 2, 2, 3, 3, 3}, Ps = P0, y(3), ys = {1, 2, 3};
  matmul(n, P.data(), Q.data(), R.data());
  matmul_sub(n, Ps.data(), Q.data(), R.data());
  matvec(n, y.data(), Q.data(), v.data());
  std::vector<double> y0 = ys;
  matvec_sub(n, ys.data(), Q.data(), v.data());
  for (int r = 0; r < n; r++) {
    double yr = 0.;
    for (int k = 0; k < n; k++) {
      double s = 0.;
      for (int m = 0; m < n; m++) s += Q[r * n + m] * R[m * n + k];
      EXPECT_EQ(P[r * n + k], s);
      EXPECT_EQ(Ps[r * n + k], P0[r * n + k] - s);
      yr += Q[r * n + k] * v[k];
    }
    EXPECT_EQ(y[r], yr);
    EXPECT_EQ(ys[r], y0[r] - yr);
  }
}

// ---- the variants chosen at set-up give the general forms' bits ----

// Bit patterns, so that -0 differs from +0; every NaN as one pattern,
// since which of two NaN operands an operation passes on (its sign and
// payload) is the compiler's choice of operand order.
std::vector<uint64_t> bits(const std::vector<double> &v) {
  std::vector<uint64_t> b(v.size());
  memcpy(b.data(), v.data(), v.size() * sizeof(double));
  for (size_t i = 0; i < v.size(); i++)
    if (std::isnan(v[i])) b[i] = 0x7ff8000000000000u;
  return b;
}

// Entries drawn from small integers and zeros of both signs, so that
// products vanish and differences cancel exactly (where the sign of a zero
// result depends on every term), and, with `special`, infinities and NaN.
struct Pool {
  std::mt19937 g;
  bool special;
  double draw() {
    const int k = std::uniform_int_distribution<int>(0, special ? 11 : 8)(g);
    static const double v[] = {0., -0., 1., -1., 2., -2., 0.5, -3., 0.25, INFINITY, -INFINITY, NAN};
    if (k == 8) return std::uniform_real_distribution<double>(-1., 1.)(g);
    return v[k];
  }
  std::vector<double> block(int n) {
    std::vector<double> M(n * n);
    for (double &x : M) x = draw();
    return M;
  }
  // Zero (+0) off the diagonal, as runband leaves what evalf does not write.
  std::vector<double> diagonal(int n) {
    std::vector<double> M(n * n, 0.);
    for (int i = 0; i < n; i++) M[i * n + i] = draw();
    return M;
  }
};

struct KernelCase {
  int n;
  bool special;
};
class SizedKernels : public Lufacv, public testing::WithParamInterface<KernelCase> {};

// The sized forms and the products with diagonal blocks against the full
// general forms, entry by entry in bits; the sweep tables hand out exactly
// those forms for both block shapes.
TEST_P(SizedKernels, SameBitsAsGeneralForms) {
  const int n = GetParam().n;
  freeLUFACV();
  initLUFACV(n);
  const LufacvSweep *full = lufacv_sweep(n, 0), *diag = lufacv_sweep(n, 1);
  // The members the two shapes share are the same kernels.
  EXPECT_EQ(diag->inv, full->inv);
  EXPECT_EQ(diag->vec, full->vec);
  EXPECT_EQ(full->vecSub, full->vecSubA);
  EXPECT_EQ(diag->vecSub, full->vecSubA);
  Pool pool{std::mt19937(3000 + n), GetParam().special};
  std::mt19937 g(4000 + n);
  for (int trial = 0; trial < 400; trial++) {
    // Regular blocks (random, weak diagonal) and blocks of the pool, which
    // hit exact zeros in the factorisation, ties and failures.
    const std::vector<double> M = trial % 2 ? random_block(g, n, 0.3) : pool.block(n);
    std::vector<double> a = M, b = M;
    testing::internal::CaptureStderr();
    const int ra = matinvNMC(n, a.data(), a.data());
    const std::string ea = testing::internal::GetCapturedStderr();
    testing::internal::CaptureStderr();
    const int rb = full->inv(n, b.data(), b.data());
    const std::string eb = testing::internal::GetCapturedStderr();
    ASSERT_EQ(ra, rb) << trial;
    EXPECT_EQ(ea, eb);
    if (ra > 0) {
      EXPECT_EQ(bits(a), bits(b)) << trial;
    }
    std::vector<double> sep(n * n, 5.), A = M;
    testing::internal::CaptureStderr();
    const int rs = full->inv(n, sep.data(), A.data());
    testing::internal::GetCapturedStderr();
    if (rs > 0) {
      EXPECT_EQ(bits(sep), bits(b)) << trial;
    }

    const std::vector<double> Q = pool.block(n), R = pool.block(n), D = pool.diagonal(n),
                              P0 = pool.block(n), v = pool.block(n);
    std::vector<double> Pa(n * n), Pb(n * n), ya(v.begin(), v.begin() + n), yb = ya;
    matmul(n, Pa.data(), Q.data(), R.data());
    full->mulC(n, Pb.data(), Q.data(), R.data());
    EXPECT_EQ(bits(Pa), bits(Pb));
    matmul(n, Pa.data(), Q.data(), D.data());
    diag->mulC(n, Pb.data(), Q.data(), D.data());
    EXPECT_EQ(bits(Pa), bits(Pb)) << "mul_rdiag " << trial;
    matmul_rdiag(n, Pb.data(), Q.data(), D.data());
    EXPECT_EQ(bits(Pa), bits(Pb));
    Pa = Pb = P0;
    matmul_sub(n, Pa.data(), Q.data(), R.data());
    full->mulSubA(n, Pb.data(), Q.data(), R.data());
    EXPECT_EQ(bits(Pa), bits(Pb));
    Pa = Pb = P0;
    matmul_sub(n, Pa.data(), D.data(), R.data());
    diag->mulSubA(n, Pb.data(), D.data(), R.data());
    EXPECT_EQ(bits(Pa), bits(Pb)) << "mul_sub_ldiag " << trial;
    Pb = P0;
    matmul_sub_ldiag(n, Pb.data(), D.data(), R.data());
    EXPECT_EQ(bits(Pa), bits(Pb));
    const double *x = v.data() + (n * n - n);
    matvec(n, ya.data(), Q.data(), x);
    full->vec(n, yb.data(), Q.data(), x);
    EXPECT_EQ(bits(ya), bits(yb));
    matvec_sub(n, ya.data(), M.data(), x);
    full->vecSubA(n, yb.data(), M.data(), x);
    EXPECT_EQ(bits(ya), bits(yb));
    // A fresh start, with its zeros of both signs.
    std::vector<double> y0(P0.begin(), P0.begin() + n);
    ya = yb = y0;
    matvec_sub(n, ya.data(), D.data(), x);
    diag->vecSubA(n, yb.data(), D.data(), x);
    EXPECT_EQ(bits(ya), bits(yb)) << "vec_sub_ldiag " << trial;
    matvec_sub_ldiag(n, y0.data(), D.data(), x);
    EXPECT_EQ(bits(ya), bits(y0));
  }
}

// Sizes beyond 12 use the general forms themselves.
INSTANTIATE_TEST_SUITE_P(Sizes, SizedKernels,
                         testing::ValuesIn([] {
                           std::vector<KernelCase> v;
                           for (int n = 1; n <= 13; n++) v.push_back({n, false});
                           for (int n : {1, 2, 6, 9, 12}) v.push_back({n, true});
                           return v;
                         }()),
                         [](const auto &paramInfo) {
                           return std::to_string(paramInfo.param.n) +
                                  (paramInfo.param.special ? "WithInfAndNaN" : "Finite");
                         });

TEST_F(Lufacv, ReleaseTwiceAndTrueFabs) {
  freeLUFACV();
  freeLUFACV();
  EXPECT_EQ(lufacv_true_fabs(), 1);
}

}  // namespace
