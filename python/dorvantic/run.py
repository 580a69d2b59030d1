"""`dorvantic run`: one run of a model executable with its standard error
stream written to ROOT.log and a progress bar of simulated time drawn from
the progress lines as they arrive.

Called by __main__ (the run command) and by study (each run of a sweep,
without the bar). Signals that would stop this tool (Ctrl+C, kill, hangup)
are handed to the program, which then ends in order and completes its
files; the tool waits for that end and exits with the program's status.
"""

import math
import os
import re
import shutil
import signal
import subprocess
import sys
import threading

from . import outputs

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
        text = "t=%.4g %s" % (self.t, self.unit) if self.t is not None else ""
        if self.steps is not None:
            text += " steps=%d iters=%d" % (self.steps, self.iters)
        return text


def execute(exe, root, input_file=None, cwd=None, bar=False, bar_desc=None,
            new_session=True):
    """Runs exe ROOT [INPUT] in cwd with standard error into ROOT.log.
    Returns the exit status (128 + s when the program died of signal s).
    new_session: the program gets its own session and the signals that
    reach this process are handed on to it; otherwise (the runs of a
    study) it shares the terminal's signals with this process, which then
    just waits for its end."""
    cwd = cwd or os.getcwd()
    args = [exe, root] + ([input_file] if input_file else [])
    log_path = os.path.join(cwd, root + ".log")
    rootpath = os.path.join(cwd, root)
    prog = Progress(rootpath)
    tq = None
    if bar:
        from tqdm import tqdm
        tq = tqdm(total=1000, desc=bar_desc or os.path.basename(root), unit="",
                  bar_format="{desc}: {percentage:3.0f}%|{bar}| [{elapsed}<{remaining}{postfix}]",
                  file=sys.stderr,
                  dynamic_ncols=True)
    # Own session: a Ctrl+C at the terminal reaches the program once,
    # through the handler below, not twice.
    child = subprocess.Popen(args, cwd=cwd, stdin=subprocess.DEVNULL,
                             stderr=subprocess.PIPE, start_new_session=new_session)

    def forward(sig, _frame):
        try:
            child.send_signal(sig)
        except ProcessLookupError:
            pass

    old = {}
    if new_session and threading.current_thread() is threading.main_thread():
        for s in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            old[s] = signal.signal(s, forward)

    def pump():
        with open(log_path, "wb") as log:
            for raw in child.stderr:
                log.write(raw)
                log.flush()     # the log follows the run line by line
                if tq is not None and prog.line(raw.decode("utf-8", "replace")):
                    n = int(round(1000 * prog.fraction()))
                    tq.set_postfix_str(prog.postfix(), refresh=False)
                    tq.update(max(0, n - tq.n))     # redraws at most every 0.1 s

    reader = threading.Thread(target=pump, daemon=True)
    reader.start()
    status = None
    try:
        while True:
            try:
                status = child.wait()
                break
            except KeyboardInterrupt:
                if new_session:
                    forward(signal.SIGINT, None)
        reader.join()
    finally:
        for s, h in old.items():
            signal.signal(s, h)
        if tq is not None:
            if status == 0 and tq.n < 1000:
                tq.update(1000 - tq.n)
            tq.close()
    return 128 - status if status < 0 else status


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


def main(args):
    exe = find_executable(args.model)
    if args.input and not os.path.isfile(args.input):
        raise SystemExit("dorvantic: no input file %s" % args.input)
    root = args.root
    status = execute(exe, root, args.input, bar=not args.no_bar,
                     bar_desc=os.path.basename(exe))
    report(root, status)
    return status
