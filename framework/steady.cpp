// steady: the steady-state phase of a run with steady = 1 or 2. One
// runband solve without time derivative, repeated from randomised estimates
// until it converges, then the Newton polish that resolves every unknown on
// its own scale; when the attempts fail (or the polish does), a
// pseudo-transient continuation from the initial estimate. steady = 1 ends
// the run here, steady = 2 hands the steady solution to the transient phase
// as its initial state. Called once by the start-up sequence (dorvantic.cpp).
#include <cmath>
#include <cstring>

#include "InOut.h"
#include "dorvantic.h"
#include "driver.h"
#include "nl3bandv.h"
#include "steady_polish.h"

namespace {

// Relative amplitude of the random perturbation after a failed attempt.
constexpr double kRandomAmplitude = 0.001;

// After this many failed attempts the continuation is tried once before
// the randomised retries go on: it costs a few attempts' work, while the
// retries from the initial profiles may all fail.
constexpr int kEarlyContinuation = 10;

void attempt_header() {
  progress("evalf (repeatedly from runband)");
  pr_iteration_head();
}

// The .diag account of the outcome: how, with what corrections and residual.
char account[1024];

void write_account(const char *how, const SteadyOutcome &o) {
  int n = snprintf(account, sizeof account, "%cSteady state reached by %s\n", CmntC, how);
  if (o.end == polishResolved)
    n += snprintf(account + n, sizeof account - n,
                  "%cNewton polish: %d iterations; largest relative correction %g "
                  "(resolved: at most %g of each unknown)\n",
                  CmntC, o.iterations, o.correction, kPolishTol);
  else
    n += snprintf(account + n, sizeof account - n,
                  "%cNewton polish: %d iterations; the corrections stopped falling at %g "
                  "(relative): the best iterate is written\n",
                  CmntC, o.iterations, o.correction);
  n += snprintf(account + n, sizeof account - n,
                "%cResidual of the state written: sum of |F| = %g; largest |F| = %g in eq. # %d "
                "at node # %d\n",
                CmntC, o.residualSum, o.residualMax, o.residualEq, o.residualNode);
  // A model with bounds: how many unknowns its bounds hold, and how far
  // their equations push them inward (at most the test's tolerance).
  if (!bounds_declared() || n >= static_cast<int>(sizeof account)) return;
  const HeldSummary &h = heldSummary;
  if (!h.measured)
    snprintf(account + n, sizeof account - n,
             "%cBounds: %d unknown(s) held at a bound, none of them against its equation\n",
             CmntC, h.held);
  else
    snprintf(account + n, sizeof account - n,
             "%cBounds: %d unknown(s) held at a bound; the largest %s among them %g in eq. # %d "
             "at node # %d\n",
             CmntC, h.held,
             h.oriented ? "oriented residual (> 0: pushing into the allowed range)" : "|F|",
             h.largest, h.eq, h.node);
}

// The continuation from the initial estimate after the regular attempts
// (or the polish of their result) failed: true when it reached the steady
// state. A continuation that failed leaves c, the solver's report and its
// statistics as the last attempt left them, and a .diag line saying so
// (final: the regular attempts are over).
bool fall_back(int attempt, bool final, SteadyOutcome *o, double *modelCo) {
  const SolveResult kept = lastSolve;  // the report the run ends with on a failure
  const NRstatsRecord keptStats = NRstats;
  keep_attempt_state();
  fputs("\n Pseudo-transient continuation from the initial estimate\n", stderr);
  fflush(stderr);
  *o = continue_to_steady_state(initial_estimate(), modelCo);
  const char *unit = timeUnit != nullptr ? timeUnit : "";
  fprintf(stderr, " Continuation: %d steps, the last of %g %s; %s\n", o->steps, o->lastStep,
          unit, o->end == polishFailed ? "no steady state" : "steady state reached");
  if (o->end != polishFailed) return true;
  if (diagFile != nullptr)
    fprintf(diagFile,
            "%c%s: %d attempt(s), then pseudo-transient continuation from the initial "
            "estimate (%d steps, the last of %g %s; largest relative correction %g)\n",
            CmntC, final ? "Steady state not reached" : "No steady state yet", attempt,
            o->steps, o->lastStep, unit, o->correction);
  restore_attempt_state();
  lastSolve = kept;
  NRstats = keptStats;
  return false;
}

[[noreturn]] void inversion_failed(int attempt) {
  fprintf(profFile, "\n%c %d attempts done; inversion failed\n\n", CmntC, attempt);
  exitTR(trInversionFailed);
}

// The state reached is held at some bound against its equations: the
// bounded solve, which either reaches the steady state within the bounds
// (its account written) or ends the run with trNoSteadyState.
void held_against_bounds(int attempt, SteadyOutcome *o, double *modelCo) {
  const HeldSummary found = heldSummary;
  fprintf(stderr,
          " %d unknown(s) held at a bound against their equations (the largest push %g in eq. "
          "# %d at node # %d): bounded solve\n",
          found.violations, found.largest, found.eq, found.node);
  fflush(stderr);
  BoundedRoute route;
  *o = bounded_steady_state(modelCo, &route);
  if (o->end == polishFailed) {
    fprintf(profFile,
            "\n%cNo state within the bounds solves the equations in %d attempts: %d unknown(s) "
            "held at a bound against them\n\n",
            CmntC, attempt, heldSummary.violations);
    pr_runband_state(profFile, CmntC);
    exitTR(trNoSteadyState);
  }
  const char *routes[] = {"the state the attempts reached", "the initial estimate",
                          "a randomised initial estimate"};
  char how[320];
  int n = snprintf(how, sizeof how,
                   "the bounded Newton solve (unknowns pushed outward held at their bound, the "
                   "others solved for) from %s after %d attempt(s)",
                   routes[route], attempt);
  if (route != boundedFromState)
    snprintf(how + n, sizeof how - n, ", continued: %d steps, the last of %g %s", o->steps,
             o->lastStep, timeUnit != nullptr ? timeUnit : "");
  write_account(how, *o);
}

double largest_magnitude(const double *v, int n) {
  double m = 0.;
  for (int i = 0; i < n; i++) m = fmax(m, fabs(v[i]));
  return m;
}

}  // namespace

void steady_phase() {
  stepControl.timeStepping = 0;
  tStepInv = 0.;
  // The transient c_o of steady = 2; during this phase c_o is c itself, so
  // evalf sees no time difference.
  double *transientCo = steady == 2 ? cStore + nUnknowns : nullptr;
  c_o = c;
  progress("init_Other (steady)");
  init_Other();
  if (init_from_file != nullptr && steady == 1)
    free_string(inputState.init_from_fileOwned, &init_from_file);

  steady_polish_setup();
  keep_initial_estimate();

  int attempt = 1, inversionFailures = 0;
  double conv;
  SteadyOutcome outcome{};
  bool continued = false;  // reached by the continuation
  for (;;) {
    check_signal();  // an interrupt ends the run between attempts
    attempt_header();
    conv = runband(0.0, run_band_options()).ConvCode;
    if (conv >= 0. && conv <= convSteadyMax) break;
    fprintf(stderr, " This was attempt # %d:", attempt);
    if (conv == convInversionFailed) {
      fputs(" Inversion failed (-8):", stderr);
      inversionFailures++;
      pr_runband_state(stderr, ' ');
      if (inversionFailures >= 2) {
        if (fall_back(attempt, true, &outcome, transientCo)) {
          continued = true;
          break;
        }
        inversion_failed(attempt);
      }
    } else if (conv == convNotFinite) {
      fputs(" cresidT or fresidT not finite (-9):", stderr);
      fflush(stderr);
      pr_runband_state(stderr, ' ');
      inversionFailures = 0;
    } else {
      fprintf(stderr, " No or bad NR convergence (ConvCode=%g):", conv);
      fflush(stderr);
      pr_runband_state(stderr, ' ');
      inversionFailures = 0;
    }
    if (attempt == kEarlyContinuation && fall_back(attempt, false, &outcome, transientCo)) {
      continued = true;
      break;
    }
    if (attempt == attemptMaxSTEADY) {
      if (attempt > kEarlyContinuation && fall_back(attempt, true, &outcome, transientCo)) {
        continued = true;
        break;
      }
      if (conv == convInversionFailed) inversion_failed(attempt);
      if (conv == convNotFinite) {
        fprintf(profFile, "\n%c %s\n\n", CmntC, trNotFinite.text);
        exitTR(trNotFinite);
      }
      fprintf(profFile, "\n%cConvergence not achieved in %d attempts\n\n", CmntC,
              attemptMaxSTEADY);
      pr_runband_state(profFile, CmntC);
      exitTR(trNoSteadyState);
    }
    fputs("\n Randomizing solution estimate\n", stderr);
    fflush(stderr);
    attempt++;
    randomize_estimate(kRandomAmplitude * largest_magnitude(c, nUnknowns), c, c);
  }

  int iterations = lastSolve.NRiter;
  if (!continued) {
    if (conv > convConverged)
      fprintf(stderr, "ConvCode=%g: Check the quality of the solution\n", conv);
    // runband's own test judges absolute sums, which the smallest unknowns
    // pass unresolved: Newton goes on until each unknown is resolved.
    outcome = polish_steady_state();
    iterations += outcome.iterations;
    if (outcome.end == polishFailed) {
      if (!fall_back(attempt, true, &outcome, transientCo)) {
        fprintf(profFile, "\n%cConvergence not achieved in %d attempts\n\n", CmntC, attempt);
        pr_runband_state(profFile, CmntC);
        exitTR(trNoSteadyState);
      }
      continued = true;
    }
  }
  if (bounds_declared() && !steady_state_held()) {
    held_against_bounds(attempt, &outcome, transientCo);
    iterations = outcome.iterations + outcome.stepIterations;
  } else if (continued) {
    iterations = outcome.iterations + outcome.stepIterations;
    char how[160];
    snprintf(how, sizeof how,
             "pseudo-transient continuation from the initial estimate after %d attempt(s): %d "
             "steps, the last of %g %s",
             attempt, outcome.steps, outcome.lastStep, timeUnit != nullptr ? timeUnit : "");
    write_account(how, outcome);
  } else {
    write_account(attempt == 1 ? "the first solve" : "a randomised retry", outcome);
  }
  if (outcome.end == polishStalled)
    fprintf(stderr, " Newton polish: the corrections stopped falling at %g (relative)\n",
            outcome.correction);
  steady_polish_release();

  if (steady == 2) {
    c_o = transientCo;
    memcpy(c_o, c, sizeof(double) * static_cast<size_t>(nUnknowns));
  }
  progress("pr_profiles (steady)");
  pr_profiles(iterations);
  progress("update_Other (steady)");
  update_Other();
  progress("pr_Other (steady)");
  pr_Other(0);
  diag_steady_summary(attempt, iterations, account);
  // An interrupt during the last attempt ends the run now, its steady
  // state written, rather than after the first transient step.
  check_signal();
  if (steady == 1) exitTR(trSteadyCompleted);

  fputs("\n    ---   END OF STEADY-STATE CALCULATION   ---\n\n"
        "    Start of the transient phase for steady=2 :\n\n",
        stderr);
  Tau = stepControl.TauInput;
  progress("auxiliary_parameters_for_evalf");
  auxiliary_parameters_for_evalf();
  if (sepProf == 1) {
    sepProf = 2;  // the steady profiles stay alone in root.1
    open_profile_file(sepProf);
  }
}

void reset_steady() { account[0] = '\0'; }
