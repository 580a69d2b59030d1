// steady: the steady-state phase of a run with steady = 1 or 2. One
// runband solve without time derivative, repeated from randomised estimates
// until it converges; steady = 1 ends the run here, steady = 2 hands the
// steady solution to the transient phase as its initial state.
// Called once by the start-up sequence (dorvantic.cpp).
#include <cmath>
#include <cstring>

#include "InOut.h"
#include "dorvantic.h"
#include "driver.h"
#include "nl3bandv.h"

namespace {

// Relative amplitude of the random perturbation after a failed attempt.
constexpr double kRandomAmplitude = 0.001;

void attempt_header() {
  progress("evalf (repeatedly from runband)");
  fputs("NRiter: (fresidT) fresidM node# eq#  (cresidT) cresidM node# eq#\n", stderr);
  for (int i = 0; i < 70; i++) fputc('~', stderr);
  fputc('\n', stderr);
}

[[noreturn]] void inversion_failed(int attempt) {
  fprintf(profFile, "\n%c %d attempts done; inversion failed\n\n", CmntC, attempt);
  exitTR(trInversionFailed);
}

double largest_magnitude(const double *v, int n) {
  double m = 0.;
  for (int i = 0; i < n; i++) m = fmax(m, fabs(v[i]));
  return m;
}

}  // namespace

void steady_phase() {
  timeStepping = 0;
  tStepInv = 0.;
  // The transient c_o of steady = 2; during this phase c_o is c itself, so
  // evalf sees no time difference.
  double *transientCo = steady == 2 ? cStore + nUnknowns : nullptr;
  c_o = c;
  progress("init_Other (steady)");
  init_Other();
  if (init_from_file != nullptr && steady == 1)
    free_string(init_from_fileOwned, &init_from_file);

  int attempt = 1, inversionFailures = 0;
  double conv;
  for (;;) {
    check_signal();  // an interrupt ends the run between attempts
    attempt_header();
    conv = runband(0.0);
    if (conv >= 0. && conv <= convSteadyMax) break;
    fprintf(stderr, " This was attempt # %d:", attempt);
    if (conv == convInversionFailed) {
      fputs(" Inversion failed (-8):", stderr);
      inversionFailures++;
      pr_runband_state(stderr, ' ');
      if (inversionFailures >= 2) inversion_failed(attempt);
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
    if (attempt == attemptMaxSTEADY) {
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

  if (conv > convConverged) fprintf(stderr, "ConvCode=%g: Check the quality of the solution\n", conv);
  if (steady == 2) {
    c_o = transientCo;
    memcpy(c_o, c, sizeof(double) * static_cast<size_t>(nUnknowns));
  }
  progress("pr_profiles (steady)");
  pr_profiles(NRiter);
  progress("update_Other (steady)");
  update_Other();
  progress("pr_Other (steady)");
  pr_Other(0);
  diag_steady_summary(attempt, NRiter);
  // An interrupt during the last attempt ends the run now, its steady
  // state written, rather than after the first transient step.
  check_signal();
  if (steady == 1) exitTR(trSteadyCompleted);

  fputs("\n    ---   END OF STEADY-STATE CALCULATION   ---\n\n"
        "    Start of the transient phase for steady=2 :\n\n",
        stderr);
  Tau = TauInput;
  progress("auxiliary_parameters_for_evalf");
  auxiliary_parameters_for_evalf();
  if (sepProf == 1) {
    sepProf = 2;  // the steady profiles stay alone in root.1
    open_profile_file(sepProf);
  }
}
