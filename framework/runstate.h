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
extern int timeStepping;   // 0 steady phase, 1 transient phase
extern int NRmonitor;      // solver report level (0: no iteration lines)
extern int NRiter;         // Newton iterations of the last runband call

// ---- change measure and step control ----
extern int Nexcl;          // excluded equations, 0 without a list
extern int *exclEq;        // the excluded equation numbers
extern int *usedEq;        // the neqns - Nexcl equations in use
extern double cDiffM, cDiffMexcl;
extern double cUmax, cEmax, cAVmaxOld, cAVmaxExOld;
extern double tElapsed;    // |t - tStart| of the last accepted level
extern double tStepAbs;    // |tStep| attempted or proposed
extern double cDifMxSign;  // +1 when tStart < tEnd, else -1
extern double cDifMxSpan;  // |tEnd - tStart|

// ---- counters and output bookkeeping ----
extern int64_t totTSteps, totRunband, totIters, strictFails;
extern int allIter, maxNRiter, diagDue, diagSteps;
extern double sumCDiffM;
extern int outFlags;       // pending outputs; bit 8: a step is under way
extern int pauseAtStart;   // 0 skips the pause after the explanation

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
