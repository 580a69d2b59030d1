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
  std::string dir;       // the temporary folder (removed when the test program ends)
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
// The path of the test model that declares diagonal A and C blocks and
// breaks the declaration on request (tests/models/crosschain).
const char *crosschain_exe();
// The path of the bounded test model (tests/models/boundmodel).
const char *boundmodel_exe();

// Runs the program and waits for it. The input files are not listed in
// RunResult::files unless the run changed them.
RunResult run_demo(const RunSpec &job);

// The path of the built demo1 executable (for runs that need their own
// process handling, such as sending a signal).
const char *demo1_path();

// A run that goes on while the test acts on it (signals): its standard
// error arrives through a pipe, so the test can wait for a line without
// sleeping.
struct AsyncRun {
  int pid = -1;
  int errFd = -1;            // read end of the run's standard error
  int inFd = -1;             // write end of its standard input (stdinText already in)
  std::string err;           // standard error read so far
  std::string dir, outPath;
  std::map<std::string, std::string> inputs;
};

// Starts the program as run_demo does and returns at once. Its standard
// input is a pipe that holds stdinText and stays open until close_stdin or
// run_demo_wait, so a dialogue waits for more.
AsyncRun run_demo_async(const RunSpec &job);
void close_stdin(AsyncRun &run);
// Waits (without sleeping) until the run is blocked reading its standard
// input, reading its standard error meanwhile; false when it ended first.
bool wait_reading_stdin(AsyncRun &run);
// Reads the run's standard error until text has appeared after position
// from (true) or the run closed it (false).
bool wait_for_err(AsyncRun &run, const std::string &text, size_t from = 0);
// Reads the rest of the standard error, waits for the end of the run and
// collects its result as run_demo does.
RunResult run_demo_wait(AsyncRun &run);

// Makes a fresh temporary folder and returns its path; all of a test
// program's folders are removed when it exits.
std::string fresh_dir();

// Reads a whole file ("" when it does not exist).
std::string read_file(const std::string &path);

// The lines of a text, without their line ends.
std::vector<std::string> lines_of(const std::string &text);

#endif
