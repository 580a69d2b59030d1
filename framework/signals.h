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
// Non-zero from the first line of exitTR or exit_at_once on: a signal then
// ends the process at once.
extern volatile std::sig_atomic_t inExitTR;

// exitTR's lines on stderr (exitTR.cpp), which a signal during exitTR
// completes in the same words.
extern const char exitTRInvoked[];      // "!!! exitTR invoked"
extern const char exitTRSecondEntry[];  // " for the 2nd time; exiting ..."

#endif
