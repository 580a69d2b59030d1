// transient: the time stepping of a transient run (steady = 0, or 2 after
// the steady state) from tStart to tEnd. Each step is one or more attempts
// of the theta scheme solved by runband; failed solves are retried with
// shorter steps, strict = 1 rejects steps whose change exceeds cDifMxf,
// the next step follows the convergence behaviour and the change, and the
// steps are cut so that the output instants are hit.
// All times here are elapsed times tau = |t - tStart|; t and tStep are
// signed only for the model. Entered once from the start-up sequence.
#include <fcntl.h>
#include <unistd.h>

#include <cfloat>
#include <cmath>
#include <cstring>

#include "InOut.h"
#include "bdf.h"
#include "dorvantic.h"
#include "driver.h"
#include "nl3bandv.h"

StepControl stepControl;
// The attempts and the new level of the chosen scheme (0: theta, 1: BDF),
// chosen once by transient_setup.
static const StepScheme kThetaScheme = {theta_attempts, theta_new_level, nullptr, nullptr};
static StepScheme schemeOf = kThetaScheme;

namespace {

int attemptLimit() { return attemptsPerStep; }

const char *ordinal_suffix(int64_t n) {
  return n == 1 ? "st" : n == 2 ? "nd" : n == 3 ? "rd" : "th";
}

// Relative change of the initial arrays, to seed the Old magnitudes. The
// reporting measure's lines are not wanted here, so with monitor > 2
// stderr goes to the null device meanwhile.
void init_old_magnitudes() {
  int saved = -1;
  if (monitor > 2) {
    fprintf(stderr, "<------------- Initialization of cAVmaxOld%s",
            changeState.Nexcl > 0 ? " and cAVmaxExOld" : "");
    fflush(stderr);
    saved = dup(fileno(stderr));
    int devNull = open("/dev/null", O_WRONLY);
    if (saved < 0 || devNull < 0 || dup2(devNull, fileno(stderr)) < 0)
      fputs("\n\tTemporary stderr suppression failed", stderr);
    if (devNull >= 0) close(devNull);
    fprintf(stderr, ":\n Disregard the next %s:\n", changeState.Nexcl > 0 ? "2 lines" : "line");
  }
  changeMeasure();
  changeState.cAVmaxOld = changeState.cUmax;
  if (changeState.Nexcl > 0) changeState.cAVmaxExOld = changeState.cEmax;
  if (monitor > 2) {
    fflush(stderr);
    if (saved >= 0) {
      dup2(saved, fileno(stderr));
      close(saved);
    }
    fputs(" ------------->\n\n", stderr);
  }
}

void explain_output() {
  fputs("<----- Brief explanation of the following stderr output produced by "
        "DORVANTIC\n\t\t(PDM may intersperse it with additional output):\n"
        "In each time step a line ",
        stderr);
  if (solver.NRmonitor != 0) {
    fputs("of the form\n iter #: (fresidT) fresidM node# eq#  (cresidT) cresidM "
          "node# eq#\nwill be printed after each NR iteration (node#, eq# ~ "
          "where f/cresidM occur).\n",
          stderr);
    if (monitor > 2) {
      fputs("Then ", stderr);
      if (changeState.Nexcl > 0) {
        fputs("on 2 lines cDiffM and cDiffMExcl, and where they occur:"
              "\n cDiffM(used) = (MAX over all j and all unexcluded e of "
              "|c[j][e]-c_o[j][e]|)"
              "/cAVmax ,\n    cAVmax = (MAX over all j and all unexcluded e of "
              "|c[j][e]| and |c_o[j][e]|)"
              " = MAX(|cU|max,|c_oU|max)",
              stderr);
        fprintf(stderr, "\n cDiffMExcl = (MAX over all j and e=%d", changeState.exclEq[0]);
        for (int k = 1; k < changeState.Nexcl; k++) fprintf(stderr, ",%d", changeState.exclEq[k]);
        fputs(" of |c[j][e]-c_o[j][e]|)", stderr);
        fprintf(stderr, "/cAVmaxEx ,\n    cAVmaxEx = (MAX over all j and e=%d",
                changeState.exclEq[0]);
        for (int k = 1; k < changeState.Nexcl; k++) fprintf(stderr, ",%d", changeState.exclEq[k]);
        fputs(" of |c[j][e]| and |c_o[j][e]|) = MAX(|cE|max,|c_oE|max)", stderr);
      } else {
        fputs("a line with cDiffM and where it occurs:"
              "\n cDiffM = (MAX over all j and all e of |c[j][e]-c_o[j][e]|)"
              "/cAVmax ,\n    cAVmax = (MAX over all j and all e of |c[j][e]| "
              "and |c_o[j][e]|)"
              " = MAX(|c|max,|c_o|max)",
              stderr);
      }
      fputs(".\n", stderr);
    }
    fputs("Then a line with current time, cDiffM, current tStep, new tStep "
          "Scale factor,\n",
          stderr);
  } else {
    fputs("with time, cDiffM, tStep, # of attempts, # of all iterations,\n", stderr);
  }
  fputs("and cumulative #'s of time steps, runband calls and iterations, and\n"
        "the \"specific\" value of cDiffM per time unit ",
        stderr);
  fputs(monitor > 2 && changeState.Nexcl > 0 ? "(cDiffM(used) divided by tStep)\n"
                                 : "(cDiffM divided by tStep)\n",
        stderr);
}

// Waits the given seconds; a signal that interrupts the wait is acted on
// at once.
void pause_seconds(unsigned s) {
  while (s > 0) {
    s = sleep(s);
    check_signal();
  }
}

void startup_pause() {
  static const char *const words[4] = {"------\n", " Giving you time", "to read",
                                       "the above information.\n"};
  for (const char *w : words) {
    pause_seconds(1);
    fprintf(stderr, " %s", w);
  }
  fprintf(stderr,
          "  To skip this pause, next time use monitor = %d for the same "
          "verbosity.\n  Will continue in 25 seconds.",
          monitor * 10);
  fflush(stderr);
  pause_seconds(25);
}

void diag_warning_start() {
  diag_flush();
  outputSchedule.diagDue = diagLineDue;
  outputSchedule.diagSteps = 0;
}

// Strict = 1 rejected the attempt; returns 1 to retry, 0 to accept anyway.
int strict_rejection() {
  if (solver.NRmonitor != 0)
    fprintf(stderr, "  ^- attempt #%d: strict: t=%le, tStep=%.4g, cDiffM=%g\n",
            stepControl.attemptNo, t, tStep, changeState.cDiffM);
  fflush(stderr);
  if (stepControl.minFailChange >= 0.) {
    bool noProgress = stepControl.attemptNo > attemptLimit() && changeState.cDiffM >= stepControl.minFailChange;
    bool smallStep = tStepInit > stepControl.tStepAbs;
    if (noProgress || smallStep) {
      if (stepControl.stepRatio < 0.97) {
        runCounts.strictFails++;
        fprintf(stderr, " t=%g: strict=1 failed to reduce cDiffM for the %ld%s time\n",
                t, static_cast<long>(runCounts.strictFails), ordinal_suffix(runCounts.strictFails));
        fflush(stderr);
        diag_warning_start();
        fprintf(diagFile, "%c%.13g: WARNING: strict=1 failed to reduce cDiffM=%g to %g (attempt %d",
                CmntC, t, changeState.cDiffM, changeState.cDiffM * stepControl.stepRatio, stepControl.attemptNo);
        if (!noProgress) fputs("; due to small tStep", diagFile);
        fputs(")\n", diagFile);
        fflush(diagFile);
      }
      return 0;
    }
    if (changeState.cDiffM < stepControl.minFailChange) stepControl.minFailChange = changeState.cDiffM;
  } else {
    stepControl.minFailChange = changeState.cDiffM;
  }
  const double f = strict_cut_factor(stepControl.stepRatio);
  stepControl.tStepAbs *= f;
  const double g = f / 2.;
  for (int i = 0; i < nUnknowns; i++) c[i] = c_o[i] + g * (c[i] - c_o[i]);
  next_attempt(stepControl.tStepAbs);
  return 1;
}

// The solve failed; returns 1 to retry, 0 to go on with the unconverged
// solution.
int failed_attempt(double convCode) {
  report_failed_attempt(convCode);
  end_if_failed_for_good(convCode);
  stepControl.tStepAbs *= failed_attempt_factor(convCode);
  if (stepControl.attemptNo + 1 <= attemptLimit() && (stepControl.tStepAbs >= tStepInit || convCode < convRunning)) {
    for (int i = 0; i < nUnknowns; i++) c[i] = c_o[i];
    next_attempt(stepControl.tStepAbs);
    return 1;
  }
  diag_warning_start();
  fprintf(diagFile, "%c%.10g: WARNING: continuing despite %d failed attempts: ConvCode=%g\n",
          CmntC, t, stepControl.attemptNo, convCode);
  fflush(diagFile);
  return 0;
}

}  // namespace

// ---- attempts and accepted steps: the parts both schemes share ----

namespace {

// A step of the theta scheme for a model with bounds: once a state has
// been found that the bounds held against its equations, each attempt is
// first solved in the held-row mode (the unknowns pushed outward held at
// their bound, the others solved for), from a copy of the estimate; when
// that fails, and from the start, the plain bounded update.
bool heldSteps;
double *heldEstimate;  // the attempt's estimate, for the plain solve after a held one

bool solved(double conv) { return conv >= 0. && conv <= convStepMax; }

// Newton in the held-row mode from c; its iterations are added to before.
double held_solve(int before) {
  held_rows(true);
  const double conv = runband(t, run_band_options()).ConvCode;
  held_rows(false);
  lastSolve.NRiter += before;
  return conv;
}

}  // namespace

void held_steps_setup() {
  heldSteps = false;
  free_dvector(&heldEstimate);
  if (bounds_declared()) heldEstimate = dvector(nUnknowns);
}

double bounded_step_solve() {
  if (!bounds_declared()) return runband(t, run_band_options()).ConvCode;
  int before = 0;
  if (heldSteps) {
    memcpy(heldEstimate, c, sizeof(double) * static_cast<size_t>(nUnknowns));
    const double conv = held_solve(0);
    if (solved(conv) && check_held(lastSolve.cresidM, true) == 0) return conv;
    before = lastSolve.NRiter;
    memcpy(c, heldEstimate, sizeof(double) * static_cast<size_t>(nUnknowns));
  }
  double conv = runband(t, run_band_options()).ConvCode;
  lastSolve.NRiter += before;
  if (!solved(conv)) return conv;
  // The residuals are those before the last correction, cresidM at most.
  // Only the unknowns whose equation has a direction in time: a shorter
  // step changes nothing for an algebraic row.
  if (check_held(lastSolve.cresidM, true) == 0) return conv;
  // The same step solved again from the state reached in the held-row
  // mode (check_held has probed the orientation); the later steps start
  // in that mode. Only when it fails too is the attempt a failed one.
  heldSteps = true;
  conv = held_solve(lastSolve.NRiter);
  if (solved(conv) && check_held(lastSolve.cresidM, true) == 0) return conv;
  lastSolve.ConvCode = convNotHeld;
  return convNotHeld;
}

void begin_attempt() {
  tStep = runFrame.direction * stepControl.tStepAbs;
  t = tStart + runFrame.direction * stepControl.stepX;
}

void next_attempt(double h) {
  stepControl.tStepAbs = h;
  stepControl.stepX = stepControl.tElapsed + h;
  stepControl.attemptNo++;
}

void count_iterations() {
  runCounts.allIter += lastSolve.NRiter;
  if (lastSolve.NRiter > runCounts.maxNRiter) runCounts.maxNRiter = lastSolve.NRiter;
}

void report_failed_attempt(double convCode) {
  if (monitor <= 0) return;
  fprintf(stderr, "  ^- attempt #%d: t=%le, tStep=%.4g, ", stepControl.attemptNo, t, tStep);
  if (convCode == convInversionFailed)
    fputs("inversion failed (-8)\n", stderr);
  else if (convCode == convNotFinite)
    fputs("cresidT or fresidT not finite (-9)\n", stderr);
  else if (convCode == convNotHeld)
    fputs("a bound holds an unknown that its equation pushes away (-10)\n", stderr);
  else
    fprintf(stderr, "ConvCode=%g\n", convCode);
  fflush(stderr);
}

void failed_for_good(int code, const char *what, const char *why) {
  fprintf(profFile, "\n%c%s after %d attempts for t = %le\n\n", CmntC, what,
          stepControl.attemptNo, t);
  pr_runband_state(profFile, CmntC);
  exitTR(code, why);
}

void end_if_failed_for_good(double convCode) {
  if (stepControl.attemptNo <= 2) return;
  if (convCode == convInversionFailed)
    failed_for_good(trInversionFailed.code, "Inversion failed", trInversionFailed.text);
  if (convCode == convNotFinite)
    failed_for_good(trNotFinite.code, trNotFinite.text, trNotFinite.text);
}

double count_accepted_step(double u) {
  runCounts.totTSteps++;
  runCounts.totIters += runCounts.allIter;
  runCounts.sumCDiffM += changeState.cDiffM;
  outputSchedule.diag_sample(changeState.cDiffM);
  return changeState.cDiffM / u;
}

void report_accepted_step(double specific) {
  if (monitor > 0) {
    fprintf(stderr, "%.8le %g %.8le", t, changeState.cDiffM, tStep);
    if (solver.NRmonitor != 0)
      fprintf(stderr, " %-18.17g", stepControl.stepScale);
    else
      fprintf(stderr, " %2d %2d", stepControl.attemptNo, runCounts.allIter);
    fprintf(stderr, " %ld %ld %ld  %.3e\n", static_cast<long>(runCounts.totTSteps),
            static_cast<long>(runCounts.totRunband), static_cast<long>(runCounts.totIters), specific);
    fflush(stderr);
  }
  diag_step();
  lastTStep = tStep;
}

int call_update_other(double u, double nextX) {
  tStep = runFrame.direction * stepControl.tStepAbs;
  progress("update_Other");
  const int rc = update_Other();
  const double a = runFrame.direction * tStep;  // the model may only shorten it
  outputSchedule.outFlags = (outputSchedule.outFlags & ~outOtherStepBack) | outOtherPending;
  if (stepControl.tStepAbs > a) {
    if (solver.NRmonitor != 0)
      fprintf(stderr, "|tStep| decreased in update_Other() from %g to %g\n", stepControl.tStepAbs, a);
    stepControl.stepScale = stepControl.stepScale * a / stepControl.tStepAbs;
    stepControl.tStepAbs = a;
    stepControl.stepX = stepControl.tElapsed + a;
    outputSchedule.diagDue = diagThreeLinesDue;
    stepControl.prevStep = a;
  } else {
    stepControl.prevStep = u;
    stepControl.stepX = nextX;
  }
  return rc;
}

void serve_update_other(int rc) {
  if (rc == 0) return;
  // At the end of the run no instant remains, also when a step cut onto
  // tEnd (instants not hit exactly) comes before the interval's last one.
  const bool more = stepControl.tElapsed < runFrame.span && (stepControl.othIndex < nOutOTH || outputSchedule.tTarget > stepControl.tElapsed);
  out_Other(more ? 1 : 0);
  if (rc < 0) exitTR(trUpdateOther.code - rc, trUpdateOther.text);
}

// ---- the step rule ----

double strict_cut_factor(double ratio) {
  if (ratio > 0.1) return ratio / 2.;
  if (ratio > 0.05) return 0.05;
  return ratio;
}

double failed_attempt_factor(double convCode) {
  if (convCode == convInversionFailed) return 0.35;
  return convCode > 0. ? std::pow(convCode, -0.13) : 0.35;
}

// The convergence factor of a stalled but accepted solve. From 199 on the
// linear rule would give a step <= 0; a step accepted after giving up may
// carry such a code, and then the failed-attempt factor is used instead.
static double stall_factor(double convCode) {
  return convCode < 199. ? (199. - convCode) / 198. : std::pow(convCode, -0.13);
}

double next_scale(double convCode, int nrIter, int attempt, double ratio,
                  double prevStepLen, double u) {
  const int k = nrIter - nIterM;
  const double iterRule = (121. + 0.05 * k) / (121. + 6.1 * k);
  if (!stepControl.strictOn) {
    if (convCode > convConverged) return stall_factor(convCode);
    if (k > 0) return iterRule;
    if (attempt == 1) return 1. - (maxScale - 1.) * k / (nIterM - 2);
    return 0.999;
  }
  if (convCode > convConverged) ratio = std::fmin(ratio, stall_factor(convCode));
  if (k > 0) return std::fmin(ratio, iterRule);
  // The next step is no longer than the mean of the last two.
  if (prevStepLen > u) ratio = std::fmin(ratio, (u + prevStepLen) / 2. / u);
  return std::fmin(ratio, maxScale);
}

double plan_next_step(double X, double u, double *scale) {
  double next = *scale * u;
  stepControl.tElapsed = X;
  double nextX = X + next;
  stepControl.tStepAbs = next;
  if (outputSchedule.exactOth == 0 || outputInsideStep != 0) {
    // Instants are not aimed at, but the run never steps beyond its end.
    if (nextX > runFrame.span && runFrame.span > X) {
      stepControl.tStepAbs = runFrame.span - X;
      *scale = stepControl.tStepAbs / u;
      nextX = runFrame.span;
    }
    return nextX;
  }
  if (outputSchedule.tTarget > X && X > outputSchedule.tTarget * 0.999999) stepControl.tElapsed = outputSchedule.tTarget;
  if (stepControl.tElapsed >= outputSchedule.tTarget) {
    // The instant is reached: the step after it is at most dtOth.
    if (next > outputSchedule.dtOth * 1.000005) {
      *scale = outputSchedule.dtOth / u;
      stepControl.tStepAbs = outputSchedule.dtOth;
      nextX = stepControl.tElapsed + outputSchedule.dtOth;
    }
    return nextX;
  }
  const double d = outputSchedule.tTarget - stepControl.tElapsed;
  if (nextX > outputSchedule.tTarget * 1.00001) {
    *scale = d / u;
    stepControl.tStepAbs = d;
    return outputSchedule.tTarget;
  }
  // Equal steps towards the instant instead of a short last one.
  const double r = d / next;
  if (r < 6.) {
    double n = std::ceil(r);
    double step;
    if (n == 1.) {
      step = d;
    } else {
      if ((n <= 5. || *scale >= 1.) && n - r > 0.85) n -= 1.;
      step = d / n;
    }
    nextX = stepControl.tElapsed + step;
    *scale = step / u;
    stepControl.tStepAbs = step;
  }
  return nextX;
}

bool step_advances(double tLevel, double elapsed, double stepEnd, double stepLen) {
  const double tEndOfStep = tStart + runFrame.direction * stepEnd;
  const double level = std::fmax(std::fabs(tLevel), elapsed);
  return stepEnd > elapsed && tEndOfStep != tLevel && stepLen >= DBL_EPSILON * level;
}

double stuck_step_allowance(double tLevel, double elapsed, double smallest) {
  const double level = DBL_EPSILON * std::fmax(std::fabs(tLevel), elapsed);
  const double climb = std::log(std::fmax(level / smallest, 1.)) / std::log(maxScale);
  return std::fmin(100. + 4. * climb, 1e6);
}

namespace {

int64_t stuckSteps;   // steps in a row that did not advance t
double stuckSmallest; // the shortest of them

// Before a step: a step too short to advance t is allowed while the steps
// may still grow back (a strict cut far below the rounding level of t that
// recovers); one that is no positive number, or that stays stuck longer,
// ends the run instead of being repeated for ever.
void check_step_advances(double tLevel) {
  if (step_advances(tLevel, stepControl.tElapsed, stepControl.stepX, stepControl.tStepAbs)) {
    stuckSteps = 0;
    return;
  }
  const bool usable = stepControl.tStepAbs > 0. && stepControl.tStepAbs <= DBL_MAX;
  if (usable) {
    stuckSmallest = stuckSteps == 0 ? stepControl.tStepAbs : std::fmin(stuckSmallest, stepControl.tStepAbs);
    stuckSteps++;
    if (stuckSteps <= stuck_step_allowance(tLevel, stepControl.tElapsed, stuckSmallest)) return;
  }
  snprintf(msgBuf, MSGBUF_LEN, trNoAdvance.text, stepControl.tStepAbs, timeUnit, tLevel, timeUnit);
  exitTR(trNoAdvance.code, msgBuf);
}

}  // namespace

// ---- the phase ----

void transient_setup() {
  solver.NRmonitor = monitor >= 2 ? monitor : 0;
  schedule_setup();
  stepControl.timeStepping = 1;
  select_change_measure();
  select_diag_sample();
  if (stepControl.strictOn) select_cDifMxf();
  stepControl.tElapsed = 0.;
  stuckSteps = 0;
  runCounts.maxNRiter = 0;
  outputSchedule.outFlags = outOtherPending | outProfilesPending;  // a termination before the first step writes the start
  stepControl.tStepAbs = tStepInit;
  tStep = runFrame.direction * tStepInit;
  init_old_magnitudes();
  outputSchedule.diagDue = diagMarkedLineDue;
  outputSchedule.diagSteps = 0;
  stepControl.stepX = tStepInit;
  stepControl.stepScale = 1.;
  stepControl.prevStep = tStepInit;
  schemeOf = kThetaScheme;
  // Output inside a step: only in scheme 1, for a model that declares it.
  if (scheme != 1) outputInsideStep = 0;
  held_steps_setup();
  if (scheme == 1) {
    // tStepInit bounds the first step, which the start chooses; 0: no bound
    // but the first output instant.
    if (!(tStepInit > 0.)) stepControl.stepX = stepControl.tStepAbs = runFrame.span;
    bdf_setup();
    schemeOf = {bdf_attempts, bdf_new_level, bdf_level_at, bdf_level_back};
  }
}

int judge_attempt(double convCode) {
  stepControl.stepConvCode = convCode;
  count_iterations();
  if (convCode < 0. || convCode > convStepMax) {
    if (failed_attempt(convCode)) return 1;
  } else if (convCode > convConverged && monitor > 0) {
    fprintf(stderr, "ConvCode=%.14g\n", convCode);
  }
  changeState.cDiffM = changeMeasure();
  if (!stepControl.strictOn) return 0;
  stepControl.stepRatio = changeState.cDiffM == 0. ? 1e99 : allowedChange.cDifMxf(stepControl.stepX) / changeState.cDiffM;
  if (stepControl.strictOne && stepControl.stepRatio < 1.) return strict_rejection();
  return 0;
}

double theta_attempts() {
  do {
    begin_attempt();
    tStepInv = 1. / tStep;
    progress("init_tStep_for_evalf");
    init_tStep_for_evalf();
    progress("evalf (repeatedly from runband)");
    double convCode = bounded_step_solve();
    runCounts.totRunband++;
    if (!judge_attempt(convCode)) break;
  } while (true);
  return next_scale(stepControl.stepConvCode, lastSolve.NRiter, stepControl.attemptNo, stepControl.stepRatio, stepControl.prevStep, stepControl.tStepAbs);
}

void theta_new_level() {
  // c_o takes the accepted level, c the extrapolated estimate of the next.
  const double w = stepControl.stepScale * NIG;
  for (int i = 0; i < nUnknowns; i++) {
    const double old = c_o[i];
    const double v = c[i];
    c_o[i] = v;
    c[i] = v + w * (v - old);
  }
  apply_bounds(c);
}

// ---- the step skeleton both schemes share ----

void begin_step() {
  outputSchedule.outFlags |= outOtherStepBack | outStepUnderWay;
  stepControl.minFailChange = -1.;
  runCounts.allIter = 0;
  stepControl.attemptNo = 1;
  check_step_advances(t);
}

void accepted_step_sequence(double scale, void (*newLevel)()) {
  const double u = stepControl.tStepAbs;
  const double specific = count_accepted_step(u);
  stepControl.stepScale = scale;
  const double nextX = plan_next_step(stepControl.stepX, u, &stepControl.stepScale);
  report_accepted_step(specific);
  const int rc = call_update_other(u, nextX);
  newLevel();
  outputSchedule.outFlags = (outputSchedule.outFlags & ~outStepUnderWay) | outProfilesPending;
  serve_update_other(rc);
}

void accept_step() {
  accepted_step_sequence(
      next_scale(stepControl.stepConvCode, lastSolve.NRiter, stepControl.attemptNo, stepControl.stepRatio, stepControl.prevStep, stepControl.tStepAbs),
      theta_new_level);
}

void time_step() {
  begin_step();
  accepted_step_sequence(schemeOf.attempts(), schemeOf.newLevel);
}

namespace {

// The output service at the instant tTarget: the accepted level when the
// last step ended on it, else (outputInsideStep) the solution inside that
// step, with t the instant and the instant's outputs pending; afterwards
// the accepted level, t and the pending outputs as they were.
struct InstantLevel {
  bool inside = false;
  int flags = 0;
  double t = 0.;
} instantLevel;

void begin_instant_level() {
  instantLevel.inside = outputInsideStep != 0 && outputSchedule.tTarget < stepControl.tElapsed && schemeOf.levelAt != nullptr;
  if (!instantLevel.inside) return;
  instantLevel.flags = outputSchedule.outFlags;
  instantLevel.t = t;
  schemeOf.levelAt(outputSchedule.tTarget);
  t = tStart + runFrame.direction * outputSchedule.tTarget;
  outputSchedule.outFlags =
      (outputSchedule.outFlags & ~(outOtherStepBack | outStepUnderWay)) | outOtherPending | outProfilesPending;
}

void end_instant_level() {
  if (!instantLevel.inside) return;
  schemeOf.levelBack();
  t = instantLevel.t;
  outputSchedule.outFlags = instantLevel.flags;
  instantLevel.inside = false;
}

}  // namespace

void profile_interval(double *tOth) {
  // The count stops at nOutOTH (which may be INT_MAX) instead of passing it.
  for (stepControl.othIndex = 1;; stepControl.othIndex++) {
    next_instant(&stepControl.othIndex, tOth);
    aim_at_instant(&stepControl.othIndex, *tOth, &stepControl.stepX, stepControl.stepScale);
    while (outputSchedule.tTarget > stepControl.tElapsed) {
      time_step();
      check_signal();
    }
    // When the instants are not hit exactly, a step may also pass further
    // instants of the interval: it serves the last one it passed (with its
    // flag, so also the profile time), the others are skipped.
    // (Output inside a step serves every instant of exact ones.)
    const bool skipPassed = outputInsideStep == 0 || outputSchedule.exactOth == 0;
    while (skipPassed && stepControl.othIndex < nOutOTH && outputSchedule.tTarget + outputSchedule.dtOth <= runFrame.span * 0.999995 &&
           stepControl.tElapsed >= outputSchedule.tTarget + outputSchedule.dtOth) {
      stepControl.othIndex++;
      outputSchedule.tTarget += outputSchedule.dtOth;
      check_signal();  // as after the step: very many instants may be passed
    }
    // When the instants are not hit exactly, a step cut onto the end of the
    // run may arrive before the last instant: tEnd is that last instant then,
    // with its output at a profile time (pr_Other's line for t itself).
    if (skipPassed && stepControl.tElapsed >= runFrame.span && stepControl.othIndex < nOutOTH) {
      stepControl.othIndex = nOutOTH;
      outputSchedule.tTarget = runFrame.span;
    }
    *tOth = outputSchedule.tTarget;
    const bool last = stepControl.othIndex >= nOutOTH;
    begin_instant_level();
    instant_reached(stepControl.othIndex);
    if (last) profile_time_reached(*tOth);
    end_instant_level();
    if (last) break;
  }
}

void transient_phase() {
  transient_setup();
  progress("init_Other");
  init_Other();
  if (init_from_file != nullptr) free_string(inputState.init_from_fileOwned, &init_from_file);
  if (monitor > 0) {
    explain_output();
    if (stepControl.pauseAtStart) startup_pause();
    fputs(" ----->\n", stderr);
    fflush(stderr);
  }
  record_transient_start();

  double tOth = 0.;
  while (runFrame.span > stepControl.tElapsed) profile_interval(&tOth);
  exitTR(trCompleted);
}

void reset_step_control() {
  stepControl = StepControl{};
  schemeOf = kThetaScheme;
  instantLevel = InstantLevel{};
  heldSteps = false;
  free_dvector(&heldEstimate);
}
