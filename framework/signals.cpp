// signals: the handlers that turn a signal into the end of the run, with a
// termination code of 100 + the signal number and the signal's text.
// Installed by the start-up sequence; end_on_signal is reached through
// check_signal at the safe points of the driver and the reader.
//
// Writing files from inside an asynchronous handler is not safe (stdio and
// the heap may be in the middle of the operation the signal interrupted), so
// an interrupting signal is only recorded here and exitTR runs at the next
// safe point. A fault signal leaves nothing to return to, so it is handled at
// once. Everything a handler does before exitTR is async-signal-safe.
//
// During the orderly end a further interrupting signal must not cut a file
// mid-line (a restart from it would fail), so it is noted and ignored; only
// a quick run of them (a user who really wants out of a hung end) ends the
// process at once, and that end says in the .stat file and the exit status
// that the files may be incomplete.
#include "signals.h"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "dorvantic.h"
#include "runstate.h"

volatile std::sig_atomic_t pendingSignal = 0;
volatile std::sig_atomic_t segvCount = 0;
volatile std::sig_atomic_t inExitTR = 0;

namespace {

// The orderly end as the handlers see it; reset by install_signals.
struct OrderlyEnd {
  volatile std::sig_atomic_t filesComplete;
  FurtherSignals noted;
  char statPath[MSGBUF_LEN];  // empty: no .stat file of our own
};
OrderlyEnd orderlyEnd;

void reset_orderly_end() {
  orderlyEnd.filesComplete = 0;
  orderlyEnd.noted = FurtherSignals{0, 0.};
  orderlyEnd.statPath[0] = '\0';
}

// The texts by signal identity; the codes use this platform's numbers.
const char *text_of(int s) {
  switch (s) {
    case SIGHUP: return "Hangup detected";
    case SIGINT: return "Interrupted by user (Ctrl+C)";
    case SIGQUIT: return "QUIT";
    case SIGILL: return "Illegal instruction";
    case SIGTRAP: return "Trace trap";
    case SIGABRT: return "Abnormal termination";
#ifdef SIGEMT
    case SIGEMT: return "Emulator trap";
#endif
    case SIGFPE: return "Floating point exception";
    case SIGBUS: return "Bus error";
    case SIGSEGV: return "Segmentation violation/illegal memory access/stack overflow";
    case SIGSYS: return "Bad argument to system call";
    case SIGPIPE: return "No one to read the pipe";
    case SIGTERM: return "Killed from shell (SIGTERM)";
    case SIGURG: return "Urgent I/O condition";
    default: return nullptr;
  }
}

// Signals after which the interrupted code cannot go on.
bool is_fault(int s) {
  return s == SIGSEGV || s == SIGBUS || s == SIGILL || s == SIGFPE || s == SIGABRT;
}

// Appends text at buf[at], keeping the terminator within len; returns the
// new length.
int put(char *buf, int len, int at, const char *text) {
  while (*text != '\0' && at < len - 1) buf[at++] = *text++;
  if (at < len) buf[at] = '\0';
  return at;
}

int put_int(char *buf, int len, int at, int v) {
  char digits[16];
  int n = 0;
  unsigned u = v < 0 ? 0u - static_cast<unsigned>(v) : static_cast<unsigned>(v);
  do {
    digits[n++] = static_cast<char>('0' + u % 10);
    u /= 10;
  } while (u != 0);
  if (v < 0) digits[n++] = '-';
  char text[16];
  for (int i = 0; i < n; i++) text[i] = digits[n - 1 - i];
  text[n] = '\0';
  return put(buf, len, at, text);
}

void write_fd(int fd, const char *text, int n) {
  while (n > 0) {
    ssize_t w = write(fd, text, static_cast<size_t>(n));
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    text += w;
    n -= static_cast<int>(w);
  }
}

void write_all(const char *text, int n) { write_fd(STDERR_FILENO, text, n); }

double monotonic_seconds() {
  struct timespec ts {};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
}

// The end forced by further signals during the orderly end.
[[noreturn]] void force_end() {
  char line[MSGBUF_LEN + 32];
  const int len = static_cast<int>(sizeof line);
  int n = put(line, len, 0, "\n ");
  n = put_int(line, len, n, trForcedEnd.code);
  n = put(line, len, n, ": ");
  n = put(line, len, n, trForcedEnd.text);
  n = put(line, len, n, "\n");
  write_all(line, n);
  last_stat_line(trForcedEnd.code, trForcedEnd.text);
  _exit(trForcedEnd.code);
}

// An interrupting signal s while the orderly end runs.
void note_further_signal(int s) {
  if (further_signal_forces(orderlyEnd.noted, monotonic_seconds())) force_end();
  char line[MSGBUF_LEN + 160];
  const int len = static_cast<int>(sizeof line);
  int n = put(line, len, 0, "\n");
  n += signal_message(s, line + n, len - n);
  n = put(line, len, n, " during the orderly end: ignored until the files are complete (");
  n = put_int(line, len, n, forcedEndSignals);
  n = put(line, len, n, " such signals within ");
  n = put_int(line, len, n, static_cast<int>(forcedEndWindow));
  n = put(line, len, n, " s end the run at once)\n");
  write_all(line, n);
}

// A fault signal while exitTR already runs: the lines of exitTR's second
// entry, the code line at the end of the .stat file, then the end, with
// async-signal-safe calls.
[[noreturn]] void end_at_once(int s) {
  char line[MSGBUF_LEN + 80];
  const int len = static_cast<int>(sizeof line);
  int n = put(line, len, 0, "\n ");
  n = put_int(line, len, n, trSignal.code + s);
  n = put(line, len, n, ": ");
  n += signal_message(s, line + n, len - n);
  n = put(line, len, n, "\n");
  n = put(line, len, n, exitTRInvoked);
  n = put(line, len, n, exitTRSecondEntry);
  write_all(line, n);
  char text[MSGBUF_LEN];
  signal_message(s, text, MSGBUF_LEN);
  last_stat_line(trSignal.code + s, text);
  _exit(trSignal.code + s);
}

}  // namespace

int signal_message(int s, char *buf, int len) {
  if (len <= 0) return 0;
  int n = put(buf, len, 0, "(");
  n = put_int(buf, len, n, s);
  n = put(buf, len, n, ") ");
  if (const char *text = text_of(s)) return put(buf, len, n, text);
  n = put(buf, len, n, "Terminated upon receiving signal ");
  return put_int(buf, len, n, s);
}

void on_alarm(int) {
  int saved = errno;
  write_all("\a\a\n", 3);
  errno = saved;
}

void on_signal(int s) {
  const int code = trSignal.code + s;
  if (s == SIGABRT) {
    signal_message(s, msgBuf, MSGBUF_LEN);
    exit_at_once_from_signal(code);
  }
  if (s == SIGSEGV) {
    signal_message(s, msgBuf, MSGBUF_LEN);
    segvCount = segvCount + 1;
    if (segvCount == 1) exitTR_from_signal(code, msgBuf);
    if (segvCount == 2) exit_at_once_from_signal(code);
    char line[MSGBUF_LEN + 16];
    int n = put(line, sizeof line, 0, "\n");
    n = put_int(line, sizeof line, n, code);
    n = put(line, sizeof line, n, ": ");
    n = put(line, sizeof line, n, msgBuf);
    n = put(line, sizeof line, n, "\n");
    write_all(line, n);
    _exit(code);
  }
  if (s == SIGPIPE) {
    // Every later write into the broken pipe (a closed pager on stderr)
    // would raise it again: from now on those writes just fail, and the
    // run ends in order at the next safe point, its files completed.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, nullptr);
    if (inExitTR == 0 && pendingSignal == 0) pendingSignal = s;
    return;
  }
  if (inExitTR != 0) {
    // A fault leaves nothing to return to; any other signal waits for the
    // files (and after them changes nothing: the code is in the .stat file).
    if (is_fault(s)) end_at_once(s);
    if (orderlyEnd.filesComplete == 0) note_further_signal(s);
    return;
  }
  if (is_fault(s)) {
    signal_message(s, msgBuf, MSGBUF_LEN);
    exitTR_from_signal(code, msgBuf);
  }
  // A further interrupting signal before the first one reached a safe point
  // (timeout(1), for one, signals the process and then its group) changes
  // nothing: the first one ends the run there, with its job record. Safe
  // points come at least once per time step.
  if (pendingSignal != 0) return;
  pendingSignal = s;
}

void end_on_signal() {
  const int s = pendingSignal;
  inExitTR = 1;
  pendingSignal = 0;
  signal_message(s, msgBuf, MSGBUF_LEN);
  exitTR(trSignal.code + s, msgBuf);
}

bool further_signal_forces(FurtherSignals &noted, double now) {
  if (noted.count == 0 || now - noted.first > forcedEndWindow) {
    noted.count = 0;
    noted.first = now;
  }
  noted.count++;
  return noted.count >= forcedEndSignals;
}

void orderly_end_begins() {
  inExitTR = 1;
  for (int s = 1; s < signalsHandled; s++) {
    if (is_fault(s)) continue;
    struct sigaction sa {};
    if (sigaction(s, nullptr, &sa) != 0 || sa.sa_handler != on_signal) continue;
    sa.sa_flags |= SA_RESTART;
    sigaction(s, &sa, nullptr);
  }
}

void orderly_end_files_complete() { orderlyEnd.filesComplete = 1; }

void note_stat_path(const char *name) {
  if (name == nullptr) {
    orderlyEnd.statPath[0] = '\0';
    return;
  }
  put(orderlyEnd.statPath, static_cast<int>(sizeof orderlyEnd.statPath), 0, name);
}

void last_stat_line(int code, const char *text) {
  char line[MSGBUF_LEN + 32];
  const int len = static_cast<int>(sizeof line);
  int n = put(line, len, 0, "\n");
  n = put_int(line, len, n, code);
  n = put(line, len, n, ": ");
  n = put(line, len, n, text);
  n = put(line, len, n, "\n");
  if (orderlyEnd.statPath[0] == '\0') {
    if (statFile == stderr) write_all(line, n);
    return;
  }
  int fd = open(orderlyEnd.statPath, O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd < 0) return;
  write_fd(fd, line, n);
  close(fd);
}

int install_signals() {
  reset_orderly_end();
  for (int s = 0; s <= 64; s++) {
    if (s == SIGTSTP || s == SIGCONT || s == SIGWINCH) continue;
    struct sigaction sa {};
    sigemptyset(&sa.sa_mask);
    sa.sa_handler = s == SIGALRM ? on_alarm : on_signal;
    // No SA_RESTART for the signals that end the run: a read blocked in the
    // dialogue returns, and the reader reaches its safe point. The bell must
    // not break a read, so the alarm restarts it. A fault inside the orderly
    // exit that a fault started must be delivered again (SA_NODEFER), not
    // kill the process.
    sa.sa_flags = s == SIGALRM ? SA_RESTART : is_fault(s) ? SA_NODEFER : 0;
    sigaction(s, &sa, nullptr);  // numbers this platform refuses: ignored
  }
  return signalsHandled;
}
