// synthetic_hooks: the model hooks a synthetic benchmark model leaves
// empty (no grid, initial profiles, restart, output or extra state), and
// the parameter set of one unused parameter. Included once by each such
// benchmark (bench_solver, bench_block_sizes), which defines the rest:
// get_neqns_etc, set_bounds and evalf. PDM_FILE names the program.
#ifndef DORVANTIC_BENCH_SYNTHETIC_HOOKS_H
#define DORVANTIC_BENCH_SYNTHETIC_HOOKS_H

#include "dorvantic.h"

#define BENCH_PARAMETERS(PAR, STR) PAR(benchDummy, int, 0, "%d", "   unused\n")
#define BENCH_REQUIRED(REQ, REQ_TEXT)
PDM_DECLARE_PARAMETERS(BENCH_PARAMETERS)
#define PDM_PARAMETERS BENCH_PARAMETERS
#define PDM_REQUIRED BENCH_REQUIRED
#include "PDMpar.h"

void generate_grid() {}
void Initialize(double *, double *) {}
void read_profiles(const char *) {}
void auxiliary_parameters_for_evalf() {}
void init_Other() {}
void init_tStep_for_evalf() {}
void pr_profiles(int) {}
int update_Other() { return 0; }
void pr_Other(int) {}

#endif
