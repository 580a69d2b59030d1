// demo1: placeholder hooks until the corrosion model lands.
#include "dorvantic.h"

// Reports six unknowns per node and sets 121 nodes; every other hook does nothing or returns 0, so
// no residuals, bounds or output come from here.
int get_neqns_etc() { return 6; }
void generate_grid() { nodes = 121; }
void Initialize(double *, double *) {}
void read_profiles(const char *) {}
void auxiliary_parameters_for_evalf() {}
void set_bounds(double ***, double ***, double *, double *, double *, double *) {}
void init_Other() {}
void init_tStep_for_evalf() {}
void evalf(int) {}
void pr_profiles(int) {}
int update_Other() { return 0; }
void pr_Other(int) {}
