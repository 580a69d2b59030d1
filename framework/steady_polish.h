// steady_polish: a steady state resolved per unknown. The Newton polish
// that follows the steady phase's regular solve, and the pseudo-transient
// continuation the phase falls back to when that solve fails. Called by the
// steady phase (steady.cpp); both work on c through the solver's runband.
#ifndef DORVANTIC_STEADY_POLISH_H
#define DORVANTIC_STEADY_POLISH_H

// Resolved: every correction |delta_c[i]| <= kPolishTol * (|c[i]| + floor)
// with floor = kPolishFloor * the largest |c| of that equation: a few
// hundred rounding units of the value itself, or far below anything
// meaningful for an unknown that is (nearly) zero.
constexpr double kPolishTol = 256. * 2.220446049250313e-16;
constexpr double kPolishFloor = 1e-30;
// Corrections that stopped falling are accepted at or below this size
// (relative, as above): the state is then resolved to ten digits.
constexpr double kPolishAccept = 1e-10;

enum PolishEnd {
  polishResolved,  // corrections below kPolishTol
  polishStalled,   // stopped falling at or below kPolishAccept: best iterate kept
  polishFailed     // not resolved (or a block inversion failed, or norms not finite)
};

struct SteadyOutcome {
  PolishEnd end;
  double correction;   // largest relative correction of the state kept
  double residualSum;  // sum of |F| over every equation and node at that state
  double residualMax;  // largest |F|, with its node and equation (0-based)
  int residualNode, residualEq;
  int iterations;      // Newton iterations of the polish
  int steps;           // pseudo-transient steps (continuation only)
  int stepIterations;  // their iterations (one each)
  double lastStep;     // the last step tried (continuation only)
};

// Storage of the routines (four solution-sized vectors), made once by
// the steady phase before its first attempt and released at its end.
void steady_polish_setup();
void steady_polish_release();
// The head of the solver's iteration lines (NRmonitor != 0) on stderr, for
// the attempts and the polish.
void pr_iteration_head();

// Largest |delta_c[i]| / (|c[i]| + floor) of the last runband correction.
double relative_correction();

// Newton iterations (runband with tStepInv = 0) from c until the
// corrections are resolved or stop falling; at the end the model has been
// evaluated at the state kept (so its own outputs belong to it).
SteadyOutcome polish_steady_state();

// Backward Euler steps (Tau = 0, tStepInv = 1/dt through the model's evalf)
// from the estimate start, dt growing by switched evolution relaxation,
// then the polish once the steps are long. modelCo is the storage the
// model knows as c_o when it is not c itself (steady = 2), null otherwise;
// it holds c again at the end. Writes no output file. On failure c holds
// the last accepted step.
SteadyOutcome continue_to_steady_state(const double *start, double *modelCo);

// The test of the state the polish (or the continuation) left, with the
// residuals its last evaluation kept: false when some bound holds an
// unknown against its equation (check_held; heldSummary says where).
bool steady_state_held();
// How the bounded solve reached its outcome.
enum BoundedRoute {
  boundedFromState,     // held-row Newton from the state the attempts left
  boundedContinuation,  // continuation from the initial estimate
  boundedRandomised     // continuation from a randomised initial estimate
};
// The steady state within the bounds, for a model whose solve ended at a
// state the bounds hold against its equations: the held-row Newton from
// c, then the continuation from the initial estimate in the held-row mode
// (each step holds the unknowns at a bound that are pushed outward), then
// continuations from randomised initial estimates. The outcome's end is
// polishFailed when none reached a state that passes the test.
SteadyOutcome bounded_steady_state(double *modelCo, BoundedRoute *route);

// Keeps a copy of the estimate the steady phase starts from (for the
// continuation), and gives it back; keeps and puts back c as an attempt
// left it (around a continuation that fails).
void keep_initial_estimate();
const double *initial_estimate();
void keep_attempt_state();
void restore_attempt_state();

#endif
