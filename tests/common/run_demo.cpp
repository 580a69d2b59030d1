// run_demo: fork/exec of the model executable in its own temporary folder.
#include "run_demo.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#ifndef DEMO1_EXE
#define DEMO1_EXE "demo1"
#endif

#ifndef TESTMODEL_EXE
#define TESTMODEL_EXE "testmodel_exe"
#endif

#ifndef CROSSCHAIN_EXE
#define CROSSCHAIN_EXE "crosschain"
#endif

const char *testmodel_exe() { return TESTMODEL_EXE; }
const char *crosschain_exe() { return CROSSCHAIN_EXE; }

#ifndef BOUNDMODEL_EXE
#define BOUNDMODEL_EXE "boundmodel"
#endif
const char *boundmodel_exe() { return BOUNDMODEL_EXE; }

// A name that is not in files gives the shared empty string, so a file the run never wrote, an
// input it left unchanged and an empty output all read the same here.
const std::string &RunResult::file(const std::string &name) const {
  static const std::string none;
  auto it = files.find(name);
  return it == files.end() ? none : it->second;
}

const char *demo1_path() { return DEMO1_EXE; }

namespace {

// Every folder of a test program lives under one root of its own, which
// the process that made it removes when it exits (a forked child, such as
// a death test's, leaves its parent's root alone).
std::string testRoot;
pid_t testRootPid;

void remove_test_root() {
  if (getpid() != testRootPid || testRoot.empty()) return;
  // With an error code remove_all reports a failure there instead of throwing, which would end the
  // program from inside an exit handler.
  std::error_code ec;
  std::filesystem::remove_all(testRoot, ec);
}

// mkdtemp overwrites the trailing XXXXXX in place, hence the writable, null-terminated copy of the
// template.
std::string make_temp_dir(const std::string &tmpl) {
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  if (mkdtemp(buf.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  return buf.data();
}

// In a forked child: becomes the program, or ends with 127.
[[noreturn]] void exec_program(const std::string &exe, const std::vector<std::string> &args) {
  // The pointers borrow the strings of exe and args, which must stay alive until execv has taken
  // them.
  std::vector<char *> argv;
  argv.push_back(const_cast<char *>(exe.c_str()));
  for (const auto &a : args) argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  execv(exe.c_str(), argv.data());
  // Reached only when execv fails. _exit skips the exit handlers and the stdio flush that the
  // child inherited from the test program.
  _exit(127);
}

// An exit code is kept as it is, and death by a signal becomes 128 plus its number: SIGKILL (9)
// gives 137, which signaled tells apart from a plain exit with 137.
void set_status(RunResult &r, int st) {
  if (WIFEXITED(st)) {
    r.status = WEXITSTATUS(st);
  } else if (WIFSIGNALED(st)) {
    r.signaled = true;
    r.status = 128 + WTERMSIG(st);
  }
}

}  // namespace

std::string fresh_dir() {
  // A forked child inherits testRoot but not the pid, so its first call makes a root of its own,
  // which its own exit may remove.
  if (testRoot.empty() || testRootPid != getpid()) {
    const char *base = getenv("TMPDIR");
    testRoot = make_temp_dir(std::string(base && *base ? base : "/tmp") + "/dorvantic.XXXXXX");
    testRootPid = getpid();
    atexit(remove_test_root);
  }
  return make_temp_dir(testRoot + "/run.XXXXXX");
}

// A file that cannot be opened reads as an empty string; wait_reading_stdin relies on this when
// the process has no /proc entry.
std::string read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A final newline adds no empty line, while empty lines inside the text are kept: "a\n\nb\n" gives
// "a", "" and "b".
std::vector<std::string> lines_of(const std::string &text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

static void write_file(const std::string &path, const std::string &text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// Lists the files of the run's folder, leaving out unchanged inputs.
static void collect_files(RunResult &r, const std::map<std::string, std::string> &inputs) {
  if (DIR *d = opendir(r.dir.c_str())) {
    while (dirent *e = readdir(d)) {
      std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      std::string text = read_file(r.dir + "/" + name);
      auto in = inputs.find(name);
      // The comparison is by content, so an input that the run changed is listed among its
      // outputs.
      if (in != inputs.end() && in->second == text) continue;
      r.files[name] = text;
    }
    closedir(d);
  }
}

// Standard input and both outputs are plain files here, so no pipe can fill up and stall the run
// while the parent only waits for it.
RunResult run_demo(const RunSpec &job) {
  RunResult r;
  r.dir = fresh_dir();
  for (const auto &f : job.inputs) write_file(r.dir + "/" + f.first, f.second);
  // Capture files live beside the folder, so that they are not listed.
  std::string inPath = r.dir + ".stdin", errPath = r.dir + ".stderr",
              outPath = r.dir + ".stdout";
  write_file(inPath, job.stdinText);
  std::string exe = job.exe.empty() ? DEMO1_EXE : job.exe;

  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // From here on a relative exe is resolved against the run's folder, since execv does not
    // search PATH.
    if (chdir(r.dir.c_str()) != 0) _exit(127);
    int in = open(inPath.c_str(), O_RDONLY);
    int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || err < 0 || out < 0) _exit(127);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    exec_program(exe, job.args);
  }
  int st = 0;
  while (waitpid(pid, &st, 0) < 0) {
  }
  set_status(r, st);
  r.err = read_file(errPath);
  r.out = read_file(outPath);
  unlink(inPath.c_str());
  unlink(errPath.c_str());
  unlink(outPath.c_str());

  collect_files(r, job.inputs);
  return r;
}

// Starts the run with pipes on standard input and standard error, and returns with the input still
// open after stdinText is written. run_demo_wait must follow to reap the process and collect its
// files.
AsyncRun run_demo_async(const RunSpec &job) {
  AsyncRun run;
  run.dir = fresh_dir();
  run.inputs = job.inputs;
  for (const auto &f : job.inputs) write_file(run.dir + "/" + f.first, f.second);
  run.outPath = run.dir + ".stdout";
  std::string exe = job.exe.empty() ? DEMO1_EXE : job.exe;
  int errPipe[2], inPipe[2];
  if (pipe(errPipe) != 0 || pipe(inPipe) != 0) throw std::runtime_error("pipe failed");

  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    close(errPipe[0]);
    // If the child kept this write end, its own standard input would never reach its end.
    close(inPipe[1]);
    if (chdir(run.dir.c_str()) != 0) _exit(127);
    int out = open(run.outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0) _exit(127);
    dup2(inPipe[0], 0);
    dup2(out, 1);
    dup2(errPipe[1], 2);
    exec_program(exe, job.args);
  }
  // The parent's copy must go, or reading errFd would not report the end when the run exits.
  close(errPipe[1]);
  close(inPipe[0]);
  run.pid = pid;
  run.errFd = errPipe[0];
  run.inFd = inPipe[1];
  // The setting is process-wide and stays. A write to a closed pipe then fails with an error,
  // which leaves the loop below.
  signal(SIGPIPE, SIG_IGN);  // a run that ended early must not end the test
  const char *p = job.stdinText.data();
  size_t left = job.stdinText.size();
  while (left > 0) {
    ssize_t n = write(run.inFd, p, left);
    if (n <= 0) break;
    p += n;
    left -= static_cast<size_t>(n);
  }
  return run;
}

void close_stdin(AsyncRun &run) {
  if (run.inFd >= 0) close(run.inFd);
  // The -1 marks the pipe as closed, so run_demo_wait can call this again after a test has.
  run.inFd = -1;
}

// One read of the run's standard error; false at its end.
static bool read_err_once(AsyncRun &run) {
  char buf[4096];
  for (;;) {
    ssize_t n = read(run.errFd, buf, sizeof buf);
    if (n > 0) {
      run.err.append(buf, static_cast<size_t>(n));
      return true;
    }
    if (n < 0 && errno == EINTR) continue;
    return false;
  }
}

// Polls /proc until the process sleeps in a read of descriptor 0, and gives false if it ends
// first. Standard error is drained on the way, so a run blocked on a full pipe can move on to its
// read.
bool wait_reading_stdin(AsyncRun &run) {
  const std::string proc = "/proc/" + std::to_string(run.pid);
  for (;;) {
    pollfd pfd{run.errFd, POLLIN, 0};
    if (poll(&pfd, 1, 0) > 0 && !read_err_once(run)) return false;
    std::string st = read_file(proc + "/stat");
    // The state letter follows the command name, which may itself contain parentheses, so the last
    // one counts: in "12 (a) b) S 1" it is the S two places after it.
    size_t p = st.rfind(')');
    if (p == std::string::npos || p + 2 >= st.size()) return false;
    char state = st[p + 2];
    if (state == 'Z' || state == 'X') return false;
    // "read(0, ...": the system call number, then its first argument.
    if (state == 'S' && read_file(proc + "/syscall").rfind(std::to_string(SYS_read) + " 0x0 ", 0) == 0)
      return true;
    sched_yield();
  }
}

// The search covers all the text gathered so far, so a message split over two reads is found, and
// one already there returns without reading. A larger from skips earlier matches.
bool wait_for_err(AsyncRun &run, const std::string &text, size_t from) {
  while (run.err.find(text, from) == std::string::npos)
    if (!read_err_once(run)) return false;
  return true;
}

RunResult run_demo_wait(AsyncRun &run) {
  RunResult r;
  // The order matters: the closed input lets a run waiting for more of it go on, and reading
  // standard error to its end before waitpid keeps a full pipe from blocking its exit.
  close_stdin(run);
  while (read_err_once(run)) {
  }
  close(run.errFd);
  run.errFd = -1;
  int st = 0;
  while (waitpid(run.pid, &st, 0) < 0) {
  }
  set_status(r, st);
  r.dir = run.dir;
  r.err = run.err;
  r.out = read_file(run.outPath);
  unlink(run.outPath.c_str());
  collect_files(r, run.inputs);
  return r;
}
