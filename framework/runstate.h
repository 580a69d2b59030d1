// runstate: the framework's own run state, which no model sees: the
// change measure and step control of the transient phase, the counters
// and output bookkeeping of the statistics, the .diag stream, the
// emergency end and the solver's report level. Defined in dorvantic.cpp;
// shared by the start-up sequence, the phases, the solver, the output
// files and exitTR (through driver.h, InOut.h and nl3bandv.h).
#ifndef DORVANTIC_RUNSTATE_H
#define DORVANTIC_RUNSTATE_H

#include <climits>
#include <cstdint>
#include <cstdio>
#include <functional>

#include "dorvantic.h"

// ---- solution storage and the solver's view of the phase ----
extern int nUnknowns;      // nodes * neqns

// Each record below has one owner that resets it for every run (its
// default member values are those of a fresh process).

// ---- the change measure (change_measure.cpp, with the exclusion list) ----
struct ChangeState {
  int Nexcl = 0;            // excluded equations, 0 without a list
  int *exclEq = nullptr;    // the excluded equation numbers
  int *usedEq = nullptr;    // the neqns - Nexcl equations in use
  double cDiffM = 0., cDiffMexcl = 0.;
  double cUmax = 0., cEmax = 0., cAVmaxOld = 0., cAVmaxExOld = 0.;
};
extern ChangeState changeState;

// ---- the run's frame in elapsed time (prepare_cDifMxf, InOut_points.cpp) ----
struct RunFrame {
  double direction = 1.;  // +1 when tStart < tEnd, else -1
  double span = 0.;       // |tEnd - tStart|
};
extern RunFrame runFrame;

// ---- step control of the phases (transient.cpp) ----
struct StepControl {
  int timeStepping = 0;       // 0 steady phase, 1 transient phase
  double tElapsed = 0.;       // |t - tStart| of the last accepted level
  double tStepAbs = 0.;       // |tStep| attempted or proposed
  double stepX = 0.;          // elapsed time at the end of the attempted step
  double stepScale = 1.;      // next step / accepted step
  double prevStep = 0.;       // length of the previous accepted step
  double minFailChange = -1.; // smallest strict-rejected cDiffM; <0: none
  double stepRatio = 0.;      // cDifMxf(X) / cDiffM of the attempt
  int attemptNo = 1;          // 1-based attempt of the current step
  int othIndex = 0;           // number of the current pr_Other instant
  double stepConvCode = 0.;   // ConvCode of the attempt judged last
  int strictOn = 0;           // strict != -1
  int strictOne = 0;          // strict == 1
  double TauInput = 0.;       // Tau as read, restored for the transient phase of steady=2
  int pauseAtStart = 1;       // 0 skips the pause after the explanation
};
extern StepControl stepControl;

// ---- counters and statistics of the run (dorvantic.cpp) ----
struct RunCounts {
  int64_t totTSteps = 0, totRunband = 0, totIters = 0, strictFails = 0;
  int allIter = 0, maxNRiter = 0;
  double sumCDiffM = 0.;
};
extern RunCounts runCounts;

// ---- output schedule and bookkeeping (output_times.cpp) ----
// The bits of outputSchedule.outFlags.
enum OutFlag : int {
  outOtherPending = 1,     // a pr_Other output of the last accepted level is due
  outProfilesPending = 2,  // a profiles output of the last accepted level is due
  outOtherStepBack = 4,    // that pr_Other level is the one before the step under way
  outStepUnderWay = 8,     // a step is under way: the profiles level is one step back
};
// The .diag lines due (outputSchedule.diagDue): a count down by one per
// step, the line of the step at 2 marked with the comment character.
enum DiagDue : int {
  diagNotDue = 0,
  diagLineDue = 1,         // a line at the next step
  diagMarkedLineDue = 2,   // a marked line at the next step, then a line
  diagThreeLinesDue = 3,   // a line, then the marked one, then a line
};
struct OutputSchedule {
  // In elapsed time: dtOth is the distance between pr_Other instants,
  // exactOth 1 when nOutOTH was positive in the input (instants hit
  // exactly), tTarget the instant the current steps aim at.
  double dtOth = 0.;
  int exactOth = 1;
  double tTarget = 0.;
  int profBlocks = 0;       // profile blocks written by out_profiles so far
  int outFlags = 0;         // pending outputs (OutFlag bits)
  int diagDue = diagNotDue;  // DiagDue
  int diagSteps = 0;
  // The .diag accumulator's variant (select_diag_sample), and scheme 1's
  // fields at the end of every .diag line (null in scheme 0).
  void (*diag_sample)(double cdm) = nullptr;
  void (*diagLineHook)(FILE *f) = nullptr;
};
extern OutputSchedule outputSchedule;

// ---- the framework's own output streams (null when not open) ----
extern FILE *diagFile;     // root.diag
extern char *profName;     // name of the current profiles file

// The progress line "... <step>\n" on stderr that announces each step of
// the run (a model hook, most often).
void progress(const char *step);

// ---- the end of a run ----
// A run ends (exitTR, exit_at_once, the end of a dialogue command) by
// unwinding to the innermost run boundary, which returns its code: the one
// of dorvantic_main, or a test's. Without a boundary (a hook called outside
// any run) the end exits the process with the code. Only a signal handler's
// emergency path (the *_from_signal forms) always ends the process at once.
//
// Calls body within a run boundary; returns the code of the run's end, or
// runNotEnded when body returned without one.
int run_protected(const std::function<void()> &body);
constexpr int runNotEnded = INT_MIN;
// The run ends with code: to the boundary, or exit(code) without one.
[[noreturn]] void end_run(int code);
// exitTR from a fault signal's handler: the same files, then exit(code).
[[noreturn]] void exitTR_from_signal(int code, const char *message);

// Emergency end with the text in msgBuf, where exitTR cannot be trusted
// (input-phase failures before the output files exist, a repeated memory
// fault, an abort signal); never returns.
[[noreturn]] void exit_at_once(int code);
[[noreturn]] void exit_at_once_from_signal(int code);  // from a signal handler

#endif
