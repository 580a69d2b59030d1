// bench_demo1: one runband iteration of the demonstration model (its own
// evalf, 6 unknowns per node, bounded equations) on grids of 121, 1,201,
// 12,001 and 120,001 nodes, the intervals of both media scaled alike.
// The model is set up as the start-up sequence does it; TOL is so large
// that the first iteration counts as converged, so one runband call is one
// Newton iteration of a transient step from the initial profiles.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "demo1.h"
#include "demo1_model.h"
#include "dorvantic.h"
#include "nl3bandv.h"

namespace {

std::vector<double> store, start;

void set_up(int nn) {
  static FILE *sink = fopen("/dev/null", "w");
  listFile = sink;  // the grid report
  neqns = get_neqns_etc();
  interv1 = (nn - 1) * 75 / 120;
  interv2 = (nn - 1) - interv1;
  free_dvector(&x);
  generate_grid();
  nUnknowns = nodes * neqns;
  store.assign(2 * nUnknowns, 0.);
  c = store.data();
  c_o = c + nUnknowns;
  static const std::string frmt0 = frmt;  // Initialize widens it each call
  snprintf(frmt, sizeof frmt, "%s", frmt0.c_str());
  Initialize(c, c_o);
  auxiliary_parameters_for_evalf();
  solver.NRmonitor = 0;
  TOL = 1e300;
  freeNL3BANDV();
  initNL3BANDV(neqns, nodes, c);
  apply_bounds(c);
  apply_bounds(c_o);
  start.assign(c, c + nUnknowns);
  stepControl.timeStepping = 1;
  tStep = 1e5;
  tStepInv = 1. / tStep;
  t = tStart + tStep;
  init_tStep_for_evalf();
}

void BM_demo1_runband_iteration(benchmark::State &state) {
  const int nn = static_cast<int>(state.range(0));
  set_up(nn);
  for (auto _ : state) {
    for (int i = 0; i < nUnknowns; i++) c[i] = start[i];
    double code = runband(t, run_band_options()).ConvCode;
    benchmark::DoNotOptimize(code);
    if (code != 1.) state.SkipWithError("runband did not report convergence");
  }
  state.counters["per_node"] =
      benchmark::Counter(nn, benchmark::Counter::kIsIterationInvariantRate |
                                 benchmark::Counter::kInvert);
}

}  // namespace

BENCHMARK(BM_demo1_runband_iteration)
    ->Arg(121)
    ->Arg(1201)
    ->Arg(12001)
    ->Arg(120001)
    ->ArgNames({"nodes"})
    ->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
