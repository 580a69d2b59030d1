// Signal handling: the texts and codes, the installed actions, interrupting
// signals that end the run at the next safe point, the fault signals handled
// at once, signals during exitTR, the alarm bell and a blocked read that
// returns. Handlers are installed only in child processes (death tests or
// fork), except where a test restores every action it changed.
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>

#include "InOut.h"
#include "dorvantic.h"
#include "run_demo.h"
#include "signals.h"
#include "signal_fixture.h"

namespace {

// Puts a backslash before each regex metacharacter, since EXPECT_EXIT takes its expected stderr
// text as a regular expression. The message start "(2) " becomes "\(2\) "; unescaped, the
// parentheses would form a group and not match the printed ones.
std::string re_escape(const std::string &s) {
  std::string r;
  for (char ch : s) {
    if (strchr("\\^$.|?*+()[]{}", ch) != nullptr) r += '\\';
    r += ch;
  }
  return r;
}

std::string num(int s) { return std::to_string(s); }

struct SignalText {
  int s;
  // Null means the signal has no text of its own; the test then expects the general sentence with
  // the number.
  const char *text;
};

const SignalText kTexts[] = {
    {SIGHUP, "Hangup detected"},
    {SIGINT, "Interrupted by user (Ctrl+C)"},
    {SIGQUIT, "QUIT"},
    {SIGILL, "Illegal instruction"},
    {SIGTRAP, "Trace trap"},
    {SIGABRT, "Abnormal termination"},
    {SIGFPE, "Floating point exception"},
    {SIGBUS, "Bus error"},
    {SIGSEGV, "Segmentation violation/illegal memory access/stack overflow"},
    {SIGSYS, "Bad argument to system call"},
    {SIGPIPE, "No one to read the pipe"},
    {SIGTERM, "Killed from shell (SIGTERM)"},
    {SIGURG, "Urgent I/O condition"},
    {SIGUSR1, nullptr},
    {SIGCHLD, nullptr},
    {40, nullptr},
};

class Texts : public ::testing::TestWithParam<SignalText> {};

TEST_P(Texts, KeyedByIdentityWithThePlatformsNumber) {
  const SignalText &k = GetParam();
  // The number comes from the platform's own constant, so the table stays valid where a signal is
  // numbered differently. SIGHUP, 1 on Linux, gives "(1) Hangup detected".
  std::string want = "(" + num(k.s) + ") " +
                     (k.text ? std::string(k.text) : "Terminated upon receiving signal " + num(k.s));
  char buf[MSGBUF_LEN];
  EXPECT_EQ(signal_message(k.s, buf, sizeof buf), static_cast<int>(want.size()));
  EXPECT_EQ(std::string(buf), want);
}

INSTANTIATE_TEST_SUITE_P(Table, Texts, testing::ValuesIn(kTexts),
                         [](const testing::TestParamInfo<SignalText> &i) {
                           return "Signal" + num(i.param.s);
                         });

TEST(TextsTruncated, ToTheBuffer) {
  char buf[8];
  // The result is the count of characters stored, not the length the full text would have had: 8
  // bytes hold 7 characters and the terminator.
  EXPECT_EQ(signal_message(SIGINT, buf, sizeof buf), 7);
  EXPECT_STREQ(buf, "(2) Int");
}

using Install = SignalState;

TEST_F(Install, HandlersWithoutRestart) {
  // Unlike the death tests, this installs the handlers in the test process itself; the restoring
  // loop in TearDown undoes it.
  EXPECT_EQ(install_signals(), 65);
  struct sigaction sa;
  for (int s : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGUSR1, SIGCHLD, SIGRTMIN, 64}) {
    sigaction(s, nullptr, &sa);
    EXPECT_EQ(sa.sa_handler, on_signal) << s;
    // Without SA_RESTART a blocked read returns when the signal comes, and the reader gets to its
    // safe point. Without SA_NODEFER the same signal is held back while its handler runs.
    EXPECT_EQ(sa.sa_flags & SA_RESTART, 0) << s;
    EXPECT_EQ(sa.sa_flags & SA_NODEFER, 0) << s;
  }
  for (int s : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT}) {
    sigaction(s, nullptr, &sa);
    EXPECT_EQ(sa.sa_handler, on_signal) << s;
    EXPECT_NE(sa.sa_flags & SA_NODEFER, 0) << s;  // a fault during the exit is delivered
  }
  sigaction(SIGALRM, nullptr, &sa);
  EXPECT_EQ(sa.sa_handler, on_alarm);
  EXPECT_NE(sa.sa_flags & SA_RESTART, 0);  // the bell does not break a read
  // Stop, continue and window-size signals must keep the handler they had before install_signals,
  // as recorded in SetUp.
  for (int s : {SIGTSTP, SIGCONT, SIGWINCH}) {
    sigaction(s, nullptr, &sa);
    EXPECT_EQ(sa.sa_handler, saved[s].sa_handler) << s;
  }
}

// An interrupting signal is only recorded; the safe point ends the run.
TEST_F(Install, InterruptEndsAtTheSafePoint) {
  EXPECT_EXIT(
      {
        install_signals();
        raise(SIGINT);
        if (pendingSignal != SIGINT || jobRecord.exitCount != 0) _exit(1);
        fputs("[still running]", stderr);
        check_signal();
        _exit(2);
      },
      testing::ExitedWithCode(100 + SIGINT),
      re_escape("[still running]\n " + num(100 + SIGINT) + ": (" + num(SIGINT) +
                ") Interrupted by user (Ctrl+C)\n!!! exitTR invoked; the following are "
                "called from exitTR:\n\n"));
}

// A second interrupting signal before the safe point (timeout(1) signals
// the process and then its group) does not cut the orderly end short: the
// first one ends the run there.
TEST_F(Install, SecondSignalBeforeTheSafePointKeepsTheFirst) {
  EXPECT_EXIT(
      {
        install_signals();
        raise(SIGINT);
        raise(SIGTERM);
        if (pendingSignal != SIGINT || jobRecord.exitCount != 0) _exit(1);
        check_signal();
        _exit(2);
      },
      testing::ExitedWithCode(100 + SIGINT),
      re_escape("\n " + num(100 + SIGINT) + ": (" + num(SIGINT) +
                ") Interrupted by user (Ctrl+C)\n!!! exitTR invoked; the following are "
                "called from exitTR:\n\n"));
}

// pendingSignal stays 0, so check_signal returns and the child ends with 0. The anchored pattern
// allows nothing on stderr but the bell line and the marker.
TEST_F(Install, AlarmOnlyRings) {
  EXPECT_EXIT(
      {
        install_signals();
        raise(SIGALRM);
        fprintf(stderr, "[pending %d]", static_cast<int>(pendingSignal));
        check_signal();
        _exit(0);
      },
      testing::ExitedWithCode(0), "^\a\a\n\\[pending 0\\]$");
}

struct Fault {
  int s;
  bool orderly;  // through exitTR; otherwise exit_at_once
};

// Takes the parameter through WithParamInterface, because TestWithParam would bring in a second
// testing::Test base beside the one of SignalState.
class Faults : public SignalState, public ::testing::WithParamInterface<Fault> {};

TEST_P(Faults, HandledAtOnce) {
  const int s = GetParam().s;
  char text[MSGBUF_LEN];
  signal_message(s, text, sizeof text);
  const std::string code = num(100 + s);
  // The two ways out differ in their text: exitTR puts a space before the code and adds its
  // notice, exit_at_once prints the bare line. SIGSEGV (11) gives " 111: ...", SIGABRT (6) gives
  // "106: ...". Reaching _exit(1) would mean that the handler had returned.
  const std::string want =
      GetParam().orderly
          ? "^\n " + code + ": " + re_escape(text) +
                "\n!!! exitTR invoked; the following are called from exitTR:\n\n"
          : "^\n" + code + ": " + re_escape(text) + "\n$";
  EXPECT_EXIT(
      {
        install_signals();
        raise(s);
        _exit(1);
      },
      testing::ExitedWithCode(100 + s), want);
}

INSTANTIATE_TEST_SUITE_P(Signals, Faults,
                         testing::Values(Fault{SIGSEGV, true}, Fault{SIGBUS, true},
                                         Fault{SIGILL, true}, Fault{SIGFPE, true},
                                         Fault{SIGABRT, false}),
                         [](const testing::TestParamInfo<Fault> &i) {
                           return "Signal" + num(i.param.s);
                         });

// A .stat stream whose first write raises a signal: the signal arrives while
// exitTR writes the job record. Later writes go to the real file.
int raiseOnWrite;
FILE *realStat;
ssize_t raise_then_write(void *, const char *buf, size_t n) {
  if (raiseOnWrite != 0) {
    int s = raiseOnWrite;
    // Cleared before the raise, because the handler may itself write to this stream; with the
    // value still set, that write would raise the signal again.
    raiseOnWrite = 0;
    raise(s);
  }
  return static_cast<ssize_t>(fwrite(buf, 1, n, realStat));
}

// The two globals serve one such stream at a time. The stream is buffered, so the signal comes
// when the buffer is flushed, not necessarily at the first print call. With no close function
// given, closing the stream leaves the real file open for its owner.
FILE *raising_stat(int s, FILE *real) {
  raiseOnWrite = s;
  realStat = real;
  cookie_io_functions_t io{};
  io.write = raise_then_write;
  return fopencookie(nullptr, "w", io);
}

using DuringExit = SignalState;

// An interrupting signal while exitTR writes the job record is noted and
// ignored: the record is completed and the exit status is its code.
TEST_F(DuringExit, InterruptIsNotedAndTheRecordCompleted) {
  FILE *real = fopen(path("run.stat").c_str(), "w");
  ASSERT_NE(real, nullptr);
  EXPECT_EXIT(
      {
        install_signals();
        statFile = raising_stat(SIGTERM, real);
        exitTR(0, "Completed successfully");
      },
      testing::ExitedWithCode(0),
      re_escape("\n 0: Completed successfully\n!!! exitTR invoked; the following are called "
                "from exitTR:\n\n\n(" +
                num(SIGTERM) + ") Killed from shell (SIGTERM) during the orderly end: ignored "
                "until the files are complete"));
  fclose(real);
  std::string stat = read_file(path("run.stat"));
  const std::string codeLine = "\n0: Completed successfully\n";
  EXPECT_EQ(stat.rfind(codeLine), stat.size() - codeLine.size()) << stat;
}

TEST_F(DuringExit, SecondSegvEndsThroughExitAtOnce) {
  const std::string segv = "(" + num(SIGSEGV) + ") " +
                           "Segmentation violation/illegal memory access/stack overflow";
  const std::string code = num(100 + SIGSEGV);
  // Opened before the child is forked, so the child writes through an inherited descriptor. The
  // parent closes its own copy and reads the file by path once the child has ended.
  FILE *real = fopen(path("run.stat").c_str(), "w");
  ASSERT_NE(real, nullptr);
  EXPECT_EXIT(
      {
        install_signals();
        statFile = raising_stat(SIGSEGV, real);
        raise(SIGSEGV);
      },
      testing::ExitedWithCode(100 + SIGSEGV),
      re_escape("\n " + code + ": " + segv +
                "\n!!! exitTR invoked; the following are called from exitTR:\n\n\n" + code +
                ": " + segv + "\n") +
          "$");
  fclose(real);
  // exit_at_once put its line into the .stat file as well.
  std::string stat = read_file(path("run.stat"));
  EXPECT_NE(stat.find("\n" + code + ": " + segv + "\n"), std::string::npos) << stat;
}

TEST_F(DuringExit, ThirdSegvWritesAndEnds) {
  const std::string code = num(100 + SIGSEGV);
  EXPECT_EXIT(
      {
        install_signals();
        segvCount = 2;
        raise(SIGSEGV);
      },
      testing::ExitedWithCode(100 + SIGSEGV),
      "^\n" + code + ": \\(" + num(SIGSEGV) + "\\) Segmentation violation/illegal memory access/stack overflow\n$");
}

// ---- child processes driven through pipes ----

struct Child {
  pid_t pid = -1;
  int ready = -1;    // the child writes one byte when it reached its loop
  int toChild = -1;  // the child's standard input
  int err = -1;      // the child's standard error
};

// Forks a child with its standard input and error on pipes, and returns once its handlers are
// installed. The caller must pass the Child to finish, which closes the pipes and reaps the
// process. A pid of -1 means that no child was started.
Child spawn(const std::function<void()> &body) {
  int r[2], in[2], e[2];
  if (pipe(r) != 0 || pipe(in) != 0 || pipe(e) != 0) return {};
  Child c;
  c.pid = fork();
  if (c.pid == 0) {
    dup2(in[0], 0);
    dup2(e[1], 2);
    close(in[1]);
    close(e[0]);
    close(r[0]);
    install_signals();
    // Sent only after install_signals, so a signal the parent sends after spawn returns cannot
    // meet the default action.
    if (write(r[1], "r", 1) != 1) _exit(97);
    body();
    _exit(98);
  }
  // The parent must drop its copies of the child's ends: while it held the write ends, its reads
  // would not see end of file after the child's death.
  close(r[1]);
  close(in[0]);
  close(e[1]);
  c.ready = r[0];
  c.toChild = in[1];
  c.err = e[0];
  char b;
  EXPECT_EQ(read(c.ready, &b, 1), 1);
  return c;
}

// Waits (without sleeping) until the child is blocked in its read of the
// standard input; false when it ended instead.
bool blocked_in_read(pid_t pid) {
  const std::string base = "/proc/" + std::to_string(pid);
  for (;;) {
    std::string st = read_file(base + "/stat");
    // The process name stands in parentheses and may itself contain spaces or a parenthesis, so
    // the state letter is looked for after the last one.
    size_t p = st.rfind(')');
    if (p == std::string::npos || p + 2 >= st.size()) return false;
    char state = st[p + 2];
    if (state == 'Z' || state == 'X') return false;
    if (state == 'S') {
      std::string sc = read_file(base + "/syscall");
      // State S alone could be a sleep in some other call, so the call number is compared too; the
      // added space keeps a longer number with the same first digits from matching. If the syscall
      // file yields nothing, the state alone decides.
      if (sc.empty() || sc.rfind(std::to_string(SYS_read) + " ", 0) == 0) return true;
    }
    sched_yield();
  }
}

std::string read_until(int fd, const std::string &marker) {
  std::string text;
  char buf[512];
  // An empty marker reads to end of file. The whole text is searched each time, so a marker split
  // over two reads is found; anything read beyond it is returned as well.
  while (marker.empty() || text.find(marker) == std::string::npos) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  return text;
}

int finish(Child &c, std::string *err) {
  *err += read_until(c.err, "");
  // The pipe was drained before waitpid, since a child blocked on a full pipe would never end.
  // Standard input is still open during that drain, so the child must already have what makes it
  // exit.
  close(c.err);
  close(c.ready);
  close(c.toChild);
  int st = 0;
  waitpid(c.pid, &st, 0);
  // Keeps a death by signal apart from a handled one: SIGTERM gives 1015 by its default action,
  // 115 through the handler.
  return WIFEXITED(st) ? WEXITSTATUS(st) : 1000 + WTERMSIG(st);
}

// The reader's pattern: a read that returned early is a safe point.
[[noreturn]] void reader_loop() {
  char line[80];
  for (;;) {
    if (fgets(line, sizeof line, stdin) != nullptr) {
      if (strcmp(line, "go\n") == 0) {
        fputs("[read go]\n", stderr);
        _exit(0);
      }
      continue;
    }
    check_signal();
    // The interrupted read leaves the stream's error flag set; it is cleared before the next
    // fgets.
    clearerr(stdin);
  }
}

using Processes = SignalState;

TEST_F(Processes, TerminationInAComputingLoop) {
  const std::string statPath = path("run.stat");
  Child c = spawn([&] {
    statFile = fopen(statPath.c_str(), "w");
    record_job_start();
    for (;;) check_signal();  // the time loop's safe point
  });
  // Must precede kill: with a pid of -1, kill would signal every process it may reach.
  ASSERT_GT(c.pid, 0);
  // May arrive before the .stat file is open; the handler only records it, and the first
  // check_signal comes after record_job_start.
  kill(c.pid, SIGTERM);
  std::string err;
  EXPECT_EQ(finish(c, &err), 100 + SIGTERM);
  const std::string codeLine =
      num(100 + SIGTERM) + ": (" + num(SIGTERM) + ") Killed from shell (SIGTERM)";
  EXPECT_NE(err.find("\n " + codeLine + "\n!!! exitTR invoked; the following"), std::string::npos)
      << err;
  std::string stat = read_file(statPath);
  EXPECT_NE(stat.find("Totals"), std::string::npos) << stat;
  EXPECT_NE(stat.find("\n" + codeLine + "\n"), std::string::npos) << stat;
}

TEST_F(Processes, BlockedReadReturnsOnInterrupt) {
  Child c = spawn(reader_loop);
  ASSERT_GT(c.pid, 0);
  ASSERT_TRUE(blocked_in_read(c.pid));
  kill(c.pid, SIGINT);
  std::string err;
  EXPECT_EQ(finish(c, &err), 100 + SIGINT);
  EXPECT_NE(err.find(": (" + num(SIGINT) + ") Interrupted by user (Ctrl+C)\n!!! exitTR invoked; "),
            std::string::npos)
      << err;
}

TEST_F(Processes, AlarmDuringBlockedReadLeavesTheRunGoing) {
  Child c = spawn(reader_loop);
  ASSERT_GT(c.pid, 0);
  ASSERT_TRUE(blocked_in_read(c.pid));
  kill(c.pid, SIGALRM);
  std::string err = read_until(c.err, "\a\a\n");
  ASSERT_TRUE(blocked_in_read(c.pid));  // still in its read, not ended
  ASSERT_EQ(write(c.toChild, "go\n", 3), 3);
  // finish appends to the text already read, so the comparison below covers the whole stderr and
  // shows that the bell rang once.
  EXPECT_EQ(finish(c, &err), 0);
  EXPECT_EQ(err, "\a\a\n[read go]\n");
}

TEST_F(Processes, AlarmDoesNotBreakARead) {
  // Has no retry, unlike reader_loop: an fgets cut short by the alarm would end the child with 3,
  // so a 0 shows that the read itself was restarted.
  Child c = spawn([] {
    char line[80];
    if (fgets(line, sizeof line, stdin) == nullptr) {
      fputs("[read returned early]\n", stderr);
      _exit(3);
    }
    _exit(strcmp(line, "go\n") == 0 ? 0 : 4);
  });
  ASSERT_GT(c.pid, 0);
  ASSERT_TRUE(blocked_in_read(c.pid));
  kill(c.pid, SIGALRM);
  std::string err = read_until(c.err, "\a\a\n");
  ASSERT_TRUE(blocked_in_read(c.pid));
  ASSERT_EQ(write(c.toChild, "go\n", 3), 3);
  EXPECT_EQ(finish(c, &err), 0) << err;
}

}  // namespace
