// demo1_params: the demonstration model's parameter set and get_neqns_etc.
// The variables, the declaration table and CHECK_PAR come from the lists
// in demo1.h; get_neqns_etc (called once, before any input) sets the title,
// the time unit and the model's own control defaults.
#include <cstring>

#include "demo1.h"

#define PDM_FILE "demo1"
#define PDM_PARAMETERS DEMO1_PARAMETERS
#define PDM_REQUIRED DEMO1_REQUIRED
#include "PDMpar.h"

int get_neqns_etc() {
  pdmTitle =
      "\t\t\tDORVANTIC\n\t\t    Demonstration No. 1\n"
      "   Uniform Corrosion and Transport of Corrosion Products";
  timeUnit = "sec";
  // Corrosion over geological times: about half a billion years, first
  // profiles after one month; the allowed change falls linearly.
  tEnd = 1.6e16;
  tOutInit = 2629800.;
  Tau = 0.1;
  cDifMxMode = 1;
  cDifMxInit = 0.01;
  cDifMxEnd = 1e-5;
  // Diffusion couples each species to itself only: diagonal A and C.
  diagonalAC = 1;
  // In scheme 1 the outputs come from inside the steps; Int_icorr is then
  // the quadrature declared in set_bounds.
  outputInsideStep = 1;
  return 6;
}
