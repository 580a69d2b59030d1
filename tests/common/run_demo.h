// run_demo: the end-to-end test runner. Runs an executable (normally the
// built demo1) in a fresh temporary folder with the given arguments, input
// files and standard input, and hands back what a user sees: the exit
// status, the standard error and output, and every file left in the folder.
#ifndef DORVANTIC_RUN_DEMO_H
#define DORVANTIC_RUN_DEMO_H

#include <map>
#include <string>
#include <vector>

struct RunResult {
  int status = -1;       // exit status (low 8 bits), or 128 + signal
  bool signaled = false; // ended by a signal
  std::string err;       // standard error
  std::string out;       // standard output
  std::string dir;       // the temporary folder (kept for inspection)
  std::map<std::string, std::string> files;  // files written, by name
  bool has(const std::string &name) const { return files.count(name) != 0; }
  const std::string &file(const std::string &name) const;
};

struct RunSpec {
  std::vector<std::string> args;                 // after the program name
  std::map<std::string, std::string> inputs;     // files placed beforehand
  std::string stdinText;                         // fed to standard input
  std::string exe;                               // default: demo1
};

// The path of the test model's own executable (no title, no time unit).
const char *testmodel_exe();

// Runs the program and waits for it. The input files are not listed in
// RunResult::files unless the run changed them.
RunResult run_demo(const RunSpec &spec);

// The path of the built demo1 executable (for runs that need their own
// process handling, such as sending a signal).
const char *demo1_path();

// Makes a fresh temporary folder and returns its path.
std::string fresh_dir();

// Reads a whole file ("" when it does not exist).
std::string read_file(const std::string &path);

// The lines of a text, without their line ends.
std::vector<std::string> lines_of(const std::string &text);

#endif
