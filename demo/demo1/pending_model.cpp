// Placeholders until the grid, profiles, bounds and equations land.
#include "dorvantic.h"

void generate_grid() { nodes = 121; }
void Initialize(double *, double *) {}
void auxiliary_parameters_for_evalf() {}
void set_bounds(double ***, double ***, double *, double *, double *, double *) {}
void init_tStep_for_evalf() {}
void evalf(int) {}
