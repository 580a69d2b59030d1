// bdf: scheme 1 of the transient phase, the variable-order variable-step
// BDF integrator with local error control. transient_setup calls bdf_setup
// once and makes bdf_attempts and bdf_new_level the scheme's part of the
// shared step (time_step in transient.cpp); exitTR
// and the .diag writer call the two report routines through the hooks in
// driver.h. Framework-internal (a model never sees it).
#ifndef DORVANTIC_BDF_H
#define DORVANTIC_BDF_H

#include <cstdint>
#include <cstdio>

constexpr int bdfMaxOrder = 5;  // the highest order of the formulas

// The integrator's counts since bdf_setup, for the reports and the tests.
struct BdfStats {
  int64_t steps;        // accepted steps (the two start-up steps included)
  int64_t errorFails;   // attempts rejected by the local error test
  int64_t newtonFails;  // attempts whose Newton solve failed
  int64_t orderSteps[bdfMaxOrder + 1];  // accepted steps by order (1..5)
  int order;            // order of the last accepted step
  double errEstimate;   // its error estimate (1 = at the tolerance)
  int factorisations;   // iteration matrices formed by the Newton variant
};
extern BdfStats bdfStats;

// History arrays (allocated here, once per run), Tau = 0 already in force,
// the first level from c_o; the .stat and .diag hooks.
void bdf_setup();
// The attempts of one step from tElapsed with tStepAbs, each a BDF solve
// (c_o := the BDF combination, tStepInv := the scaled leading
// coefficient), error test, order and step choice, until one is accepted;
// c_o back to the accepted level, cDiffM measured. Returns the scale of
// the next step the controller proposes. Ends the run like the theta
// scheme's attempts do (-8, -9), and with -10 when the step is cut down to
// the rounding level of t.
double bdf_attempts();
// After update_Other: the accepted level (c) into c_o, the planned step
// kept for the step after a cut.
void bdf_new_level();
// Output inside a step: c_o (bounded) and the model's quadratures at the
// elapsed time tau inside the last accepted step, from the step's
// interpolating polynomial; back to the accepted level.
void bdf_level_at(double tau);
void bdf_level_back();
// Releases the history arrays (harmless twice).
void bdf_release();
// The integrator's storage released, its record and counts as in a fresh
// process.
void reset_bdf();

// Reports: the scheme 1 line of the .stat totals, and the order range and
// largest error estimate of the steps of a .diag line (then reset).
void bdf_stat_line(FILE *f);
void bdf_diag_fields(FILE *f);

#endif
