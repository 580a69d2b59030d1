// A model that declares diagonal A and C blocks (diagonalAC = 1) gets the
// same Newton iterates, corrections, norms and elimination store, bit for
// bit, as with full blocks: the declaration only chooses the kernels.
#include <cmath>
#include <cstring>
#include <random>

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
    o.code = runband(0.);
    o.iters = NRiter;
    o.c = cv;
    o.delta.assign(delta_c, delta_c + kNe * kNodes);
    o.w.assign(W, W + (kNodes - 1) * kNe * kNe);
    const double norms[4] = {fresidT, fresidM, cresidT, cresidM};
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
