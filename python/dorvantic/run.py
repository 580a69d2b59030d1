"""`dorvantic run`: one run of a model executable with its standard error
stream written straight to ROOT.log and a progress bar of simulated time
drawn from the progress lines as the log grows.

Called by __main__ (the run command). Signals that would stop this tool
(Ctrl+C, kill, hangup), however many, are handed to the program, which
then ends in order and completes its files; the tool waits for that end,
tells it with the log's warnings, and exits with the program's status.
"""

import math
import os
import re
import shutil
import signal
import subprocess
import sys
import threading
import time

from . import outputs

STOP_SIGNALS = (signal.SIGINT, signal.SIGTERM, signal.SIGHUP)

# "\n<t> <unit> " starts the line that the framework writes at every
# pr_Other instant; with monitor = 0 the totals follow after ": ".
_PROGRESS_RE = re.compile(
    r"^(?P<t>%s) (?P<unit>[A-Za-z][^\s:]*)(?: : cDiffM=\S+, # tSteps=(?P<steps>\d+), "
    r"# attempts=(?P<att>\d+), # iters=(?P<iters>\d+))?" % outputs.NUM)

_STEP_RE = re.compile(r"^-?\d\.\d{8}e[-+]\d+ ")

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def find_executable(model):
    """A model's executable: a path as given, else build/MODEL of this
    tree, else MODEL on PATH."""
    if os.sep in model or os.path.isfile(model):
        path = model
    else:
        path = os.path.join(REPO, "build", model)
        if not os.path.isfile(path):
            path = shutil.which(model) or path
    if not (os.path.isfile(path) and os.access(path, os.X_OK)):
        raise SystemExit("dorvantic: no executable %s (build it first, e.g. "
                         "cmake --build build --target %s)" % (path, os.path.basename(model)))
    return os.path.abspath(path)


class Progress:
    """Simulated time on a log scale from the first step to tEnd, with the
    step and iteration counts of the latest progress line."""

    def __init__(self, root):
        self.root = root
        self.t_start = self.t_end = None
        self.first = None
        self.t = None
        self.unit = ""
        self.steps = self.iters = None

    def _span(self):
        if self.t_end is None:
            try:
                par, _ = outputs.read_par(self.root + ".par")
                self.t_start = float(par["tStart"])
                self.t_end = float(par["tEnd"])
            except (OSError, KeyError, ValueError, TypeError, IndexError):
                return None
        return abs(self.t_end - self.t_start)

    def line(self, text):
        """Takes one line of standard error; True when the state moved."""
        m = _PROGRESS_RE.match(text)
        if not m:
            return self._step_line(text)
        self.t = float(m.group("t"))
        self.unit = m.group("unit")
        if m.group("steps"):
            self.steps, self.iters = int(m.group("steps")), int(m.group("iters"))
        return True

    def _step_line(self, text):
        # monitor > 0: one line per step, "t cDiffM tStep attempt iters
        # steps calls iterations  specific" (or Scale in place of the two)
        if not _STEP_RE.match(text):
            return False
        f = text.split()
        if len(f) not in (8, 9) or not all(outputs.is_number(x) for x in f):
            return False
        self.t = float(f[0])
        self.steps, self.iters = int(f[-4]), int(f[-2])
        if not self.unit:
            try:
                self.unit = outputs.read_par(self.root + ".par")[1].get("tStart", "")
            except (OSError, IndexError):
                pass
        return True

    def fraction(self):
        span = self._span()
        if span is None or self.t is None or span <= 0:
            return 0.0
        el = abs(self.t - self.t_start)
        if el <= 0:
            return 0.0
        if self.first is None:
            self.first = el
        if el >= span:
            return 1.0
        if span <= self.first:
            return 0.0
        return max(0.0, math.log(el / self.first) / math.log(span / self.first))

    def postfix(self):
        text = ""
        if self.t is not None:
            text = "t=%.4g" % self.t
            if self.t_end is not None:
                text += "/%.4g" % self.t_end
            text += " " + self.unit
        if self.steps is not None:
            text += " steps=%d iters=%d" % (self.steps, self.iters)
        return text


class _Signals:
    """Stop signals for the whole command: each is handed to the program
    while it runs (its own session, so a terminal's Ctrl+C reaches it only
    this way), and none ends the tool before the program's end is told."""

    def __init__(self):
        self.child = None
        self.old = {}

    def __enter__(self):
        if threading.current_thread() is threading.main_thread():
            for s in STOP_SIGNALS:
                self.old[s] = signal.signal(s, self.forward)
        return self

    def forward(self, sig, _frame):
        if self.child is not None and self.child.returncode is None:
            try:
                os.killpg(self.child.pid, sig)
            except ProcessLookupError:
                pass

    def __exit__(self, *exc):
        for s, h in self.old.items():
            signal.signal(s, h)


class Remaining:
    """Time left from the last few seconds of progress: at the recent rate
    of ln t (right while the steps grow by a steady factor) and at the
    recent rate of t (right once the steps stop growing). Steps that grow
    ever less put the time left between the two."""

    def __init__(self, window=5.0):
        self.window = window
        self.points = []            # (wall s, simulated t)

    def add(self, wall, t):
        self.points.append((wall, t))
        while len(self.points) > 2 and wall - self.points[1][0] > self.window:
            self.points.pop(0)

    def left(self, t_end):
        """(shortest, longest) seconds left, or None before two points."""
        if len(self.points) < 2 or t_end is None:
            return None
        (w0, t0), (w1, t1) = self.points[0], self.points[-1]
        if w1 <= w0 or t1 <= t0 or t0 <= 0:
            return None
        linear = max(0.0, (t_end - t1) * (w1 - w0) / (t1 - t0))
        log = max(0.0, math.log(t_end / t1) * (w1 - w0) / math.log(t1 / t0))
        return min(log, linear), max(log, linear)


def _clock(seconds):
    m, s = divmod(int(round(seconds)), 60)
    h, m = divmod(m, 60)
    return "%d:%02d:%02d" % (h, m, s) if h else "%02d:%02d" % (m, s)


def _left(span):
    if span is None:
        return "left ?"
    lo, hi = _clock(span[0]), _clock(span[1])
    return "left %s" % lo if lo == hi else "left %s to %s" % (lo, hi)


def execute(exe, root, input_file=None, cwd=None, bar=False, bar_desc=None, signals=None):
    """Runs exe ROOT [INPUT] in cwd, in a session of its own, with standard
    error straight into ROOT.log; the bar follows that file. Returns the
    exit status (128 + s when the program died of signal s)."""
    cwd = cwd or os.getcwd()
    args = [exe, root] + ([input_file] if input_file else [])
    log_path = os.path.join(cwd, root + ".log")
    prog = Progress(os.path.join(cwd, root))
    with open(log_path, "wb") as log:
        child = subprocess.Popen(args, cwd=cwd, stdin=subprocess.DEVNULL, stderr=log,
                                 start_new_session=True)
    if signals is not None:
        signals.child = child
    if not bar:
        return _status(child.wait())
    from tqdm import tqdm
    tq = tqdm(total=1000, desc=bar_desc or os.path.basename(root), unit="",
              bar_format="{desc}: {percentage:3.0f}%|{bar}| [{elapsed}{postfix}]",
              file=sys.stderr, dynamic_ncols=True, disable=None)
    left = Remaining()
    start = time.monotonic()
    status = None
    try:
        with open(log_path, "rb") as follow:
            rest = b""
            while status is None:
                try:
                    status = child.wait(timeout=0.1)
                except subprocess.TimeoutExpired:
                    pass
                chunk = rest + follow.read()
                lines = chunk.split(b"\n")
                rest = lines.pop()
                moved = False
                for raw in lines:
                    moved |= prog.line(raw.decode("utf-8", "replace"))
                if moved and prog.t is not None:
                    left.add(time.monotonic() - start, prog.t)
                    n = int(round(1000 * prog.fraction()))
                    tq.set_postfix_str(prog.postfix() + ", " + _left(left.left(prog.t_end)),
                                       refresh=False)
                    tq.update(max(0, n - tq.n))     # redraws at most every 0.1 s
        if status == 0 and tq.n < 1000:
            tq.update(1000 - tq.n)
    finally:
        tq.close()
    return _status(status)


def _status(rc):
    return 128 - rc if rc < 0 else rc


def compact(names):
    """ROOT.1 ROOT.2 ... ROOT.65 shown as 'ROOT.1 ... ROOT.65 (65 files)'."""
    out, i = [], 0
    while i < len(names):
        j = i
        m = re.match(r"^(.*)\.(\d+)$", names[i])
        while (m and j + 1 < len(names) and
               names[j + 1] == "%s.%d" % (m.group(1), int(m.group(2)) + j + 1 - i)):
            j += 1
        if j - i >= 3:
            out.append("%s ... %s (%d files)" % (names[i], names[j], j - i + 1))
        else:
            out.extend(names[i:j + 1])
        i = j + 1
    return out


def report(root, status, stream=None):
    """The end of a run as the tool tells it: code, message, CPU time, files."""
    stream = stream or sys.stdout
    try:
        run = outputs.load_run(root, warn=False)
    except OSError:
        print("dorvantic: the program ended with status %d and left no %s.stat "
              "(see %s.log)" % (status, root, root), file=stream)
        return
    st = run.stat
    print("termination code %s: %s" % (st.code, st.message), file=stream)
    if st.terminated_at:
        print(st.terminated_at.strip(), file=stream)
    print("CPU time %s s" % st.cpu_time, file=stream)
    files = [os.path.basename(f) for f in run.files + [root + ".log"]]
    print("files: %s" % " ".join(compact(files)), file=stream)
    if run.stale:
        print("note: %d earlier file(s) under this root were not written by this run "
              "and are ignored: %s" % (len(run.stale), " ".join(
                  os.path.basename(p) for p in run.stale)), file=stream)


def warnings_of(root):
    """The program's warnings in its log (an unknown input parameter, the
    Required: lines of an input error), each once."""
    from . import collect
    return [w for w in collect.reason(os.path.dirname(os.path.abspath(root)) or ".", None,
                                      os.path.basename(root) + ".log").split("; ") if w]


def main(args):
    exe = find_executable(args.model)
    if args.input and not os.path.isfile(args.input):
        raise SystemExit("dorvantic: no input file %s" % args.input)
    root = args.root
    with _Signals() as signals:
        status = execute(exe, root, args.input, bar=not args.no_bar,
                         bar_desc=os.path.basename(exe), signals=signals)
        report(root, status)
        for w in warnings_of(root):
            print("warning (from %s.log): %s" % (root, w))
    return status
