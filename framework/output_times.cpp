// output_times: when the transient phase writes its outputs, and the .diag
// step statistics. The schedule places |nOutOTH| pr_Other instants in each
// profile-output interval (the last one on the profile output time) and
// lets the interval grow by tOutMulF; out_Other and out_profiles write the
// pending outputs of the last accepted level; diag_sample, diag_step and
// diag_flush keep the minima and maxima of groups of steps.
// Called by the transient phase (transient.cpp) and by exitTR.
#include <climits>

#include "InOut.h"
#include "dorvantic.h"
#include "driver.h"

double dtOth;
int exactOth = 1;
int profBlocks;
double tTarget;
void (*diag_sample)(double cdm);
void (*diagLineHook)(FILE *f);

namespace {

const char kSteadyNote[] =
    "A steady state possibly reached: negligible change since the previous ";

// .diag accumulators since the last .diag line. slot1/slot2: without an
// exclusion list min and max cDiffM, with one max cDiffMexcl and max cDiffM.
double dMinStep, dMaxStep, dSlot1, dSlot2;
int dMinIter, dMaxIter;

void sample_common(double cdm, double slot1) {
  if (diagSteps == 0) {
    dMinIter = dMaxIter = allIter;
    dMinStep = dMaxStep = tStep;
    dSlot1 = slot1;
    dSlot2 = cdm;
    return;
  }
  if (allIter < dMinIter) dMinIter = allIter;
  if (allIter > dMaxIter) dMaxIter = allIter;
  if (tStep < dMinStep) dMinStep = tStep;
  if (tStep > dMaxStep) dMaxStep = tStep;
  if (cdm > dSlot2) dSlot2 = cdm;
}

void sample_all(double cdm) {
  cAVmaxOld = cUmax;
  bool first = diagSteps == 0;
  sample_common(cdm, cdm);
  if (!first && cdm < dSlot1) dSlot1 = cdm;
}

void sample_excl(double cdm) {
  cAVmaxOld = cUmax;
  cAVmaxExOld = cEmax;
  bool first = diagSteps == 0;
  sample_common(cdm, cDiffMexcl);
  if (!first && cDiffMexcl > dSlot1) dSlot1 = cDiffMexcl;
}

void diag_fields(double t0) {
  fprintf(diagFile, "%#15.10g  %10.3e %10.3e  %10.3e %10.3e %4d %4d %6d", t0,
          dMinStep, dMaxStep, dSlot1, dSlot2, dMinIter, dMaxIter, diagSteps);
  if (diagLineHook != nullptr) diagLineHook(diagFile);
}

}  // namespace

// ---- the schedule ----

void schedule_setup() {
  profBlocks = 0;
  exactOth = 1;
  if (nOutOTH < 0) {
    // (-INT_MIN is no int: it stayed negative, and the loop over the
    // instants of an interval never ran, nor reached tEnd: a silent hang.)
    nOutOTH = nOutOTH == INT_MIN ? INT_MAX : -nOutOTH;
    exactOth = 0;
  }
  tOutInit = (tOutInit - tStart) * cDifMxSign;
  dtOth = tOutInit / nOutOTH;
}

void next_instant(int *iOth, double *tOth) {
  *tOth += dtOth;
  if (*tOth > cDifMxSpan * 0.999995) {
    *iOth = nOutOTH;
    *tOth = cDifMxSpan;
  }
}

void aim_at_instant(int *iOth, double tOth, double *X, double scale) {
  if (tElapsed >= tOth) {
    // The last step already passed the instant (possible when instants are
    // not hit exactly): no step to aim, a cut here would be a step back.
    tTarget = tOth;
    return;
  }
  if (outputInsideStep != 0) {
    // The output at the instant comes from inside the step: no cut.
    tTarget = tOth;
    return;
  }
  if (*X > tOth) {
    double p = tOth;
    if (exactOth == 0)
      while (*iOth < nOutOTH && *X > p + dtOth) {
        // A step may pass very many instants: on an interrupting signal it
        // ends at the one reached, and the run after it.
        if (pendingSignal != 0) break;
        ++*iOth;
        p += dtOth;
        if (p > cDifMxSpan * 0.999995) {  // as in next_instant: tEnd itself
          *iOth = nOutOTH;
          p = cDifMxSpan;
        }
      }
    if (NRmonitor != 0)
      fprintf(stderr, "The above Scale=%g changed to %g after printout.\n",
              scale, (p - tElapsed) * scale / tStepAbs);
    tStepAbs = p - tElapsed;
    *X = p;
    tTarget = p;
  } else {
    tTarget = tOth;
  }
}

void instant_reached(int iOth) {
  if (diagSteps > 9) diagDue = 1;
  out_Other(iOth < nOutOTH ? 1 : 0);
  if (monitor == 0)
    fprintf(stderr, ": cDiffM=%-.3le, # tSteps=%ld, # attempts=%ld, # iters=%ld ",
            cDiffM, static_cast<long>(totTSteps), static_cast<long>(totRunband),
            static_cast<long>(totIters));
  if (tdepFile != nullptr) fflush(tdepFile);
}

void profile_time_reached(double tOth) {
  out_profiles(cDifMxSpan > tElapsed ? 1 : 0);
  maxNRiter = 0;
  if (tOutMulF > 1. && cDifMxSpan - tOth > nOutOTH * dtOth) dtOth *= tOutMulF;
  // Output that cannot be written (a full disk) ends the run here rather
  // than at its end, with the files as far as they got.
  end_if_output_lost();
}

// ---- pending outputs ----

void out_Other(int flag) {
  if ((outFlags & 1) == 0) return;
  const double tSaved = t;
  if (outFlags & 4) t -= tStep;  // the level written is one step back
  progress("pr_Other (out_Other)");
  outFlags &= ~1;
  pr_Other(flag);
  t = tSaved;
  if (monitor > 0)
    fputs(" <outOTH>\n", stderr);
  else
    fprintf(stderr, "\n%.9g %s ", t, timeUnit);
}

void out_profiles(int flag) {
  if ((outFlags & 2) == 0) return;
  const double tSaved = t;
  if (outFlags & 8) t -= tStep;
  const int64_t n = stat_line(t, totTSteps, totRunband, totIters);
  const bool quiet = sumCDiffM < n * 1e-14;
  progress("pr_profiles (out_profiles) ");
  outFlags &= ~2;
  if (sepProf >= 0) {
    // One profiles file: a blank line before every block but the first, so
    // the first follows the header directly. (The first output itself may
    // lie past tOutInit when the instants are not hit exactly.)
    if (sepProf == 0 && (profBlocks > 0 || steady > 1)) fputs("\n", profFile);
    if (quiet) fprintf(profFile, "%c %sprofile file!\n%c\n", CmntC, kSteadyNote, CmntC);
    pr_profiles(maxNRiter);
    profBlocks++;
    if (monitor > 0) {
      if (sepProf != 0)
        fprintf(stderr, " <out %d>\n", sepProf);
      else
        fputs(" <out>\n", stderr);
    }
    if (flag && sepProf != 0) {
      sepProf++;
      open_profile_file(sepProf);
    }
  }
  t = tSaved;
  if (monitor > 0) fprintf(stderr, "Sum of the last %d cDiffM: %g\n", static_cast<int>(n), sumCDiffM);
  if (quiet) {
    if (statFile != nullptr) fprintf(statFile, "\t%stime\n", kSteadyNote);
    if (monitor < 0) fputs("\n", stderr);
    fprintf(stderr, "%sprofile output\n", kSteadyNote);
  }
  sumCDiffM = 0.;
}

// ---- .diag statistics ----

void select_diag_sample() { diag_sample = Nexcl > 0 ? sample_excl : sample_all; }

void diag_step() {
  diagSteps++;
  if (diagSteps == 1000) diagDue = 1;
  if (monitor <= 0 && diagSteps % 8 == 0) fputs(".", stderr);
  if (diagDue > 0) {
    diag_fields(t - tStep);  // the level at which the step started
    if (diagDue == 2) fprintf(diagFile, "  %c", CmntC);
    fputs("\n", diagFile);
    fflush(diagFile);
    diagDue--;
    diagSteps = 0;
  }
}

void diag_flush() {
  if (diagSteps > 0 && diagFile != nullptr) {
    diag_fields(t);
    fputs("\n", diagFile);
  }
}

void reset_output_times() {
  dtOth = 0.;
  exactOth = 1;
  profBlocks = 0;
  tTarget = 0.;
  diag_sample = nullptr;
  diagLineHook = nullptr;
  dMinStep = dMaxStep = dSlot1 = dSlot2 = 0.;
  dMinIter = dMaxIter = 0;
}
