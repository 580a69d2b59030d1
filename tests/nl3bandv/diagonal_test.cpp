// A model that declares diagonal A and C blocks (diagonalAC = 1) gets the
// same Newton iterates, corrections, norms and elimination store, bit for
// bit, as with full blocks: the declaration only chooses the kernels.
#include <cmath>
#include <cstring>
#include <random>

#include "diagonal_check.h"
#include "run_end.h"
#include "jacobian_check.h"
#include "solver_fixture.h"

namespace {

// Six equations like a reaction-diffusion model: diagonal coupling to the
// neighbours in the first three (zero diagonal in the other three, as for
// immobile species), a dense nonlinear local block with zeros of both
// signs, one bounded equation, on 25 nodes.
constexpr int kNe = 6, kNodes = 25;
std::vector<double> gDiff, gLocal, gTarget;

void diffusion_evalf(int j) {
  const int n = kNe, nn = n * n;
  auto d = [](int node, int v) { return c[node * kNe + v] - gTarget[node * kNe + v]; };
  const double *loc = gLocal.data() + j * nn;
  for (int e = 0; e < n; e++) {
    double s = 0.;
    for (int v = 0; v < n; v++) {
      B[e * n + v] = loc[e * n + v];
      s += loc[e * n + v] * d(j, v);
    }
    const double x = d(j, e);
    s += x * x * x;
    B[e * n + e] += 3. * x * x;
    if (e < 3) {
      const double k = gDiff[j * 3 + e];
      if (j > 0) {
        A[e * n + e] = k;
        s += k * d(j - 1, e);
      }
      if (j < kNodes - 1) {
        C[e * n + e] = k;
        s += k * d(j + 1, e);
      }
      B[e * n + e] -= 2. * k;
      s -= 2. * k * x;
    }
    F[e] = s;
  }
}

struct Outcome {
  double code;
  int iters;
  std::vector<double> c, delta, w;
  double norms[4];
};

bool same_bits(const std::vector<double> &a, const std::vector<double> &b) {
  return a.size() == b.size() && memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

TEST_F(SolverTest, DiagonalDeclarationGivesTheSameIterates) {
  std::mt19937 g(11);
  std::uniform_real_distribution<double> u(-1., 1.);
  gDiff.resize(3 * kNodes);
  for (double &v : gDiff) v = 0.5 + 0.4 * u(g);
  gLocal.resize(kNe * kNe * kNodes);
  for (double &v : gLocal) {
    const double r = u(g);
    v = r < -0.6 ? -0. : r < -0.2 ? 0. : 0.3 * r;
  }
  for (int j = 0; j < kNodes; j++)
    for (int e = 0; e < kNe; e++) gLocal[j * kNe * kNe + e * kNe + e] = 5.;
  gTarget.resize(kNe * kNodes);
  for (double &v : gTarget) v = 0.5 + 0.3 * u(g);
  lower(kNe, 4, desc({1, 0.45}));
  testEvalf = diffusion_evalf;

  Outcome out[2];
  for (int shape : {0, 1}) {
    diagonalAC = shape;
    freeNL3BANDV();
    init(kNe, kNodes, 0.);
    for (int i = 0; i < kNe * kNodes; i++) c[i] = i % 7 == 0 ? -0. : 0.1 * (i % 5);
    apply_bounds(c);
    Outcome &o = out[shape];
    o.code = runband(0., run_band_options()).ConvCode;
    o.iters = lastSolve.NRiter;
    o.c = cv;
    o.delta.assign(delta_c, delta_c + kNe * kNodes);
    o.w.assign(W, W + (kNodes - 1) * kNe * kNe);
    const double norms[4] = {lastSolve.fresidT, lastSolve.fresidM, lastSolve.cresidT, lastSolve.cresidM};
    memcpy(o.norms, norms, sizeof norms);
  }
  diagonalAC = 0;
  EXPECT_EQ(out[0].code, 1.);
  EXPECT_GT(out[0].iters, 3);
  EXPECT_EQ(out[1].code, out[0].code);
  EXPECT_EQ(out[1].iters, out[0].iters);
  EXPECT_TRUE(same_bits(out[1].c, out[0].c));
  EXPECT_TRUE(same_bits(out[1].delta, out[0].delta));
  EXPECT_TRUE(same_bits(out[1].w, out[0].w));
  EXPECT_EQ(memcmp(out[1].norms, out[0].norms, sizeof out[0].norms), 0);
}

}  // namespace

// ---- a model that breaks its declaration ----

// Four equations on six nodes, B = identity plus coupling, diagonal A and
// C; the entry gBad (block, row, column, node, value) is written besides
// from Newton iteration gBadFrom on.
struct BadEntry {
  char block;
  int eq, var, node;
  double value;
  int from;  // first iteration that writes it
};
BadEntry gBad;

void bad_evalf(int j) {
  constexpr int n = 4;
  for (int e = 0; e < n; e++) {
    F[e] = c[j * n + e] - 0.5;
    B[e * n + e] = 4.;
    B[e * n + (e + 1) % n] = 0.5;
    if (j > 0) A[e * n + e] = -1.;
    if (j < 5) C[e * n + e] = -1.;
  }
  if (j == gBad.node && lastSolve.NRiter >= gBad.from)
    (gBad.block == 'A' ? A : C)[gBad.eq * n + gBad.var] = gBad.value;
}

struct BadCase {
  const char *name;
  BadEntry bad;
  const char *message;
};

class DiagonalBroken : public SolverTest, public testing::WithParamInterface<BadCase> {};

TEST_P(DiagonalBroken, FirstIterationEndsTheRunNamingTheEntry) {
  gBad = GetParam().bad;
  testEvalf = bad_evalf;
  diagonalAC = 1;
  init(4, 6, 0.);
  expect_end(end_of([&] { runband(0., run_band_options()).ConvCode; }), trOffDiagonal.code & 255, GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Entries, DiagonalBroken,
    testing::Values(
        BadCase{"C", {'C', 1, 2, 3, 0.25, 1},
                "\n -12: Node 3, equation 1: evalf wrote C\\[1\\]\\[2\\] = 0.25 \\(by unknown 2 "
                "of node 4\\) off the diagonal, but the model declares diagonalAC = 1"},
        BadCase{"AtLastNode", {'A', 3, 0, 5, -1e-300, 1},
                "Node 5, equation 3: evalf wrote A\\[3\\]\\[0\\] = -1e-300 \\(by unknown 0 of "
                "node 4\\)"},
        BadCase{"NaNAtFirstNode", {'C', 0, 3, 0, NAN, 1},
                "Node 0, equation 0: evalf wrote C\\[0\\]\\[3\\] = nan \\(by unknown 3 of node 1\\)"}),
    [](const auto &i) { return std::string(i.param.name); });

// After the first iteration of a phase the optimised build checks no
// more (the sweep runs the plain kernels); a build with assertions checks
// every iteration. A new phase (diagonal_check_arm) checks again.
TEST_F(SolverTest, LaterIterationsAreCheckedInBuildsWithAssertions) {
  gBad = {'A', 2, 1, 1, 3., 2};
  testEvalf = bad_evalf;
  diagonalAC = 1;
  init(4, 6, 0.);
#ifdef NDEBUG
  TOL = 1e-300;  // iterate until the corrections stall
  const double code = runband(0., run_band_options()).ConvCode;
  EXPECT_GT(lastSolve.NRiter, 2);
  EXPECT_NE(code, convRunning);
  gBad.from = 1;
  EXPECT_NE(runband(0., run_band_options()).ConvCode, convRunning);  // returns: the phase was checked already
  diagonal_check_arm();
  expect_end(end_of([&] { runband(0., run_band_options()).ConvCode; }), trOffDiagonal.code & 255, "Node 1, equation 2: evalf wrote A");
#else
  expect_end(end_of([&] { runband(0., run_band_options()).ConvCode; }), trOffDiagonal.code & 255, "Node 1, equation 2: evalf wrote A");
#endif
}

// The Jacobian test helper reports the entries written off the diagonal of
// A or C under diagonalAC = 1 even where they are the right derivatives
// (which the solver would ignore), whatever skip says; zeros written
// there are legal.
double gCouple;  // dF_e/dc_{(e+1)%4} of the next node

void coupled_evalf(int j) {
  constexpr int n = 4, last = 5;
  for (int e = 0; e < n; e++) {
    const int f = (e + 1) % n;
    double s = 4. * c[j * n + e] + 0.5 * c[j * n + f] - 1.;
    B[e * n + e] = 4.;
    B[e * n + f] = 0.5;
    if (j > 0) {
      s -= c[(j - 1) * n + e];
      A[e * n + e] = -1.;
    }
    if (j < last) {
      s += -c[(j + 1) * n + e] + gCouple * c[(j + 1) * n + f] * c[(j + 1) * n + f];
      C[e * n + e] = -1.;
      C[e * n + f] = 2. * gCouple * c[(j + 1) * n + f];
    }
    F[e] = s;
  }
}

TEST_F(SolverTest, JacobianHelperReportsEntriesOffTheDiagonal) {
  testEvalf = coupled_evalf;
  init(4, 6, 0.);
  for (int i = 0; i < 24; i++) c[i] = 0.3 + 0.05 * i;
  JacobianCheckOptions skipAll;
  skipAll.skip = [](int, char block, int, int) { return block == 'C'; };
  struct Row {
    int shape;
    double couple;
    const JacobianCheckOptions opt;
    size_t mismatches;
  } rows[] = {{0, 0.2, {}, 0}, {1, 0., {}, 0}, {1, 0.2, {}, 5 * 4}, {1, 0.2, skipAll, 5 * 4}};
  for (const Row &row : rows) {
    diagonalAC = row.shape;
    gCouple = row.couple;
    JacobianReport r = check_jacobian(4, 6, c, F, A, B, C, row.opt);
    EXPECT_EQ(r.mismatches.size(), row.mismatches) << format_report(r);
    EXPECT_EQ(r.offDiagonal, static_cast<int>(row.mismatches));
    for (const JacobianEntry &m : r.mismatches) {
      EXPECT_TRUE(m.offDiagonal && m.block == 'C' && m.var == (m.eq + 1) % 4 && m.node < 5);
      EXPECT_NEAR(m.analytic, m.numeric, 1e-8);  // right derivatives all the same
    }
    if (row.mismatches > 0) {
      EXPECT_NE(format_report(r).find("20 of them written off the diagonal of A or C, but the "
                                      "model declares diagonalAC = 1\n"),
                std::string::npos);
    }
  }
}
