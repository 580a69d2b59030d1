// nl3bandv: the nonlinear block-tridiagonal solver (Newton-Raphson with
// bounds). Set up once by the start-up sequence, called by the phases.
#ifndef DORVANTIC_NL3BANDV_H
#define DORVANTIC_NL3BANDV_H

#include <cstdio>

void initNL3BANDV(int neqns, int nodes, double *c);
void freeNL3BANDV();
// One Newton-Raphson solve; returns ConvCode (1 converged, >1 stalled,
// -8 inversion failed, -9 non-finite norms).
double runband(double t);
double *apply_bounds(double *v);
void randomize_estimate(double a, const double *src, double *dst);
void pr_solver_options(char comment);
void pr_runband_state(FILE *out, char mark);
void pr_NRstats(FILE *out, char mark);

#endif
