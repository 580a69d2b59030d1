// signals: installation of the signal handlers; the handlers end a run in
// order through exitTR. Called once by the start-up sequence.
#ifndef DORVANTIC_SIGNALS_H
#define DORVANTIC_SIGNALS_H

// Installs the handlers for the signal numbers 0..64 that can be caught;
// returns 65, one more than the highest number handled.
int install_signals();

#endif
