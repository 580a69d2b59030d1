// fuzz_case: the case format and one run of demo1 in a child process.
#include "fuzz_case.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "driver.h"
#include "fuzz_coverage.h"

// Sanitizer reports go to a file "san.<pid>" in the case's folder (the
// child's working folder when it reports), where the driver finds them.
extern "C" const char *__asan_default_options() {
  // handle_segv=0 and handle_abort=0 leave those signals to the run itself, so run_once sees them
  // as a signal death or as exit status 100 + signal. The exitcode must stay equal to
  // kSanitizerExit.
  return "detect_leaks=0:log_path=san:exitcode=86:handle_segv=0:handle_abort=0";
}
extern "C" const char *__ubsan_default_options() {
  return "log_path=san:exitcode=86:print_stacktrace=1";
}

namespace {
const char kMark[] = "=== ";

// Empties dir but leaves it in place; a folder that cannot be opened is left alone. Subfolders are
// emptied by recursion first, because rmdir removes only empty ones.
void empty_dir(const std::string &dir) {
  DIR *d = opendir(dir.c_str());
  if (d == nullptr) return;
  while (dirent *e = readdir(d)) {
    if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
    const std::string p = dir + "/" + e->d_name;
    if (unlink(p.c_str()) != 0) {  // a folder the run made
      empty_dir(p);
      rmdir(p.c_str());
    }
  }
  closedir(d);
}

std::string sanitizer_report(const std::string &dir) {
  std::string text;
  DIR *d = opendir(dir.c_str());
  if (d == nullptr) return text;
  while (dirent *e = readdir(d)) {
    if (strncmp(e->d_name, "san.", 4) != 0) continue;
    std::ifstream in(dir + "/" + e->d_name);
    std::stringstream s;
    s << in.rdbuf();
    text += s.str();
  }
  closedir(d);
  return text;
}

// A sanitizer's own exit status (from the options above).
constexpr int kSanitizerExit = 86;

// Ends in exit or _exit, so the forked copy never gets back into the fuzzer's loop.
[[noreturn]] void child(const FuzzCase &c, const std::string &dir, bool keepStderr) {
  if (chdir(dir.c_str()) != 0) _exit(125);
  for (const auto &f : c.files) {
    FILE *out = fopen(f.first.c_str(), "w");
    if (out == nullptr) continue;
    fwrite(f.second.data(), 1, f.second.size(), out);
    fclose(out);
  }
  int devNull = open("/dev/null", O_RDWR);
  for (int fd = 0; fd <= 2; fd++) dup2(devNull, fd);
  close(devNull);
  if (keepStderr) {
    // The "san." prefix makes sanitizer_report pick this file up like a log.
    int err = open("san.stderr", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(err, 2);
    close(err);
  }
  char a0[] = "demo1", a1[] = "OUT", a2[] = "in";
  char *argv[] = {a0, a1, a2, nullptr};
  // exit, unlike _exit, flushes stdio and runs the exit handlers.
  exit(dorvantic_main(3, argv));
}

double now() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec + 1e-9 * ts.tv_nsec;
}
}  // namespace

// Splits the text at its mark lines: "=== in\na\n=== p\nb" gives in = "a\n" and p = "b". Lines
// before the first mark are dropped.
FuzzCase parse_case(const std::string &text) {
  FuzzCase c;
  size_t p = 0;
  while (p < text.size()) {
    size_t eol = text.find('\n', p);
    if (eol == std::string::npos) eol = text.size();
    const std::string line = text.substr(p, eol - p);
    p = eol + 1;
    if (line.compare(0, 4, kMark) == 0)
      c.files.emplace_back(line.substr(4), "");
    else if (!c.files.empty())
      c.files.back().second += line + (eol < text.size() ? "\n" : "");
  }
  // The child passes "in" as the input file's name, so a case without it in first place gets an
  // empty one there.
  if (c.files.empty() || c.files[0].first != "in") c.files.insert(c.files.begin(), {"in", ""});
  return c;
}

std::string case_text(const FuzzCase &c) {
  std::string s;
  for (const auto &f : c.files) {
    s += kMark + f.first + "\n" + f.second;
    // The next mark must start a line, so a text "b" comes back from parse_case as "b\n".
    if (!f.second.empty() && f.second.back() != '\n') s += "\n";
  }
  return s;
}

namespace {
Outcome run_once(const FuzzCase &c, const std::string &dir, double timeout, bool keepStderr) {
  empty_dir(dir);
  // Must come before the fork: the child adds its counts to the shared map and inherits the
  // cleared previous block.
  coverage_reset();
  // Output still buffered here would be copied into the child and written a second time by its
  // exit.
  fflush(nullptr);
  Outcome o;
  const pid_t pid = fork();
  if (pid < 0) {
    o.kind = Outcome::Crashed;
    return o;
  }
  if (pid == 0) child(c, dir, keepStderr);
  const double deadline = now() + timeout;
  int st = 0;
  for (;;) {
    const pid_t r = waitpid(pid, &st, WNOHANG);
    if (r == pid) break;
    if (now() > deadline) {
      kill(pid, SIGKILL);
      // Blocks until the killed child is reaped, so no zombie stays and nothing still writes into
      // dir when it is emptied.
      waitpid(pid, &st, 0);
      o.kind = Outcome::TimedOut;
      empty_dir(dir);
      return o;
    }
    const timespec pause{0, 200000};  // 0.2 ms between looks
    nanosleep(&pause, nullptr);
  }
  o.report = sanitizer_report(dir);
  if (keepStderr && o.report.size() > 8000) o.report = o.report.substr(o.report.size() - 8000);
  // Tested before the signal, so a run that left a report counts as Sanitizer even if a signal
  // ended it.
  if (!o.report.empty() || (WIFEXITED(st) && WEXITSTATUS(st) == kSanitizerExit)) {
    o.kind = Outcome::Sanitizer;
  } else if (WIFSIGNALED(st)) {
    o.kind = Outcome::Crashed;
    o.code = WTERMSIG(st);
  } else {
    o.code = WEXITSTATUS(st);
    // The fault signals the run handles itself end with 100 + the signal.
    for (int s : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT})
      if (o.code == 100 + s) {
        o.kind = Outcome::Crashed;
        o.code = s;
      }
  }
  empty_dir(dir);
  return o;
}
}  // namespace

Outcome run_case(const FuzzCase &c, const std::string &dir, double timeout) {
  Outcome o = run_once(c, dir, timeout, false);
  // A report that did not reach its file (UBSan's, on stderr): run the case
  // once more with its standard error kept.
  if (o.kind == Outcome::Sanitizer && o.report.empty()) {
    o = run_once(c, dir, timeout, true);
    // The first run already decided the kind; the repeat may end differently, for example by
    // timing out.
    o.kind = Outcome::Sanitizer;
  }
  return o;
}
