// runband allocates nothing: the heap entry points of this test program
// count their calls while repeated solves run after initNL3BANDV.
// The sanitizers bring allocators of their own, so there the counting
// wrappers are left out and the test is skipped.
#include <random>

#include "heap_count.h"
#include "solver_fixture.h"

namespace {

// Three equations with dense random blocks, a nonlinear term and a
// bounded equation, on 40 nodes.
constexpr int kNe = 3, kNodes = 40;
std::vector<double> gBlocks, gTarget;

// F = J (c - target) + (c - target)^3 per unknown, J block-tridiagonal.
[[maybe_unused]] void dense_evalf(int j) {
  const int n = kNe, nn = n * n;
  const double *blk = gBlocks.data() + j * 3 * nn;
  for (int i = 0; i < 3 * nn; i++) A[i] = blk[i];
  auto d = [](int node, int v) { return c[node * kNe + v] - gTarget[node * kNe + v]; };
  for (int e = 0; e < n; e++) {
    const double x = d(j, e);
    double s = x * x * x;
    B[e * n + e] += 3. * x * x;
    for (int v = 0; v < n; v++) {
      if (j > 0) s += blk[e * n + v] * d(j - 1, v);
      s += blk[nn + e * n + v] * d(j, v);
      if (j < kNodes - 1) s += blk[2 * nn + e * n + v] * d(j + 1, v);
    }
    F[e] = s;
  }
}

TEST_F(SolverTest, RunbandAllocatesNothing) {
#if !HEAP_COUNTING
  GTEST_SKIP() << "allocation counting needs the plain C library allocator";
#else
  std::mt19937 g(5);
  std::uniform_real_distribution<double> u(-1., 1.);
  gBlocks.resize(3 * kNe * kNe * kNodes);
  for (double &v : gBlocks) v = 0.3 * u(g);
  for (int j = 0; j < kNodes; j++)
    for (int e = 0; e < kNe; e++) gBlocks[(j * 3 + 1) * kNe * kNe + e * kNe + e] += 4.;
  gTarget.resize(kNe * kNodes);
  for (double &v : gTarget) v = 0.6 + 0.3 * u(g);
  lower(kNe, 2, desc({2, 0.1, 9, 0.2, 99}));
  upper(kNe, 2, desc({1, 0.95}));
  lower(kNe, 0, desc({4, 1e-3}));
  exclude(kNe, {1});
  testEvalf = dense_evalf;
  std::vector<double> start(kNe * kNodes, 0.5);
  // The wrappers do see the heap.
  heapCalls = 0;
  heapCounting = true;
  void *volatile probe = malloc(16);
  free(probe);
  heapCounting = false;
  ASSERT_EQ(heapCalls, 2);

  for (int monitor : {0, 1}) {
    solver.NRmonitor = monitor;
    freeNL3BANDV();
    stderr_of([&] { init(kNe, kNodes); });
    std::string err = stderr_of([&] {
      heapCalls = 0;
      heapCounting = true;
      for (int call = 0; call < 5; call++) {
        for (int i = 0; i < kNe * kNodes; i++) c[i] = start[i];
        apply_bounds(c);
        EXPECT_GT(runband(0.1 * call, run_band_options()).ConvCode, 0.);
      }
      heapCounting = false;
    });
    EXPECT_EQ(heapCalls, 0) << "NRmonitor " << monitor;
    EXPECT_GT(lastSolve.NRiter, 2);
    EXPECT_EQ(err.empty(), monitor == 0);
  }
#endif
}

}  // namespace
