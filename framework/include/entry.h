// entry: the one routine a model executable's main() (main.cpp) calls,
// dorvantic_main, the whole run (defined in dorvantic.cpp). Installed with
// the public headers for main.cpp; the run control's own declarations stay
// in driver.h, which no model sees.
#ifndef DORVANTIC_ENTRY_H
#define DORVANTIC_ENTRY_H

// The entry point proper: the start-up sequence, the phases and the end
// of the run. Returns the run's termination code once its files are
// complete (main returns it as the exit status). Only the emergency end of
// a signal handler, or a second end while the first writes the files,
// ends the process instead.
int dorvantic_main(int argc, char **argv);

#endif
