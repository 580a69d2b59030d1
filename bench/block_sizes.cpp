// bench_block_sizes: the cost of one runband iteration per node (evalf, the
// block sweep, bounded update, norms) for N = 1 ... 20 unknowns per node
// with full A, B, C blocks, on 100 nodes. The counters give the time per
// node and per node / N^3; the cost should grow as N^3 without a step where
// the kernels sized for their N end.
//
// The synthetic model: evalf copies one of a few dense block sets drawn
// once (B strongly diagonal) and a fixed F, so that its own cost stays a
// few N^2 loads; TOL is set so large that the first iteration counts as
// converged, so one runband call is exactly one Newton iteration.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "dorvantic.h"
#include "nl3bandv.h"

#define PDM_FILE "bench_block_sizes"
#include "synthetic_hooks.h"

namespace {

constexpr int kNodes = 100, kSets = 7, kMaxN = 20;
int ne;                         // unknowns per node of the current benchmark
double *mF, *mA;                // solver storage (A, B, C adjacent)
std::vector<double> blockSets;  // kSets x (A, B, C), ne x ne each
std::vector<double> residual;   // kSets x ne

void make_blocks(int n) {
  std::mt19937 g(42 + n);
  std::uniform_real_distribution<double> u(-1., 1.);
  blockSets.resize(kSets * 3 * n * n);
  for (double &v : blockSets) v = u(g);
  for (int s = 0; s < kSets; s++)
    for (int e = 0; e < n; e++) blockSets[(s * 3 + 1) * n * n + e * n + e] += 4. * n;
  residual.resize(kSets * n);
  for (double &v : residual) v = 1e-3 * u(g);
}

}  // namespace

int get_neqns_etc() { return ne; }
void set_bounds(double ***, double ***, double *F_, double *A_, double *, double *) {
  mF = F_;
  mA = A_;
}
void evalf(int j) {
  const int s = j % kSets, nn = ne * ne;
  memcpy(mA, blockSets.data() + s * 3 * nn, 3 * nn * sizeof(double));
  memcpy(mF, residual.data() + s * ne, ne * sizeof(double));
}

namespace {

void BM_iteration_per_node(benchmark::State &state) {
  ne = static_cast<int>(state.range(0));
  freeNL3BANDV();
  make_blocks(ne);
  neqns = ne;
  nodes = kNodes;
  nUnknowns = ne * kNodes;
  static std::vector<double> store;
  store.assign(nUnknowns, 0.);
  c = c_o = store.data();
  solver.NRmonitor = 0;
  diagonalAC = 0;
  TOL = 1e300;  // the first iteration converges
  initNL3BANDV(ne, kNodes, c);
  for (auto _ : state) {
    for (int i = 0; i < nUnknowns; i++) c[i] = 0.;
    const double code = runband(0., run_band_options()).ConvCode;
    benchmark::DoNotOptimize(code);
    if (code != 1.) state.SkipWithError("runband did not report convergence");
  }
  const double n3 = static_cast<double>(ne) * ne * ne;
  state.counters["per_node"] = benchmark::Counter(
      kNodes, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["per_node_N3"] = benchmark::Counter(
      kNodes * n3, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  freeNL3BANDV();
}

BENCHMARK(BM_iteration_per_node)->DenseRange(1, kMaxN);

}  // namespace

BENCHMARK_MAIN();
