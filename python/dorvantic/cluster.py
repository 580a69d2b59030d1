"""The runs of a sweep on a Dask cluster. Each task runs one input in a
temporary folder of its worker (standard error and output straight into
files), collects the row there and returns only the row and the run's
small files (.stat, .par, .diag, .tdep, log); the profiles files stay
behind. The client writes them into the run's folder as each run ends and
lets go of its future at once, so neither the client nor the workers
hold finished runs. Called by study.sweep.
"""

import hashlib
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import uuid

from . import collect as collectmod
from . import launch
from . import outputs

INPUT = "run.in"
OUTPUT = "run.out"
CONNECT_SECONDS = 10
STOP_POLL = 1.0                 # seconds between a task's looks at the sweep's stop
_PROFILES_RE = re.compile(r"^%s(\.\d+)?$" % collectmod.ROOT)


class ClusterError(SystemExit):
    def __init__(self, text):
        super().__init__("dorvantic: %s" % text)


def connect(address):
    """A client of the scheduler, or a message when it cannot be reached."""
    from distributed import Client
    try:
        return Client(address, timeout=CONNECT_SECONDS)
    except (OSError, TimeoutError, ValueError) as e:
        raise ClusterError("cannot reach the Dask scheduler %s within %d s (%s)" % (
            address, CONNECT_SECONDS, str(e).strip() or type(e).__name__))


def _worker_exe(name, data, digest):
    """The executable on a Dask worker: a copy kept per content digest."""
    d = os.path.join(tempfile.gettempdir(), "dorvantic-exe", digest[:16])
    path = os.path.join(d, name)
    if not os.path.exists(path):
        os.makedirs(d, exist_ok=True)
        tmp = "%s.%s.tmp" % (path, uuid.uuid4().hex)
        with open(tmp, "wb") as f:
            f.write(data)
        os.chmod(tmp, 0o755)
        os.replace(tmp, path)
    return path


def _alive(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    except PermissionError:
        return True
    return True


def _run_folder():
    """A fresh folder for one run, named after this worker's process; the
    folders of workers that died are removed first."""
    base = os.path.join(tempfile.gettempdir(), "dorvantic-runs")
    os.makedirs(base, exist_ok=True)
    for name in os.listdir(base):
        pid = name.split("-", 1)[0]
        if pid.isdigit() and not _alive(int(pid)):
            shutil.rmtree(os.path.join(base, name), ignore_errors=True)
    return tempfile.mkdtemp(prefix="%d-" % os.getpid(), dir=base)


def _stopped(stop):
    """Whether the sweep that sent this task has been stopped."""
    from distributed import Event
    return stop is not None and Event(stop).is_set()


def _execute(exe, d, timeout, grace, stop):
    """Runs the program in d, in a session of its own; at its timeout, or
    once the sweep is stopped (looked at every second), one SIGTERM, after
    the grace period SIGKILL. Returns (status, timed out, stopped)."""
    with open(os.path.join(d, collectmod.LOG), "wb") as err, \
            open(os.path.join(d, OUTPUT), "wb") as out:
        p = subprocess.Popen([exe, collectmod.ROOT, INPUT], cwd=d, stdin=subprocess.DEVNULL,
                             stdout=out, stderr=err, start_new_session=True)
    start = time.monotonic()
    late = halted = False
    while True:
        wait = STOP_POLL if timeout is None else min(STOP_POLL, max(
            0.0, start + timeout - time.monotonic()))
        try:
            rc = p.wait(wait)
            break
        except subprocess.TimeoutExpired:
            pass
        late = timeout is not None and time.monotonic() - start >= timeout
        halted = not late and _stopped(stop)
        if late or halted:
            os.killpg(p.pid, signal.SIGTERM)
            try:
                rc = p.wait(grace)
            except subprocess.TimeoutExpired:
                os.killpg(p.pid, signal.SIGKILL)
                rc = p.wait()
            break
    return (128 - rc if rc < 0 else rc), late, halted


def remote_task(exe_name, exe_data, digest, input_text, results, timeout=None, grace=10.0,
                stop=None):
    """One run on a Dask worker; returns its row, its small files and
    whether the sweep's stop ended it, or None when the sweep was stopped
    before it began."""
    if _stopped(stop):
        return None
    exe = _worker_exe(exe_name, exe_data, digest)
    d = _run_folder()
    try:
        with open(os.path.join(d, INPUT), "w") as f:
            f.write(input_text)
        status, late, halted = _execute(exe, d, timeout, grace, stop)
        if halted and not os.path.exists(os.path.join(d, collectmod.ROOT + ".stat")):
            return None
        row = collectmod.collect(d, status, results)
        if late:
            row = collectmod.timed_out(row, timeout)
        files = {}
        for n in os.listdir(d):
            if n != INPUT and not _PROFILES_RE.match(n):
                with open(os.path.join(d, n), "rb") as f:
                    files[n] = f.read()
        return row, files, halted and status != 0
    finally:
        shutil.rmtree(d, ignore_errors=True)


def run(client, study, todo, text_of, prepare, done, every=3.0, table=None, grace=10.0):
    """Runs the numbered runs todo on the cluster; done(i, d, text, row,
    interrupted) for each as it ends. A stop signal sets the sweep's Dask
    Event: runs not begun are not started, runs under way get one SIGTERM
    from their task and come back as interrupted rows (the sweep waits the
    grace period and a little more for them). Returns None, or the signal
    that stopped it."""
    from distributed import Event, TimeoutError, as_completed, wait
    import cloudpickle
    # workers need not have this package: the task functions travel by value
    for mod in (sys.modules[__name__], collectmod, outputs, launch):
        cloudpickle.register_pickle_by_value(mod)
    with open(study.executable, "rb") as f:
        data = f.read()
    digest = hashlib.sha256(data).hexdigest()
    name = os.path.basename(study.executable)
    tag = uuid.uuid4().hex[:8]
    stop = "dorvantic-stop-%s" % tag
    event = Event(stop, client=client)
    exe_future = client.scatter(data, broadcast=True)
    futs = {}
    for i in todo:
        f = client.submit(remote_task, name, exe_future, digest, text_of(i), study.results,
                          study.timeout, grace, stop,
                          key="dorvantic-%s-%s-%d" % (name, tag, i), retries=2)
        futs[f] = i
    caught = []

    def handler(sig, _frame):
        caught.append(sig)
        raise launch.StopSweep(sig)

    old = {}
    if threading.current_thread() is threading.main_thread():
        old = {s: signal.signal(s, handler) for s in launch.STOP_SIGNALS}
    last = [time.monotonic()]

    def take(fut):
        i = futs.pop(fut)
        try:
            got = fut.result()
        except launch.StopSweep:
            raise
        except Exception as e:      # the task failed on every worker it was given to
            row = {n: float("nan") for n in study.results}
            row.update(status=-1, message="not run: %s: %s" % (type(e).__name__, e),
                       reason="")
            got = row, {}, False
        fut.release()
        if got is None:             # not begun before the stop
            return
        row, files, interrupted = got
        d, text = prepare(i)
        for n, b in files.items():
            with open(os.path.join(d, n), "wb") as fh:
                fh.write(b)
        done(i, d, text, row, interrupted)
        if table is not None and time.monotonic() - last[0] > every:
            table()
            last[0] = time.monotonic()

    try:
        for fut in as_completed(list(futs)):
            take(fut)
    except launch.StopSweep:
        try:
            event.set()
            deadline = time.monotonic() + grace + 2 * STOP_POLL + 5
            while futs and time.monotonic() < deadline:
                ended, _ = wait(list(futs), timeout=deadline - time.monotonic(),
                                return_when="FIRST_COMPLETED")
                for fut in ended:
                    take(fut)
        except (launch.StopSweep, TimeoutError):
            pass
    finally:
        for s, h in old.items():
            signal.signal(s, h)
        if futs:
            client.cancel(list(futs))
    return caught[0] if caught else None
