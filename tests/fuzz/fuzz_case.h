// fuzz_case: one fuzz case of the demo1 harness and its run. A case is a
// set of named files: the input file "in" first, then, for a continued run,
// the profiles file it names and the earlier run's .tdep file. On disk a
// case is one text whose sections start with a line "=== <file name>".
// A case runs as a whole demo1 run (the framework's entry point, in a child
// process, in a folder of its own); the outcome says how it ended.
#ifndef DORVANTIC_FUZZ_CASE_H
#define DORVANTIC_FUZZ_CASE_H

#include <string>
#include <utility>
#include <vector>

struct FuzzCase {
  std::vector<std::pair<std::string, std::string>> files;  // name, text
};

FuzzCase parse_case(const std::string &text);
std::string case_text(const FuzzCase &c);

struct Outcome {
  enum Kind { Exited, Crashed, Sanitizer, TimedOut } kind = Exited;
  int code = 0;        // exit status (Exited), signal (Crashed)
  std::string report;  // the sanitizer's report (Sanitizer)
};

// Runs the case in dir (emptied before and after) with at most timeout
// seconds of wall time. The child's coverage goes into the shared map.
Outcome run_case(const FuzzCase &c, const std::string &dir, double timeout);

#endif
