// steady_polish: the Newton polish of a steady state judged per unknown on
// its own scale, and the pseudo-transient continuation (backward Euler with
// switched evolution relaxation) that reaches one from the initial
// estimate. Called by the steady phase (steady.cpp); every solve is a
// runband call, with the model's evalf seeing tStepInv and c_o as in a
// transient step.
#include "steady_polish.h"

#include <cfloat>
#include <cmath>
#include <cstring>

#include "dorvantic.h"
#include "driver.h"
#include "nl3bandv.h"
#include "runstate.h"

namespace {

// Polish: no new best correction in this many runband calls means the
// corrections stopped falling; at most this many iterations in all.
constexpr int kNoProgressCalls = 25;
constexpr int kPolishMaxIters = 200;

// Continuation: the step grows by the ratio of the last two steady
// residuals (switched evolution relaxation), within [kMinGrowth,
// kMaxGrowth]; a failed block inversion or non-finite norms quarter it.
// Steps of kLongStep time units and more are past every transport and
// reaction time of a model: there the polish takes over.
constexpr double kMinGrowth = 1.5, kMaxGrowth = 10.;
constexpr double kFailCut = 0.25;
constexpr double kLongStep = 1e25;
constexpr int kMaxSteps = 400;
constexpr int kMaxFailures = 60;
constexpr int kMaxPolishTries = 3;

double *initialC;  // the estimate the steady phase started from
double *bestC;     // the polish's best iterate
double *stepC;     // the state a continuation step starts from
double *attemptC;  // c as the last attempt left it
double *startC;    // a randomised start of the bounded solve
double *eqScale;   // per equation: kPolishFloor * its largest |c|
int *eqExcluded;   // per equation: 1 when the exclusion list names it

void set_floors(const double *v) {
  const int n = solver.bandNeqns;
  for (int e = 0; e < n; e++) eqScale[e] = 0.;
  for (int j = 0; j < solver.bandNodes; j++)
    for (int e = 0; e < n; e++) eqScale[e] = fmax(eqScale[e], fabs(v[j * n + e]));
  for (int e = 0; e < n; e++) eqScale[e] = kPolishFloor * eqScale[e] + 1e-300;
}

void copy(double *dst, const double *src) {
  memcpy(dst, src, sizeof(double) * static_cast<size_t>(nUnknowns));
}

double largest_magnitude(const double *v) {
  double m = 0.;
  for (int i = 0; i < nUnknowns; i++) m = fmax(m, fabs(v[i]));
  return m;
}

// Largest change of a step in the held-row mode, relative to the largest
// value.
constexpr double kStepChange = 0.1;

// Randomised starts of the bounded solve after the continuation from the
// initial estimate failed.
constexpr int kBoundedRetries = 3;

// The model at the state c, node by node as runband evaluates it: the
// residual norms of the outcome, and the model's own quantities (its
// surface values, say) belong to c afterwards.
void evaluate_residuals(SteadyOutcome *out) {
  const int n = solver.bandNeqns;
  const size_t blockBytes = 3 * static_cast<size_t>(n) * n * sizeof(double);
  out->residualSum = out->residualMax = 0.;
  out->residualNode = out->residualEq = 0;
  for (int j = 0; j < solver.bandNodes; j++) {
    lastSolve.curNode = j;
    memset(A, 0, blockBytes);  // A, B, C are adjacent
    evalf(j);
    // The residuals kept for the bounds' test (in the held-row mode the
    // rows of held unknowns then count with their c - bound).
    if (bandRowHook != nullptr) bandRowHook(j);
    for (int e = 0; e < n; e++) {
      const double a = fabs(F[e]);
      out->residualSum += a;
      if (a > out->residualMax) {
        out->residualMax = a;
        out->residualNode = j;
        out->residualEq = e;
      }
    }
  }
}

}  // namespace

void steady_polish_setup() {
  initialC = dvector(5 * nUnknowns + neqns);
  bestC = initialC + nUnknowns;
  stepC = bestC + nUnknowns;
  attemptC = stepC + nUnknowns;
  startC = attemptC + nUnknowns;
  eqScale = startC + nUnknowns;
  // Excluded equations are left out of the judgement, as out of the
  // solver's norms.
  eqExcluded = ivector(neqns);
  for (int e = 0; e < neqns; e++) eqExcluded[e] = 0;
  for (int k = 0; k < changeState.Nexcl; k++)
    if (changeState.exclEq[k] >= 0 && changeState.exclEq[k] < neqns) eqExcluded[changeState.exclEq[k]] = 1;
}

void steady_polish_release() {
  free_dvector(&initialC);
  free_ivector(&eqExcluded);
  bestC = stepC = attemptC = startC = eqScale = nullptr;
}

void keep_initial_estimate() { copy(initialC, c); }
void keep_attempt_state() { copy(attemptC, c); }
void restore_attempt_state() { copy(c, attemptC); }
const double *initial_estimate() { return initialC; }

double relative_correction() {
  set_floors(solver.bandC);
  const int n = solver.bandNeqns;
  double worst = 0.;
  for (int j = 0, i = 0; j < solver.bandNodes; j++)
    for (int e = 0; e < n; e++, i++) {
      if (eqExcluded[e]) continue;
      const double r = fabs(delta_c[i]) / (fabs(solver.bandC[i]) + eqScale[e]);
      // A NaN correction is the worst of all.
      if (!(r <= worst)) worst = r;
    }
  return worst;
}

namespace {

// Newton from c (with tStepInv and c_o as set) until the last correction
// is at most tol relative, or until no new best came in kNoProgressCalls
// runband calls or maxIters iterations were done: then the best iterate is
// put back. Returns the largest relative correction of the state left in
// c (HUGE_VAL when no call gave a finite one); *resolved says whether it
// came below tol. Iterations are added to *iterations.
double newton_to(double tol, int maxIters, int *iterations, bool *resolved) {
  const BandOptions oneIteration{1, solver.NRmonitor};  // each iteration judged on its own
  double best = HUGE_VAL;
  int sinceBest = 0, done = 0;
  *resolved = false;
  // No safe point here: an interrupt during the polish ends the run once
  // the state is written, as one during the last attempt does.
  for (;;) {
    const SolveResult solve = runband(0., oneIteration);
    const double conv = solve.ConvCode;
    done += solve.NRiter;
    const double r =
        conv == convInversionFailed || conv == convNotFinite ? HUGE_VAL : relative_correction();
    if (r <= tol) {
      *resolved = true;
      *iterations += done;
      return r;
    }
    if (r < best) {
      best = r;
      copy(bestC, c);
      sinceBest = 0;
    } else {
      sinceBest++;
    }
    if (conv == convInversionFailed || sinceBest >= kNoProgressCalls || done >= maxIters) {
      if (best < HUGE_VAL) copy(c, bestC);
      *iterations += done;
      return best;
    }
  }
}

}  // namespace

void pr_iteration_head() {
  fputs("NRiter: (fresidT) fresidM node# eq#  (cresidT) cresidM node# eq#\n", stderr);
  for (int i = 0; i < 70; i++) fputc('~', stderr);
  fputc('\n', stderr);
}

namespace {

// The bounded solve is under way: the polish is the held-row Newton.
bool withinBounds;

// Newton in the held-row mode from c (tStepInv = 0): the unknowns at a
// bound whose oriented residual pushes outward stay there, the others are
// solved for; the held set is updated every iteration, and the state is
// resolved once the set no longer changes and the corrections are resolved
// as in the polish. The free set may grow by one unknown per iteration (a
// contact region shrinking node by node), hence the iteration limit.
SteadyOutcome held_row_newton() {
  SteadyOutcome out{};
  progress("runband (bounded Newton: unknowns held at a bound, the others solved for)");
  if (solver.NRmonitor != 0) pr_iteration_head();
  tStepInv = 0.;
  c_o = c;
  const int limit = kPolishMaxIters + 2 * nUnknowns;
  double best = HUGE_VAL;
  int sinceBest = 0;
  bool resolved = false;
  const BandOptions oneIteration{1, solver.NRmonitor};
  held_changes();
  for (;;) {
    const double conv = runband(0., oneIteration).ConvCode;
    out.iterations++;
    if (conv == convInversionFailed || conv == convNotFinite) break;
    const double r = relative_correction();
    if (held_changes() != 0) {
      best = HUGE_VAL;
      sinceBest = 0;
    } else if (r <= kPolishTol) {
      resolved = true;
      best = r;
      break;
    } else if (r < best) {
      best = r;
      copy(bestC, c);
      sinceBest = 0;
    } else if (++sinceBest >= kNoProgressCalls) {
      copy(c, bestC);
      break;
    }
    if (out.iterations >= limit) break;
  }
  out.correction = best;
  out.end = resolved ? polishResolved : best <= kPolishAccept ? polishStalled : polishFailed;
  evaluate_residuals(&out);
  // Also a resolved state fails when a bound holds an unknown against its
  // equation (a free unknown whose correction the bound clips).
  if (out.end != polishFailed && check_held(0.) != 0) out.end = polishFailed;
  return out;
}

}  // namespace

SteadyOutcome polish_steady_state() {
  if (withinBounds) return held_row_newton();
  SteadyOutcome out{};
  progress("runband (Newton polish: corrections down to the rounding level of each unknown)");
  if (solver.NRmonitor != 0) pr_iteration_head();
  tStepInv = 0.;
  c_o = c;
  bool resolved;
  out.correction = newton_to(kPolishTol, kPolishMaxIters, &out.iterations, &resolved);
  out.end = resolved ? polishResolved
                     : out.correction <= kPolishAccept ? polishStalled : polishFailed;
  evaluate_residuals(&out);
  return out;
}

SteadyOutcome continue_to_steady_state(const double *start, double *modelCo) {
  SteadyOutcome out{};
  out.end = polishFailed;
  // The steps are no part of the steady solve's statistics or iteration
  // lines: those of the polish alone are kept.
  const NRstatsRecord keptStats = NRstats;
  copy(c, start);
  apply_bounds(c);
  double dt = fabs(tStepInit);
  if (!(dt > 0. && dt < kLongStep)) dt = 1e-3;
  double prevResidual = -1.;
  int failures = 0, polishTries = 0, iterations = 0;
  // One Newton iteration per step, from c_o = c: the linearly implicit
  // form of backward Euler, so every step is one block sweep and its
  // fresidT is the steady residual of the state it starts from. No
  // iteration lines: those of the polish alone are shown.
  const BandOptions stepSolve{1, 0};
  // In the held-row mode a contact region may give up one node per step.
  const int maxSteps = withinBounds ? kMaxSteps + 2 * nUnknowns : kMaxSteps;
  const int maxFailures = withinBounds ? maxSteps : kMaxFailures;
  while (out.steps < maxSteps && failures < maxFailures) {
    check_signal();
    copy(stepC, c);
    if (modelCo != nullptr) copy(modelCo, c);
    c_o = modelCo != nullptr ? modelCo : c;
    // A step of exactly 1 makes the identity row of a species that has no
    // time derivative of its own singular in some models (1 - tStepInv).
    if (dt == 1.) dt = nextafter(1., 2.);
    out.lastStep = dt;
    tStepInv = 1. / dt;
    const SolveResult solve = runband(0., stepSolve);
    const double conv = solve.ConvCode;
    iterations += solve.NRiter;
    // In the held-row mode a step may change no unknown by more than
    // kStepChange of the largest value: past the reaction times of an
    // unstable state (u = 0 of Fisher-KPP, say) a long step jumps into
    // the bounds and sticks there.
    const bool tooLong = withinBounds && !(solve.cresidM <= kStepChange * largest_magnitude(stepC));
    if (conv == convInversionFailed || conv == convNotFinite || tooLong) {
      copy(c, stepC);
      dt *= kFailCut;
      failures++;
      continue;
    }
    out.steps++;
    // Switched evolution relaxation: the step grows as the steady residual
    // falls, and at least by kMinGrowth.
    double growth = prevResidual > 0. && solve.fresidT > 0. ? prevResidual / solve.fresidT : kMaxGrowth;
    growth = fmin(kMaxGrowth, fmax(kMinGrowth, growth));
    prevResidual = solve.fresidT;
    dt *= growth;
    if (dt >= kLongStep) {
      NRstats = keptStats;
      tStepInv = 0.;
      c_o = c;
      SteadyOutcome p = polish_steady_state();
      if (p.end != polishFailed || ++polishTries >= kMaxPolishTries) {
        p.steps = out.steps;
        p.lastStep = out.lastStep;
        p.stepIterations = iterations;
        out = p;
        break;
      }
      dt = kLongStep * kFailCut;
    }
  }
  tStepInv = 0.;
  c_o = c;
  if (modelCo != nullptr) copy(modelCo, c);
  return out;
}

bool steady_state_held() { return check_held(0.) == 0; }

SteadyOutcome bounded_steady_state(double *modelCo, BoundedRoute *route) {
  withinBounds = true;
  probe_orientation();
  held_rows(true);
  *route = boundedFromState;
  SteadyOutcome o = held_row_newton();
  if (o.end == polishFailed) {
    *route = boundedContinuation;
    o = continue_to_steady_state(initialC, modelCo);
  }
  // Randomised starts around the initial estimate, each continued.
  for (int k = 0; k < kBoundedRetries && o.end == polishFailed; k++) {
    check_signal();
    *route = boundedRandomised;
    randomize_estimate(1e-3 * (1. + largest_magnitude(initialC)), initialC, startC);
    o = continue_to_steady_state(startC, modelCo);
  }
  held_rows(false);
  withinBounds = false;
  return o;
}
