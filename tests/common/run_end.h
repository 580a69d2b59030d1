// run_end: a run's end inside the test process. Calls a piece of a run (a
// routine, a hook, a whole dorvantic_main) within a run boundary and hands
// back the code its end returned and what it wrote to standard error.
#ifndef DORVANTIC_RUN_END_H
#define DORVANTIC_RUN_END_H

#include <functional>
#include <string>

struct EndOfRun {
  int code = 0;     // the run's termination code; runNotEnded when it did not end
  std::string err;  // standard error written meanwhile
};

// Calls body within a run boundary, with standard error going to a file.
EndOfRun end_of(const std::function<void()> &body);

#endif
