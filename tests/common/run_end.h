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

// Checks an end as a death test checks a process's end: the code as the
// shell sees it (its low 8 bits) is status, and the standard error holds a
// match of the extended regular expression re.
void expect_end(const EndOfRun &end, int status, const std::string &re);

#endif
