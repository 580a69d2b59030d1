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
#include "nl3bandv.h"

OutputSchedule outputSchedule;

namespace {

const char kSteadyNote[] =
    "A steady state possibly reached: negligible change since the previous ";

// .diag accumulators since the last .diag line. slot1/slot2: without an
// exclusion list min and max cDiffM, with one max cDiffMexcl and max cDiffM.
double dMinStep, dMaxStep, dSlot1, dSlot2;
int dMinIter, dMaxIter;

void sample_common(double cdm, double slot1) {
  if (outputSchedule.diagSteps == 0) {
    dMinIter = dMaxIter = runCounts.allIter;
    dMinStep = dMaxStep = tStep;
    dSlot1 = slot1;
    dSlot2 = cdm;
    return;
  }
  if (runCounts.allIter < dMinIter) dMinIter = runCounts.allIter;
  if (runCounts.allIter > dMaxIter) dMaxIter = runCounts.allIter;
  if (tStep < dMinStep) dMinStep = tStep;
  if (tStep > dMaxStep) dMaxStep = tStep;
  if (cdm > dSlot2) dSlot2 = cdm;
}

void sample_all(double cdm) {
  changeState.cAVmaxOld = changeState.cUmax;
  bool first = outputSchedule.diagSteps == 0;
  sample_common(cdm, cdm);
  if (!first && cdm < dSlot1) dSlot1 = cdm;
}

void sample_excl(double cdm) {
  changeState.cAVmaxOld = changeState.cUmax;
  changeState.cAVmaxExOld = changeState.cEmax;
  bool first = outputSchedule.diagSteps == 0;
  sample_common(cdm, changeState.cDiffMexcl);
  if (!first && changeState.cDiffMexcl > dSlot1) dSlot1 = changeState.cDiffMexcl;
}

void diag_fields(double t0) {
  fprintf(diagFile, "%#15.10g  %10.3e %10.3e  %10.3e %10.3e %4d %4d %6d", t0,
          dMinStep, dMaxStep, dSlot1, dSlot2, dMinIter, dMaxIter, outputSchedule.diagSteps);
  if (outputSchedule.diagLineHook != nullptr) outputSchedule.diagLineHook(diagFile);
}

}  // namespace

// ---- the schedule ----

void schedule_setup() {
  outputSchedule.profBlocks = 0;
  outputSchedule.exactOth = 1;
  if (nOutOTH < 0) {
    // (-INT_MIN is no int: it stayed negative, and the loop over the
    // instants of an interval never ran, nor reached tEnd: a silent hang.)
    nOutOTH = nOutOTH == INT_MIN ? INT_MAX : -nOutOTH;
    outputSchedule.exactOth = 0;
  }
  tOutInit = (tOutInit - tStart) * runFrame.direction;
  outputSchedule.dtOth = tOutInit / nOutOTH;
}

void next_instant(int *iOth, double *tOth) {
  *tOth += outputSchedule.dtOth;
  if (*tOth > runFrame.span * 0.999995) {
    *iOth = nOutOTH;
    *tOth = runFrame.span;
  }
}

void aim_at_instant(int *iOth, double tOth, double *X, double scale) {
  if (stepControl.tElapsed >= tOth) {
    // The last step already passed the instant (possible when instants are
    // not hit exactly): no step to aim, a cut here would be a step back.
    outputSchedule.tTarget = tOth;
    return;
  }
  if (outputInsideStep != 0) {
    // The output at the instant comes from inside the step: no cut.
    outputSchedule.tTarget = tOth;
    return;
  }
  if (*X > tOth) {
    double p = tOth;
    if (outputSchedule.exactOth == 0)
      while (*iOth < nOutOTH && *X > p + outputSchedule.dtOth) {
        // A step may pass very many instants: on an interrupting signal it
        // ends at the one reached, and the run after it.
        if (pendingSignal != 0) break;
        ++*iOth;
        p += outputSchedule.dtOth;
        if (p > runFrame.span * 0.999995) {  // as in next_instant: tEnd itself
          *iOth = nOutOTH;
          p = runFrame.span;
        }
      }
    if (solver.NRmonitor != 0)
      fprintf(stderr, "The above Scale=%g changed to %g after printout.\n",
              scale, (p - stepControl.tElapsed) * scale / stepControl.tStepAbs);
    stepControl.tStepAbs = p - stepControl.tElapsed;
    *X = p;
    outputSchedule.tTarget = p;
  } else {
    outputSchedule.tTarget = tOth;
  }
}

void instant_reached(int iOth) {
  if (outputSchedule.diagSteps > 9) outputSchedule.diagDue = diagLineDue;
  out_Other(iOth < nOutOTH ? 1 : 0);
  if (monitor == 0)
    fprintf(stderr, ": cDiffM=%-.3le, # tSteps=%ld, # attempts=%ld, # iters=%ld ",
            changeState.cDiffM, static_cast<long>(runCounts.totTSteps), static_cast<long>(runCounts.totRunband),
            static_cast<long>(runCounts.totIters));
  if (tdepFile != nullptr) fflush(tdepFile);
}

void profile_time_reached(double tOth) {
  out_profiles(runFrame.span > stepControl.tElapsed ? 1 : 0);
  runCounts.maxNRiter = 0;
  if (tOutMulF > 1. && runFrame.span - tOth > nOutOTH * outputSchedule.dtOth) outputSchedule.dtOth *= tOutMulF;
  // Output that cannot be written (a full disk) ends the run here rather
  // than at its end, with the files as far as they got.
  end_if_output_lost();
}

// ---- pending outputs ----

void out_Other(int flag) {
  if ((outputSchedule.outFlags & outOtherPending) == 0) return;
  const double tSaved = t;
  if (outputSchedule.outFlags & outOtherStepBack) t -= tStep;  // the level written is one step back
  progress("pr_Other (out_Other)");
  outputSchedule.outFlags &= ~outOtherPending;
  pr_Other(flag);
  t = tSaved;
  if (monitor > 0)
    fputs(" <outOTH>\n", stderr);
  else
    fprintf(stderr, "\n%.9g %s ", t, timeUnit);
}

void out_profiles(int flag) {
  if ((outputSchedule.outFlags & outProfilesPending) == 0) return;
  const double tSaved = t;
  if (outputSchedule.outFlags & outStepUnderWay) t -= tStep;
  const int64_t n = stat_line(t, runCounts.totTSteps, runCounts.totRunband, runCounts.totIters);
  const bool quiet = runCounts.sumCDiffM < n * 1e-14;
  progress("pr_profiles (out_profiles) ");
  outputSchedule.outFlags &= ~outProfilesPending;
  if (sepProf >= 0) {
    // One profiles file: a blank line before every block but the first, so
    // the first follows the header directly. (The first output itself may
    // lie past tOutInit when the instants are not hit exactly.)
    if (sepProf == 0 && (outputSchedule.profBlocks > 0 || steady > 1)) fputs("\n", profFile);
    if (quiet) fprintf(profFile, "%c %sprofile file!\n%c\n", CmntC, kSteadyNote, CmntC);
    pr_profiles(runCounts.maxNRiter);
    outputSchedule.profBlocks++;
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
  if (monitor > 0) fprintf(stderr, "Sum of the last %d cDiffM: %g\n", static_cast<int>(n), runCounts.sumCDiffM);
  if (quiet) {
    if (statFile != nullptr) fprintf(statFile, "\t%stime\n", kSteadyNote);
    if (monitor < 0) fputs("\n", stderr);
    fprintf(stderr, "%sprofile output\n", kSteadyNote);
  }
  runCounts.sumCDiffM = 0.;
}

// ---- .diag statistics ----

void select_diag_sample() { outputSchedule.diag_sample = changeState.Nexcl > 0 ? sample_excl : sample_all; }

void diag_step() {
  outputSchedule.diagSteps++;
  if (outputSchedule.diagSteps == 1000) outputSchedule.diagDue = diagLineDue;
  if (monitor <= 0 && outputSchedule.diagSteps % 8 == 0) fputs(".", stderr);
  if (outputSchedule.diagDue > diagNotDue) {
    diag_fields(t - tStep);  // the level at which the step started
    if (outputSchedule.diagDue == diagMarkedLineDue) fprintf(diagFile, "  %c", CmntC);
    fputs("\n", diagFile);
    fflush(diagFile);
    outputSchedule.diagDue--;
    outputSchedule.diagSteps = 0;
  }
}

void diag_flush() {
  if (outputSchedule.diagSteps > 0 && diagFile != nullptr) {
    diag_fields(t);
    fputs("\n", diagFile);
  }
}

void reset_output_times() {
  outputSchedule = OutputSchedule{};
  dMinStep = dMaxStep = dSlot1 = dSlot2 = 0.;
  dMinIter = dMaxIter = 0;
}
