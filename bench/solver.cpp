// bench_solver: the cost of one runband iteration (evalf per node, block
// sweep, bounded update, norms) for neqns = 6 on growing grids, against
// LAPACK's banded LU (dgbtrf + dgbtrs) on the same Jacobian stored as a
// band matrix. Counters give the time per node.
//
// The synthetic model: F = J (c - 1) with dense 6 x 6 blocks A, B, C drawn
// once (a few block sets repeated along the grid, B strongly diagonal);
// TOL is set so large that the first iteration counts as converged, so one
// runband call is exactly one Newton iteration.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "dorvantic.h"
#include "nl3bandv.h"

// ---- the synthetic model's hooks ----
#define PDM_FILE "bench_solver"
#include "synthetic_hooks.h"

namespace {

constexpr int kNe = 6, kNN = kNe * kNe, kSets = 7;
double *mF, *mA;              // solver storage (A, B, C adjacent)
std::vector<double> blockSets;  // kSets x (A, B, C)
int residualFromC = 1;        // 0: evalf only copies blocks and a fixed F

void make_blocks() {
  std::mt19937 g(42);
  std::uniform_real_distribution<double> u(-1., 1.);
  blockSets.resize(kSets * 3 * kNN);
  for (double &v : blockSets) v = u(g);
  for (int s = 0; s < kSets; s++)
    for (int e = 0; e < kNe; e++) blockSets[(s * 3 + 1) * kNN + e * kNe + e] += 4. * kNe;
}

}  // namespace

int get_neqns_etc() { return kNe; }
void set_bounds(double ***, double ***, double *F_, double *A_, double *, double *) {
  mF = F_;
  mA = A_;
}
void evalf(int j) {
  const double *blk = blockSets.data() + (j % kSets) * 3 * kNN;
  memcpy(mA, blk, 3 * kNN * sizeof(double));
  if (residualFromC == 0) {
    for (int e = 0; e < kNe; e++) mF[e] = 1e-3 * (e + 1);
    return;
  }
  const double *c0 = c + j * kNe;
  for (int e = 0; e < kNe; e++) {
    double s = 0.;
    const double *Ar = blk + e * kNe, *Br = Ar + kNN, *Cr = Br + kNN;
    for (int v = 0; v < kNe; v++) s += Br[v] * (c0[v] - 1.);
    if (j > 0)
      for (int v = 0; v < kNe; v++) s += Ar[v] * (c0[v - kNe] - 1.);
    if (j < nodes - 1)
      for (int v = 0; v < kNe; v++) s += Cr[v] * (c0[v + kNe] - 1.);
    mF[e] = s;
  }
}

// ---- LAPACK ----
extern "C" {
void dgbtrf_(const int *m, const int *n, const int *kl, const int *ku, double *ab,
             const int *ldab, int *ipiv, int *info);
void dgbtrs_(const char *trans, const int *n, const int *kl, const int *ku, const int *nrhs,
             const double *ab, const int *ldab, const int *ipiv, double *b, const int *ldb,
             int *info, size_t transLen);
}

namespace {

void set_up_solver(int nn) {
  freeNL3BANDV();
  neqns = kNe;
  nodes = nn;
  nUnknowns = kNe * nn;
  static std::vector<double> store;
  store.assign(nUnknowns, 0.);
  c = c_o = store.data();
  solver.NRmonitor = 0;
  TOL = 1e300;  // the first iteration converges
  if (blockSets.empty()) make_blocks();
  initNL3BANDV(kNe, nn, c);
}

void BM_runband_iteration(benchmark::State &state) {
  const int nn = static_cast<int>(state.range(0));
  residualFromC = static_cast<int>(state.range(1));
  set_up_solver(nn);
  for (auto _ : state) {
    for (int i = 0; i < nUnknowns; i++) c[i] = 0.;
    double code = runband(0., run_band_options()).ConvCode;
    benchmark::DoNotOptimize(code);
    if (code != 1.) state.SkipWithError("runband did not report convergence");
  }
  state.counters["per_node"] =
      benchmark::Counter(nn, benchmark::Counter::kIsIterationInvariantRate |
                                 benchmark::Counter::kInvert);
}

// Band storage of the block-tridiagonal Jacobian: kl = ku = 2*neqns - 1,
// entry (i, k) at ab[(kl + ku + i - k) + k * ldab] (0-based).
struct Band {
  int N, kl, ku, ldab;
  std::vector<double> ab, rhs;
  std::vector<int> ipiv;
};

void assemble(Band &b) {
  std::fill(b.ab.begin(), b.ab.end(), 0.);
  for (int j = 0; j < nodes; j++) {
    const double *blk = blockSets.data() + (j % kSets) * 3 * kNN;
    for (int e = 0; e < kNe; e++) {
      const int row = j * kNe + e;
      for (int m = 0; m < 3; m++) {
        const int node = j - 1 + m;
        if (node < 0 || node >= nodes) continue;
        for (int v = 0; v < kNe; v++) {
          const int col = node * kNe + v;
          b.ab[(b.kl + b.ku + row - col) + static_cast<size_t>(col) * b.ldab] =
              blk[m * kNN + e * kNe + v];
        }
      }
    }
    for (int e = 0; e < kNe; e++) b.rhs[j * kNe + e] = 1e-3 * (e + 1);
  }
}

void factor_solve(Band &b) {
  int info = 0, one = 1;
  dgbtrf_(&b.N, &b.N, &b.kl, &b.ku, b.ab.data(), &b.ldab, b.ipiv.data(), &info);
  if (info != 0) return;
  dgbtrs_("N", &b.N, &b.kl, &b.ku, &one, b.ab.data(), &b.ldab, b.ipiv.data(), b.rhs.data(),
          &b.N, &info, 1);
}

Band make_band(int nn) {
  set_up_solver(nn);
  Band b;
  b.N = kNe * nn;
  b.kl = b.ku = 2 * kNe - 1;
  b.ldab = 2 * b.kl + b.ku + 1;
  b.ab.resize(static_cast<size_t>(b.ldab) * b.N);
  b.rhs.resize(b.N);
  b.ipiv.resize(b.N);
  return b;
}

// Assembly of the band matrix, factorisation and solve.
void BM_lapack_band(benchmark::State &state) {
  const int nn = static_cast<int>(state.range(0));
  Band b = make_band(nn);
  for (auto _ : state) {
    assemble(b);
    factor_solve(b);
    benchmark::DoNotOptimize(b.rhs.data());
  }
  state.counters["per_node"] =
      benchmark::Counter(nn, benchmark::Counter::kIsIterationInvariantRate |
                                 benchmark::Counter::kInvert);
}

// dgbtrf + dgbtrs alone; the matrix is restored outside the timing.
void BM_lapack_factor_solve(benchmark::State &state) {
  const int nn = static_cast<int>(state.range(0));
  Band b = make_band(nn);
  assemble(b);
  const std::vector<double> ab0 = b.ab, rhs0 = b.rhs;
  for (auto _ : state) {
    state.PauseTiming();
    b.ab = ab0;
    b.rhs = rhs0;
    state.ResumeTiming();
    factor_solve(b);
    benchmark::DoNotOptimize(b.rhs.data());
  }
  state.counters["per_node"] =
      benchmark::Counter(nn, benchmark::Counter::kIsIterationInvariantRate |
                                 benchmark::Counter::kInvert);
}

// Check once that the sweep and LAPACK agree on the same system.
void BM_agreement(benchmark::State &state) {
  const int nn = static_cast<int>(state.range(0));
  Band b = make_band(nn);
  residualFromC = 0;
  double worst = 0.;
  for (auto _ : state) {
    assemble(b);
    factor_solve(b);
    for (int i = 0; i < nUnknowns; i++) c[i] = 0.;
    runband(0., run_band_options()).ConvCode;
    worst = 0.;
    for (int i = 0; i < b.N; i++) worst = std::max(worst, std::fabs(delta_c[i] - b.rhs[i]));
  }
  state.counters["max_abs_diff"] = worst;
}

const std::vector<int64_t> kGrids = {121, 1201, 12001, 120001};

}  // namespace

BENCHMARK(BM_runband_iteration)
    ->ArgsProduct({kGrids, {1, 0}})
    ->ArgNames({"nodes", "residual"})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_lapack_band)->ArgsProduct({kGrids})->ArgNames({"nodes"})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_lapack_factor_solve)
    ->ArgsProduct({kGrids})
    ->ArgNames({"nodes"})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_agreement)->Arg(1201)->ArgNames({"nodes"})->Iterations(1);

BENCHMARK_MAIN();
