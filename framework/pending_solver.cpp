// Placeholders of the solver until it lands.
#include "dorvantic.h"
#include "nl3bandv.h"

void initNL3BANDV(int, int, double *) {}
void freeNL3BANDV() {}
// The negative result fails the conv >= 0 test in steady_phase, so no regular attempt there passes
// as converged.
double runband(double) { return -99.; }
double *apply_bounds(double *v) { return v; }
void randomize_estimate(double, const double *, double *) {}
void pr_solver_options(char) {}
void pr_runband_state(FILE *, char) {}
void pr_NRstats(FILE *, char) {}
