// Placeholders of the termination routines until they land: the code line
// and the exit status only.
#include <cstdlib>

#include "InOut.h"
#include "dorvantic.h"
#include "signals.h"

void record_job_start() {}
void exitTR(int code, const char *message) {
  fprintf(stderr, "\n %d: %s\n", code, message);
  fflush(stderr);
  _Exit(code);
}
void exit_at_once(int code) {
  fprintf(stderr, "\n%d: %s\n", code, msgBuf);
  fflush(stderr);
  _Exit(code);
}
int install_signals() { return 65; }
