// signals: installation of the signal handlers and the handlers themselves.
// Interrupting signals are recorded and end the run in order through exitTR
// at the next safe point (check_signal, dorvantic.h); the fault signals
// (segmentation violation, bus error, illegal instruction, floating-point
// exception) and abort are handled at once. Installed once by the start-up
// sequence; exitTR marks its own run in inExitTR.
#ifndef DORVANTIC_SIGNALS_H
#define DORVANTIC_SIGNALS_H

#include <csignal>

// Installs the handlers for the signal numbers 0..64 that can be caught
// (all but the stop-from-terminal, continue and window-size signals); those
// that end the run without automatic restart, so that a blocked read
// returns (the alarm restarts it). Returns 65, one more than the highest
// number handled.
int install_signals();

// The alarm signal: two bells and a line end on stderr; the run goes on.
void on_alarm(int s);
// Every other signal.
void on_signal(int s);

// Composes "(s) " and the signal's text into buf, truncated to len - 1
// characters; async-signal-safe. Returns the length written.
int signal_message(int s, char *buf, int len);

extern volatile std::sig_atomic_t segvCount;  // segmentation violations so far
// Non-zero from the first line of exitTR or exit_at_once on: an
// interrupting signal is then noted and ignored, a fault signal ends the
// process at once.
extern volatile std::sig_atomic_t inExitTR;

// ---- the orderly end (exitTR, exit_at_once) ----
// Once it has begun, an interrupting signal is noted on stderr and
// ignored, so that the files are completed; forcedEndSignals of them
// within forcedEndWindow seconds of the first end the process at once
// (trForcedEnd). Once the files are complete every interrupting signal is
// ignored: the exit status is the code the .stat file holds.
constexpr int forcedEndSignals = 3;
constexpr double forcedEndWindow = 5.;  // seconds
// Further signals noted during the orderly end: how many since the first
// of the current window, and its time (seconds on a monotonic clock).
struct FurtherSignals {
  int count;
  double first;
};
// Counts one more signal at time now; true when it forces the end.
bool further_signal_forces(FurtherSignals &noted, double now);
// Called first by exitTR and exit_at_once: sets inExitTR, and a write or
// close interrupted by a further signal now resumes instead of failing.
void orderly_end_begins();
// Called once the files of the orderly end are closed.
void orderly_end_files_complete();
// The .stat file of the run when it is a file of its own (null: none, or
// the standard error stream stands in for it), for last_stat_line.
void note_stat_path(const char *name);
// Appends "\n<code>: <text>\n" to the .stat file (reopened, so also after
// exitTR closed it), or writes it to stderr when stderr stands in for the
// .stat file; async-signal-safe. Where no .stat file was made it does
// nothing. Buffered .stat output not yet written is lost.
void last_stat_line(int code, const char *text);

// exitTR's lines on stderr (exitTR.cpp), which a signal during exitTR
// completes in the same words.
extern const char exitTRInvoked[];      // "!!! exitTR invoked"
extern const char exitTRSecondEntry[];  // " for the 2nd time; exiting ..."

#endif
