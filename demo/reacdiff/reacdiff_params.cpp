// reacdiff_params: the template model's parameter set (variables, table
// and CHECK_PAR derived from the lists in reacdiff.h) and get_neqns_etc,
// the first hook the framework calls, before any input is read.
#include "reacdiff.h"

#define PDM_FILE "reacdiff"
#define PDM_PARAMETERS REACDIFF_PARAMETERS
#define PDM_REQUIRED REACDIFF_REQUIRED
#include "PDMpar.h"

int get_neqns_etc() {
  reset_model_state();  // the first hook of every run
  pdmTitle = "\t\t\tDORVANTIC\n\t    Template model: reaction and diffusion\n"
             "   One species, dc/dt = D c'' - k c, held at x = 0";
  timeUnit = "sec";
  // The default domain (1 mm, D = 1e-9 m^2/s) relaxes in about
  // L^2 / D = 1000 s: profiles from 10 s on, the run ends after 5000 s.
  tEnd = 5000.;
  tOutInit = 10.;
  tOutMulF = 2.;
  tStepInit = 0.01;
  return 1;  // one unknown per node
}
