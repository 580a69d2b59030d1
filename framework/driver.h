// driver: the framework's internal entry points of the run control, called
// by the start-up sequence in dorvantic.cpp (not part of a model's view).
#ifndef DORVANTIC_DRIVER_H
#define DORVANTIC_DRIVER_H

#include <cstdio>

#include "entry.h"

extern double *cStore;   // the one allocation behind c and c_o

// Exclusion list: parse cDiffMfExcl into Nexcl, exclEq, usedEq, release the
// text and write the summary; an illegal list ends through abort_input.
// Returns non-zero when the list was illegal.
int parse_exclusion_list();

// The phases. steady_phase ends the run for steady = 1 and returns for 2;
// transient_phase ends the run through exitTR.
void steady_phase();
// The steady phase's account as in a fresh process.
void reset_steady();
[[noreturn]] void transient_phase();
// The step control of the transient phase as in a fresh process.
void reset_step_control();
constexpr int attemptMaxSTEADY = 100;  // steady attempts before the run ends

// Pending outputs of the last accepted level (written only when pending).
void out_Other(int flag);
void out_profiles(int flag);
// Writes the .diag line of the steps sampled since the last one.
void diag_flush();


// ---- transient phase ----
// Change measure (change_measure.cpp): cDiffM of c against c_o, with
// cUmax (and with an exclusion list cEmax, cDiffMexcl) left behind. The
// variant is chosen once by select_change_measure from Nexcl and monitor.
extern double (*changeMeasure)();
// The change measure's record and variant as in a fresh process.
void reset_change_measure();
void select_change_measure();
double change_all();
double change_all_report();
double change_excl();
double change_excl_report();

// Allowed change per step (cdifmx.cpp; its record: allowedChange, InOut.h).
void select_cDifMxf();
double cDifMxf_linear(double tau);
double cDifMxf_loglog(double tau);
double cDifMxf_piecewise(double tau);

// Output schedule (output_times.cpp, outputSchedule in runstate.h).
// Makes nOutOTH positive, turns tOutInit into elapsed time, sets dtOth.
void schedule_setup();
// Moves *tOth to the next pr_Other instant (onto the end of the run when it
// is within a relative 5e-6 of it or beyond; *iOth becomes nOutOTH then).
void next_instant(int *iOth, double *tOth);
// Aims the steps at the instant tOth: when the proposed step end *X passes
// it, the step is cut there (with nOutOTH < 0 at the last instant passed,
// skipping the others, *iOth moved on). An instant that the last accepted
// step already passed is only made the target (no step is cut). Sets
// tTarget, may set tStepAbs. scale is the Scale of the last step, only
// reported.
void aim_at_instant(int *iOth, double tOth, double *X, double scale);
// After the instant tTarget (number iOth) is reached: pr_Other output and
// the monitor 0 summary.
void instant_reached(int iOth);
// After the profile output time: out_profiles, maxNRiter reset, and the
// growth of dtOth by tOutMulF while the rest of the run is longer.
void profile_time_reached(double tOth);

// .diag statistics (output_times.cpp). diag_sample feeds the accumulator
// with an accepted step (and moves cUmax, cEmax into the Old magnitudes);
// diag_step counts the step and writes the .diag line when one is due.
void select_diag_sample();
// The output schedule and the .diag sampling as in a fresh process.
void reset_output_times();
void diag_step();

// Step rule (transient.cpp), isolated from the solver for testing.
// Attempts per step; the parameter record lists it as attemptMAX = -25.
constexpr int attemptsPerStep = 25;
// Step factor after a strict=1 rejection with the given ratio.
double strict_cut_factor(double ratio);
// Step factor after a failed attempt with this ConvCode.
double failed_attempt_factor(double convCode);
// Scale of the next step after accepting a step of length u (ConvCode and
// NRiter of the accepted attempt, its attempt number, ratio =
// cDifMxf/cDiffM, prevStep the length of the previous accepted step).
double next_scale(double convCode, int nrIter, int attempt, double ratio,
                  double prevStep, double u);
// Accepts the step that ends at X with the given Scale: sets tElapsed and
// tStepAbs to the next step, cut or smoothed so that tTarget is hit (with
// nOutOTH > 0), and returns the end of the next step; *scale follows.
double plan_next_step(double X, double u, double *scale);

// Attempts and accepted steps: the parts both schemes share (transient.cpp).
// An attempt's signed tStep and its t, from tStepAbs and stepX.
void begin_attempt();
// The next attempt of the step, of length h from the accepted level.
void next_attempt(double h);
// Counts the Newton iterations of the solve just ended (NRiter) into
// allIter and maxNRiter.
void count_iterations();
// The solve of a theta-scheme attempt (runband from c): for a model with
// bounds a state some bound holds against its equation (check_held) is
// solved again in the held-row mode, and is a failed attempt (convNotHeld)
// when that fails too; from then on each attempt starts in that mode,
// with the plain solve after a held one that fails. held_steps_setup
// prepares it once per transient phase.
double bounded_step_solve();
void held_steps_setup();
// The monitor line of a failed solve with this ConvCode.
void report_failed_attempt(double convCode);
// The step is given up: a note (what, after how many attempts) and the
// solver's state in the profiles file, then exitTR(code, why).
[[noreturn]] void failed_for_good(int code, const char *what, const char *why);
// Ends the run on -8 or -9 from the third attempt of a step on.
void end_if_failed_for_good(double convCode);
// Counts the accepted step of length u (cDiffM measured) into the totals
// and the .diag sample; returns its specific change cDiffM / u.
double count_accepted_step(double u);
// The monitor line of the accepted step (stepScale planned), its .diag
// count, lastTStep.
void report_accepted_step(double specific);
// update_Other after the accepted step of length u, the next step planned
// to end at nextX: a shorter tStep from the model replaces the plan (its
// .diag line due); prevStep and stepX follow. Returns update_Other's
// result for serve_update_other, called once the new level is in c_o.
int call_update_other(double u, double nextX);
// A non-zero update_Other result: pr_Other of the accepted level at once;
// a negative one ends the run.
void serve_update_other(int rc);

// Whether a step of length stepLen from the accepted level (elapsed time
// elapsed, model time tLevel) to the elapsed time stepEnd advances time:
// false when the step end does not lie beyond the level in either frame,
// or the step is below the rounding level of t (one DBL_EPSILON of |t| or
// of the elapsed time), where steps no longer make progress.
bool step_advances(double tLevel, double elapsed, double stepEnd, double stepLen);
// How many steps in a row may fail to advance t, the shortest of them
// smallest: enough for the steps to grow back to the rounding level at
// maxScale four times over, plus 100 (at most a million). Beyond it, or for
// a step that is no positive number, the run ends with trNoAdvance.
double stuck_step_allowance(double tLevel, double elapsed, double smallest);

// Loop state of the transient phase: stepControl (runstate.h).
// Set-up of the transient phase (before the first step; no explanation).
void transient_setup();
// Judges an attempt that runband ended with convCode (NRiter as left by
// the solver): counts its iterations, measures the change, and either
// prepares a retry (returns 1: attempt again from stepX, tStepAbs) or
// leaves the step ready to accept (returns 0). Ends the run on repeated
// -8 or -9.
int judge_attempt(double convCode);
// The theta scheme's part of a step: attempts until one is accepted
// (judge_attempt), returning the scale of the next step (next_scale).
double theta_attempts();
// After update_Other: the accepted level into c_o, the extrapolated
// estimate of the next into c (bounded).
void theta_new_level();
// A scheme's part of the shared step: its attempts until one is accepted
// (returning the next step's scale), and its new level.
struct StepScheme {
  double (*attempts)();
  void (*newLevel)();
  // The solution at an elapsed time inside the last accepted step into c_o
  // (and the model's quadratures), and back; null: outputs only at the
  // accepted levels.
  void (*levelAt)(double tau);
  void (*levelBack)();
};
// The start of every step, both schemes: output flags, attempt counts, and
// the guard against steps that no longer advance t (ends with trNoAdvance).
void begin_step();
// The accepted step, both schemes: counts, the plan of the next step from
// scale (cut for the output instants), reports, update_Other and its
// shorter step, the scheme's new level, flags, update_Other's output.
void accepted_step_sequence(double scale, void (*newLevel)());
// Accepts the theta scheme's judged step (accepted_step_sequence with
// next_scale).
void accept_step();
// One time step of the chosen scheme: begin_step, the scheme's attempts,
// accepted_step_sequence.
void time_step();
// One profile-output interval: the steps to each of its pr_Other instants
// (tOth the latest instant planned), then the profile output.
void profile_interval(double *tOth);

#endif
