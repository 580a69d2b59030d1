// reacdiff.h: the input parameters of the template model, declared once,
// and the grid its hooks share. Every source of the model includes it;
// reacdiff_params.cpp derives the variables, the declaration table and
// CHECK_PAR from the two lists (see "model parameter hooks" in dorvantic.h).
// Columns: name, type, default, value format with unit, help text.
#ifndef REACDIFF_H
#define REACDIFF_H

#include "dorvantic.h"

// clang-format off
#define REACDIFF_PARAMETERS(PAR, STR) \
  PAR(L, double, 1e-3, "%g m", "   Length of the domain [0,L]\n") \
  PAR(interv, int, 40, "%d", "   Number of grid intervals\n") \
  PAR(ratio, double, 1., "%g", "   Quotient of consecutive grid steps (1: uniform grid,\n   above 1: finer at x = 0)\n") \
  PAR(Dif, double, 1e-9, "%g m^2/s", "   Diffusion coefficient\n") \
  PAR(kRate, double, 0.01, "%g 1/s", "   Rate constant of the first-order consumption\n") \
  PAR(c0, double, 1., "%g mol/m^3", "   Concentration held at x = 0\n")

#define REACDIFF_REQUIRED(REQ, REQ_TEXT) \
  REQ(L>0.) \
  REQ(interv>0) \
  REQ(ratio>0.) \
  REQ(Dif>0.) \
  REQ(kRate>=0.) \
  REQ(c0>=0.) \
  REQ(tEnd-tStart>0.)
// clang-format on

PDM_DECLARE_PARAMETERS(REACDIFF_PARAMETERS)

// Node positions in m, x[0] = 0 and x[nodes-1] = L; set by generate_grid.
extern double *x;

// Releases what a run of the model left (the grid) and starts its own
// state again; called first by get_neqns_etc, so that runs may follow one
// another in one process.
void reset_model_state();

#endif
