// bdf_newton: scheme 1's modified Newton iteration on the block sweep,
// with a factorised iteration matrix kept across iterations and steps.
// Called by the BDF integrator (bdf.cpp) after the solver's set-up.
#ifndef DORVANTIC_BDF_NEWTON_H
#define DORVANTIC_BDF_NEWTON_H

// Storage for the solver's sizes (once per run), and its release.
void bdf_newton_setup();
void bdf_newton_release();
// The held matrix is not to be used again (runband ran, or a step failed).
void bdf_newton_invalidate();
// Solves the attempt's equations from bandC (c_o and tStepInv set; cj the
// unsigned leading coefficient) with the error weights wt (nIncl unknowns
// counted) and the predictor's weighted norm pnorm. Sets NRiter and
// ConvCode; *factorisations counts the matrices formed.
enum NewtonOutcome : int {
  newtonConverged = 1,
  newtonNotConverged = 0,       // with a fresh matrix
  newtonOldMatrixFailed = 2,    // with an old one (formed anew at the next
                                // call: retry from the predictor)
  newtonInversionFailed = -8,   // a block inversion failed
  newtonNotFinite = -9,         // non-finite corrections
};
NewtonOutcome bdf_newton_solve(double cj, const double *wt, int nIncl, double pnorm, int *factorisations);

#endif
