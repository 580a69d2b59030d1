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

double stepX, stepScale = 1., prevStep, minFailChange = -1., stepRatio;
double stepConvCode;
int attemptNo = 1, othIndex;
// The attempts and the new level of the chosen scheme (0: theta, 1: BDF),
// chosen once by transient_setup.
static const StepScheme kThetaScheme = {theta_attempts, theta_new_level, nullptr, nullptr};
static StepScheme schemeOf = kThetaScheme;

namespace {

int attemptLimit() { return -attemptMAX; }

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
            Nexcl > 0 ? " and cAVmaxExOld" : "");
    fflush(stderr);
    saved = dup(fileno(stderr));
    int devNull = open("/dev/null", O_WRONLY);
    if (saved < 0 || devNull < 0 || dup2(devNull, fileno(stderr)) < 0)
      fputs("\n\tTemporary stderr suppression failed", stderr);
    if (devNull >= 0) close(devNull);
    fprintf(stderr, ":\n Disregard the next %s:\n", Nexcl > 0 ? "2 lines" : "line");
  }
  changeMeasure();
  cAVmaxOld = cUmax;
  if (Nexcl > 0) cAVmaxExOld = cEmax;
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
  if (NRmonitor != 0) {
    fputs("of the form\n iter #: (fresidT) fresidM node# eq#  (cresidT) cresidM "
          "node# eq#\nwill be printed after each NR iteration (node#, eq# ~ "
          "where f/cresidM occur).\n",
          stderr);
    if (monitor > 2) {
      fputs("Then ", stderr);
      if (Nexcl > 0) {
        fputs("on 2 lines cDiffM and cDiffMExcl, and where they occur:"
              "\n cDiffM(used) = (MAX over all j and all unexcluded e of "
              "|c[j][e]-c_o[j][e]|)"
              "/cAVmax ,\n    cAVmax = (MAX over all j and all unexcluded e of "
              "|c[j][e]| and |c_o[j][e]|)"
              " = MAX(|cU|max,|c_oU|max)",
              stderr);
        fprintf(stderr, "\n cDiffMExcl = (MAX over all j and e=%d", exclEq[0]);
        for (int k = 1; k < Nexcl; k++) fprintf(stderr, ",%d", exclEq[k]);
        fputs(" of |c[j][e]-c_o[j][e]|)", stderr);
        fprintf(stderr, "/cAVmaxEx ,\n    cAVmaxEx = (MAX over all j and e=%d",
                exclEq[0]);
        for (int k = 1; k < Nexcl; k++) fprintf(stderr, ",%d", exclEq[k]);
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
  fputs(monitor > 2 && Nexcl > 0 ? "(cDiffM(used) divided by tStep)\n"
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
  diagDue = 1;
  diagSteps = 0;
}

// Strict = 1 rejected the attempt; returns 1 to retry, 0 to accept anyway.
int strict_rejection() {
  if (NRmonitor != 0)
    fprintf(stderr, "  ^- attempt #%d: strict: t=%le, tStep=%.4g, cDiffM=%g\n",
            attemptNo, t, tStep, cDiffM);
  fflush(stderr);
  if (minFailChange >= 0.) {
    bool noProgress = attemptNo > attemptLimit() && cDiffM >= minFailChange;
    bool smallStep = tStepInit > tStepAbs;
    if (noProgress || smallStep) {
      if (stepRatio < 0.97) {
        strictFails++;
        fprintf(stderr, " t=%g: strict=1 failed to reduce cDiffM for the %ld%s time\n",
                t, static_cast<long>(strictFails), ordinal_suffix(strictFails));
        fflush(stderr);
        diag_warning_start();
        fprintf(diagFile, "%c%.13g: WARNING: strict=1 failed to reduce cDiffM=%g to %g (attempt %d",
                CmntC, t, cDiffM, cDiffM * stepRatio, attemptNo);
        if (!noProgress) fputs("; due to small tStep", diagFile);
        fputs(")\n", diagFile);
        fflush(diagFile);
      }
      return 0;
    }
    if (cDiffM < minFailChange) minFailChange = cDiffM;
  } else {
    minFailChange = cDiffM;
  }
  const double f = strict_cut_factor(stepRatio);
  tStepAbs *= f;
  const double g = f / 2.;
  for (int i = 0; i < nUnknowns; i++) c[i] = c_o[i] + g * (c[i] - c_o[i]);
  next_attempt(tStepAbs);
  return 1;
}

// The solve failed; returns 1 to retry, 0 to go on with the unconverged
// solution.
int failed_attempt(double convCode) {
  report_failed_attempt(convCode);
  end_if_failed_for_good(convCode);
  tStepAbs *= failed_attempt_factor(convCode);
  if (attemptNo + 1 <= attemptLimit() && (tStepAbs >= tStepInit || convCode < convRunning)) {
    for (int i = 0; i < nUnknowns; i++) c[i] = c_o[i];
    next_attempt(tStepAbs);
    return 1;
  }
  diag_warning_start();
  fprintf(diagFile, "%c%.10g: WARNING: continuing despite %d failed attempts: ConvCode=%g\n",
          CmntC, t, attemptNo, convCode);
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
  const double conv = runband(t);
  held_rows(false);
  NRiter += before;
  return conv;
}

}  // namespace

void held_steps_setup() {
  heldSteps = false;
  free_dvector(&heldEstimate);
  if (bounds_declared()) heldEstimate = dvector(nUnknowns);
}

double bounded_step_solve() {
  if (!bounds_declared()) return runband(t);
  int before = 0;
  if (heldSteps) {
    memcpy(heldEstimate, c, sizeof(double) * static_cast<size_t>(nUnknowns));
    const double conv = held_solve(0);
    if (solved(conv) && check_held(cresidM, true) == 0) return conv;
    before = NRiter;
    memcpy(c, heldEstimate, sizeof(double) * static_cast<size_t>(nUnknowns));
  }
  double conv = runband(t);
  NRiter += before;
  if (!solved(conv)) return conv;
  // The residuals are those before the last correction, cresidM at most.
  // Only the unknowns whose equation has a direction in time: a shorter
  // step changes nothing for an algebraic row.
  if (check_held(cresidM, true) == 0) return conv;
  // The same step solved again from the state reached in the held-row
  // mode (check_held has probed the orientation); the later steps start
  // in that mode. Only when it fails too is the attempt a failed one.
  heldSteps = true;
  conv = held_solve(NRiter);
  if (solved(conv) && check_held(cresidM, true) == 0) return conv;
  ConvCode = convNotHeld;
  return convNotHeld;
}

void begin_attempt() {
  tStep = cDifMxSign * tStepAbs;
  t = tStart + cDifMxSign * stepX;
}

void next_attempt(double h) {
  tStepAbs = h;
  stepX = tElapsed + h;
  attemptNo++;
}

void count_iterations() {
  allIter += NRiter;
  if (NRiter > maxNRiter) maxNRiter = NRiter;
}

void report_failed_attempt(double convCode) {
  if (monitor <= 0) return;
  fprintf(stderr, "  ^- attempt #%d: t=%le, tStep=%.4g, ", attemptNo, t, tStep);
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
          attemptNo, t);
  pr_runband_state(profFile, CmntC);
  exitTR(code, why);
}

void end_if_failed_for_good(double convCode) {
  if (attemptNo <= 2) return;
  if (convCode == convInversionFailed)
    failed_for_good(trInversionFailed.code, "Inversion failed", trInversionFailed.text);
  if (convCode == convNotFinite)
    failed_for_good(trNotFinite.code, trNotFinite.text, trNotFinite.text);
}

double count_accepted_step(double u) {
  totTSteps++;
  totIters += allIter;
  sumCDiffM += cDiffM;
  diag_sample(cDiffM);
  return cDiffM / u;
}

void report_accepted_step(double specific) {
  if (monitor > 0) {
    fprintf(stderr, "%.8le %g %.8le", t, cDiffM, tStep);
    if (NRmonitor != 0)
      fprintf(stderr, " %-18.17g", stepScale);
    else
      fprintf(stderr, " %2d %2d", attemptNo, allIter);
    fprintf(stderr, " %ld %ld %ld  %.3e\n", static_cast<long>(totTSteps),
            static_cast<long>(totRunband), static_cast<long>(totIters), specific);
    fflush(stderr);
  }
  diag_step();
  lastTStep = tStep;
}

int call_update_other(double u, double nextX) {
  tStep = cDifMxSign * tStepAbs;
  progress("update_Other");
  const int rc = update_Other();
  const double a = cDifMxSign * tStep;  // the model may only shorten it
  outFlags = (outFlags & ~4) | 1;
  if (tStepAbs > a) {
    if (NRmonitor != 0)
      fprintf(stderr, "|tStep| decreased in update_Other() from %g to %g\n", tStepAbs, a);
    stepScale = stepScale * a / tStepAbs;
    tStepAbs = a;
    stepX = tElapsed + a;
    diagDue = 3;
    prevStep = a;
  } else {
    prevStep = u;
    stepX = nextX;
  }
  return rc;
}

void serve_update_other(int rc) {
  if (rc == 0) return;
  // At the end of the run no instant remains, also when a step cut onto
  // tEnd (instants not hit exactly) comes before the interval's last one.
  const bool more = tElapsed < cDifMxSpan && (othIndex < nOutOTH || tTarget > tElapsed);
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
  if (!strictOn) {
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
  tElapsed = X;
  double nextX = X + next;
  tStepAbs = next;
  if (exactOth == 0 || outputInsideStep != 0) {
    // Instants are not aimed at, but the run never steps beyond its end.
    if (nextX > cDifMxSpan && cDifMxSpan > X) {
      tStepAbs = cDifMxSpan - X;
      *scale = tStepAbs / u;
      nextX = cDifMxSpan;
    }
    return nextX;
  }
  if (tTarget > X && X > tTarget * 0.999999) tElapsed = tTarget;
  if (tElapsed >= tTarget) {
    // The instant is reached: the step after it is at most dtOth.
    if (next > dtOth * 1.000005) {
      *scale = dtOth / u;
      tStepAbs = dtOth;
      nextX = tElapsed + dtOth;
    }
    return nextX;
  }
  const double d = tTarget - tElapsed;
  if (nextX > tTarget * 1.00001) {
    *scale = d / u;
    tStepAbs = d;
    return tTarget;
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
    nextX = tElapsed + step;
    *scale = step / u;
    tStepAbs = step;
  }
  return nextX;
}

bool step_advances(double tLevel, double elapsed, double stepEnd, double stepLen) {
  const double tEndOfStep = tStart + cDifMxSign * stepEnd;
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
  if (step_advances(tLevel, tElapsed, stepX, tStepAbs)) {
    stuckSteps = 0;
    return;
  }
  const bool usable = tStepAbs > 0. && tStepAbs <= DBL_MAX;
  if (usable) {
    stuckSmallest = stuckSteps == 0 ? tStepAbs : std::fmin(stuckSmallest, tStepAbs);
    stuckSteps++;
    if (stuckSteps <= stuck_step_allowance(tLevel, tElapsed, stuckSmallest)) return;
  }
  snprintf(msgBuf, MSGBUF_LEN, trNoAdvance.text, tStepAbs, timeUnit, tLevel, timeUnit);
  exitTR(trNoAdvance.code, msgBuf);
}

}  // namespace

// ---- the phase ----

void transient_setup() {
  NRmonitor = monitor >= 2 ? monitor : 0;
  schedule_setup();
  timeStepping = 1;
  select_change_measure();
  select_diag_sample();
  if (strictOn) select_cDifMxf();
  tElapsed = 0.;
  stuckSteps = 0;
  maxNRiter = 0;
  outFlags = 3;  // a termination before the first step writes the start
  tStepAbs = tStepInit;
  tStep = cDifMxSign * tStepInit;
  init_old_magnitudes();
  diagDue = 2;
  diagSteps = 0;
  stepX = tStepInit;
  stepScale = 1.;
  prevStep = tStepInit;
  schemeOf = kThetaScheme;
  // Output inside a step: only in scheme 1, for a model that declares it.
  if (scheme != 1) outputInsideStep = 0;
  held_steps_setup();
  if (scheme == 1) {
    // tStepInit bounds the first step, which the start chooses; 0: no bound
    // but the first output instant.
    if (!(tStepInit > 0.)) stepX = tStepAbs = cDifMxSpan;
    bdf_setup();
    schemeOf = {bdf_attempts, bdf_new_level, bdf_level_at, bdf_level_back};
  }
}

int judge_attempt(double convCode) {
  stepConvCode = convCode;
  count_iterations();
  if (convCode < 0. || convCode > convStepMax) {
    if (failed_attempt(convCode)) return 1;
  } else if (convCode > convConverged && monitor > 0) {
    fprintf(stderr, "ConvCode=%.14g\n", convCode);
  }
  cDiffM = changeMeasure();
  if (!strictOn) return 0;
  stepRatio = cDiffM == 0. ? 1e99 : cDifMxf(stepX) / cDiffM;
  if (strictOne && stepRatio < 1.) return strict_rejection();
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
    totRunband++;
    if (!judge_attempt(convCode)) break;
  } while (true);
  return next_scale(stepConvCode, NRiter, attemptNo, stepRatio, prevStep, tStepAbs);
}

void theta_new_level() {
  // c_o takes the accepted level, c the extrapolated estimate of the next.
  const double w = stepScale * NIG;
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
  outFlags |= 12;
  minFailChange = -1.;
  allIter = 0;
  attemptNo = 1;
  check_step_advances(t);
}

void accepted_step_sequence(double scale, void (*newLevel)()) {
  const double u = tStepAbs;
  const double specific = count_accepted_step(u);
  stepScale = scale;
  const double nextX = plan_next_step(stepX, u, &stepScale);
  report_accepted_step(specific);
  const int rc = call_update_other(u, nextX);
  newLevel();
  outFlags = (outFlags & ~8) | 2;
  serve_update_other(rc);
}

void accept_step() {
  accepted_step_sequence(
      next_scale(stepConvCode, NRiter, attemptNo, stepRatio, prevStep, tStepAbs),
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
  instantLevel.inside = outputInsideStep != 0 && tTarget < tElapsed && schemeOf.levelAt != nullptr;
  if (!instantLevel.inside) return;
  instantLevel.flags = outFlags;
  instantLevel.t = t;
  schemeOf.levelAt(tTarget);
  t = tStart + cDifMxSign * tTarget;
  outFlags = (outFlags & ~12) | 3;
}

void end_instant_level() {
  if (!instantLevel.inside) return;
  schemeOf.levelBack();
  t = instantLevel.t;
  outFlags = instantLevel.flags;
  instantLevel.inside = false;
}

}  // namespace

void profile_interval(double *tOth) {
  // The count stops at nOutOTH (which may be INT_MAX) instead of passing it.
  for (othIndex = 1;; othIndex++) {
    next_instant(&othIndex, tOth);
    aim_at_instant(&othIndex, *tOth, &stepX, stepScale);
    while (tTarget > tElapsed) {
      time_step();
      check_signal();
    }
    // When the instants are not hit exactly, a step may also pass further
    // instants of the interval: it serves the last one it passed (with its
    // flag, so also the profile time), the others are skipped.
    // (Output inside a step serves every instant of exact ones.)
    const bool skipPassed = outputInsideStep == 0 || exactOth == 0;
    while (skipPassed && othIndex < nOutOTH && tTarget + dtOth <= cDifMxSpan * 0.999995 &&
           tElapsed >= tTarget + dtOth) {
      othIndex++;
      tTarget += dtOth;
      check_signal();  // as after the step: very many instants may be passed
    }
    // When the instants are not hit exactly, a step cut onto the end of the
    // run may arrive before the last instant: tEnd is that last instant then,
    // with its output at a profile time (pr_Other's line for t itself).
    if (skipPassed && tElapsed >= cDifMxSpan && othIndex < nOutOTH) {
      othIndex = nOutOTH;
      tTarget = cDifMxSpan;
    }
    *tOth = tTarget;
    const bool last = othIndex >= nOutOTH;
    begin_instant_level();
    instant_reached(othIndex);
    if (last) profile_time_reached(*tOth);
    end_instant_level();
    if (last) break;
  }
}

void transient_phase() {
  transient_setup();
  progress("init_Other");
  init_Other();
  if (init_from_file != nullptr) free_string(init_from_fileOwned, &init_from_file);
  if (monitor > 0) {
    explain_output();
    if (pauseAtStart) startup_pause();
    fputs(" ----->\n", stderr);
    fflush(stderr);
  }
  record_transient_start();

  double tOth = 0.;
  while (cDifMxSpan > tElapsed) profile_interval(&tOth);
  exitTR(trCompleted);
}

void reset_step_control() {
  stepX = prevStep = stepRatio = stepConvCode = 0.;
  stepScale = 1.;
  minFailChange = -1.;
  attemptNo = 1;
  othIndex = 0;
  schemeOf = kThetaScheme;
  instantLevel = InstantLevel{};
  heldSteps = false;
  free_dvector(&heldEstimate);
}
