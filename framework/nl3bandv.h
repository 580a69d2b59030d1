// nl3bandv: the nonlinear block-tridiagonal solver (Newton-Raphson with
// bounds). Set up once by the start-up sequence (initNL3BANDV), called by
// the steady and transient phases (runband, apply_bounds,
// randomize_estimate, pr_runband_state), by the model (pr_NRstats,
// set_eq_bound) and by exitTR (freeNL3BANDV).
// The solver's record is process-wide; all of its storage is made at
// set-up, and nothing is allocated while runband iterates.
#ifndef DORVANTIC_NL3BANDV_H
#define DORVANTIC_NL3BANDV_H

#include <cstdio>

#include "runstate.h"

#define TERM(name, code, text)
#define CONV(name, value) constexpr auto name = value;
#include "CODES.h"
#undef TERM
#undef CONV

// ---- the solver's record ----
// Its set-up, options and seed; reset_solver starts it again.
struct SolverRecord {
  // Sizes of the storage held (0 while there is none); bandN = neqns*nodes.
  int bandNeqns = 0, bandNodes = 0, bandN = 0;
  // The solution vector handed to initNL3BANDV, updated in place by runband.
  double *bandC = nullptr;
  // The model's bound declarations (tables of neqns description pointers,
  // or null) and the bound code 0..19 of each equation decoded from them.
  double **lower_bounds = nullptr, **upper_bounds = nullptr;
  int *bndCode = nullptr;
  double FresidPREC = 0., CresidPREC = 0.;  // convergence thresholds
  int NRmonitor = 0;  // the run's report level (0: no iteration lines)
  // The run's seed, fixed by the first randomize_estimate call after
  // initNL3BANDV: `seed`, or when seed is 0 the clock's second at that
  // call. randomSeedFixed is 0 until then (a run that has not randomised).
  int randomSeed = 0;
  int randomSeedFixed = 0;
  // Norm routines chosen by initNL3BANDV: the residual routine adds node
  // curNode's |F| into fresidT/fresidM, the correction routine computes
  // cresidT/cresidM from delta_c.
  void (*fresid_norm)() = nullptr;
  void (*cresid_norm)() = nullptr;
};
extern SolverRecord solver;

// ---- the result of the last runband call ----
struct SolveResult {
  // convConverged, cresidT/CresidPREC after a stall, convInversionFailed,
  // convNotFinite, convRunning during a call, convNoCall before the first
  // (the values and thresholds: CODES.h).
  double ConvCode = convNoCall;
  int NRiter = 0;  // Newton iterations
  // Norms of the last iteration and where the maxima were (0-based).
  double fresidT = 0., fresidM = 0., cresidT = 0., cresidM = 0.;
  int fresidMeq = 0, fresidMnode = 0, cresidMeq = 0, cresidMnode = 0;
  double prevCresidT = 0.;  // cresidT of the previous iteration
  int curNode = 0;          // node runband is processing
};
extern SolveResult lastSolve;
// One allocation, in this order: F (neqns residuals of the node being
// processed), the row-major neqns x neqns blocks A, B, C (dF/dc of the
// previous, same and next node; row = equation, column = unknown) and
// delta_c (bandN Newton corrections, node-major). These short names live
// in a namespace of their own, so that a model's globals of the same names
// link: the model receives the addresses through set_bounds.
namespace nl3bandv {
extern double *F, *A, *B, *C, *delta_c;
// Elimination store of the sweep: nodes-1 blocks (one when nodes = 1).
extern double *W;
}  // namespace nl3bandv
using nl3bandv::A;
using nl3bandv::B;
using nl3bandv::C;
using nl3bandv::delta_c;
using nl3bandv::F;
using nl3bandv::W;
// Maxima over converged runband calls since the last pr_NRstats, with
// where (0-based) and when (t) they occurred.
struct NRstatsRecord {
  double maxCresidM, maxCresidMt;
  int maxCresidMeq, maxCresidMnode;
  double maxFresidM, maxFresidMt;
  int maxFresidMeq, maxFresidMnode;
  double maxCresidT, maxCresidTt;
  double maxFresidT, maxFresidTt;
};
extern NRstatsRecord NRstats;

// ---- set-up and release ----
// Sizes, storage, thresholds (and the TOL line when NRmonitor != 0), the
// norm routines, set_bounds and the bound codes. Ends the run with
// exitTR(trSetupFailed.code, ...) for nodes < 1 and for bad bound declarations.
void initNL3BANDV(int neqns, int nodes, double *c);
// Declares one bound of equation e (kind 'l' lower, 'u' upper), creating
// the table when needed, then decodes and checks e alone as at set-up.
void set_eq_bound(int e, char kind, double *description);
// Releases the storage and the block-LU work vectors; bound tables stay.
void freeNL3BANDV();
// The solver's storage released and its record, result figures, bound
// tables and random seed as in a fresh process.
void reset_solver();
// The solver's compile-option line of the parameter record (listFile;
// stderr when that is not open).
void pr_solver_options(char comment);

// ---- iteration ----
// What a caller asks of one runband call.
struct BandOptions {
  // When positive, runband returns after this many iterations as after a
  // stall (the steady phase's polish and continuation judge each iteration
  // themselves); 0 sets no limit.
  int iterLimit;
  int monitor;  // iteration lines on stderr when non-zero
};
// The run's own: no limit, the run's report level NRmonitor.
inline BandOptions run_band_options() { return {0, solver.NRmonitor}; }
// One Newton-Raphson solve from the estimate in bandC; t only dates the
// NRstats maxima. Returns the result, also left in lastSolve for the
// reports. Never ends the run, unless the model breaks its diagonalAC
// declaration (diagonal_check.h).
SolveResult runband(double t, const BandOptions &options);
// Forces every value of v (bandN values, node-major) into its bounds;
// returns v.
double *apply_bounds(double *v);
// dst[i] := a uniform draw from [x-a, x+a] cut to the bounds, x = src[i];
// src may be dst. Every call reseeds rand() with the run's seed
// randomSeed; before initNL3BANDV it only reseeds (with `seed`, or the
// clock when seed is 0).
void randomize_estimate(double a, const double *src, double *dst);

// ---- bounds that hold (nl3bandv_held.cpp) ----
// Called by runband after every evalf(j) of a model with bounds (null
// without bounds): keeps each unknown's residual and tolerance, and in the
// held-row mode replaces the rows of held unknowns.
extern void (*bandRowHook)(int j);
// The held-state record for the solver's sizes when any equation has a
// bound (from initNL3BANDV and set_eq_bound); its release.
void held_setup();
void held_release();
// True when any equation has a bound (the record exists).
bool bounds_declared();
// Declares the orientation of equation e's rows that have no time
// derivative: +1 where c rises with F, -1 where it falls, 0 none.
void set_eq_orientation(int e, int sign);
// The sign of each unknown's time derivative, from two evaluation sweeps at
// c with different tStepInv, then a third at the current one (so the
// model's own quantities belong to c again); once per run.
void probe_orientation();
// Held-row mode on (bound values read) or off: runband then solves for the
// unknowns not held at a bound, the held ones staying. Before the
// orientation is probed, none is held (runband as without the mode).
void held_rows(bool on);
// Unknowns whose held state changed in the iterations since the last call.
int held_changes();
// Per unknown: 1 when the last held-row evaluation held it at its bound.
const signed char *held_flags();
// One evaluation sweep at c that keeps the residuals for check_held.
void evaluate_held();
// The test of a solved state: the number of unknowns at a bound whose
// oriented residual, kept by the last evaluation, pushes them into the
// allowed range by more than its tolerance (plus the shift a correction of
// the given size makes). orientedOnly leaves out the rows without an
// orientation (a shorter time step cannot change what they say). Fills
// heldSummary.
int check_held(double correction, bool orientedOnly = false);
struct HeldSummary {
  int held;          // unknowns at a bound
  int violations;    // of those, not held by their equations
  bool measured;     // largest is set (some unknown at a bound is not fixed)
  bool oriented;     // the orientation is known: largest is the oriented push
  double largest;    // the largest inward push among them
  int node, eq;      // where it is
};
extern HeldSummary heldSummary;

// ---- reports ----
void pr_runband_state(FILE *out, char mark);
// Writes the NRstats maxima and resets them.
void pr_NRstats(FILE *out, char mark);

// ---- internal to the solver's sources ----
void choose_norm_routines();
void update_NRstats(double t);
// Newton update c := c - delta_c within the bounds, delta_c := the change
// applied. Its walk storage is made and released with the solver's.
void update_with_bounds();
void init_bound_walks(int neqns);
void free_bound_walks();
// Bound code of equation e from the two tables, or exitTR(trSetupFailed.code, ...).
int decode_bound_code(int e);
// Non-zero when the bounds of equation e (code already set) are
// inconsistent at some node.
int bounds_inconsistent(int e);

#endif
