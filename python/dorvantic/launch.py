"""The runs of a sweep on this machine. Each run is a process in a session
of its own (a terminal's Ctrl+C reaches it only through the sweep), with
its standard error written straight into run.log and its standard output
into run.out, at most `workers` at a time, each within its timeout.

A SIGTERM, SIGHUP or SIGINT to the sweep starts no further run and is
handed on once: one SIGTERM to each running run, a grace period for their
orderly ends (complete files, their own codes), then SIGKILL for what is
left. Called by study.sweep, which collects each run as it ends.
"""

import os
import select
import signal
import subprocess
import threading
import time
from dataclasses import dataclass
from typing import Callable, Iterator, Optional

STOP_SIGNALS = (signal.SIGTERM, signal.SIGHUP, signal.SIGINT)


class StopSweep(Exception):
    """Raised by a stop signal's handler where no loop polls for it."""


@dataclass
class Job:
    """One run to start: the command in its folder."""
    key: object
    argv: list
    cwd: str
    log: str            # standard error, file name in cwd
    out: str            # standard output, file name in cwd


@dataclass
class Ended:
    key: object
    status: int         # exit status; 128 + s when the run died of signal s
    timed_out: bool     # ended by the sweep for exceeding its timeout
    interrupted: bool   # ended by the sweep because the sweep was stopped
    seconds: float      # wall time of the run
    error: str = ""     # why the run could not be started (status -1)


class _Running:
    def __init__(self, job, proc, fd):
        self.job, self.proc, self.fd = job, proc, fd
        self.started = time.monotonic()
        self.termed = None          # when the sweep sent its SIGTERM
        self.killed = False
        self.timed_out = False
        self.interrupted = False

    def signal(self, sig):
        try:
            os.killpg(self.proc.pid, sig)   # the run leads its own group
        except ProcessLookupError:
            pass

    def term(self, now):
        if self.termed is None:
            self.termed = now
            self.signal(signal.SIGTERM)


def _start(job):
    with open(os.path.join(job.cwd, job.log), "wb") as err, \
            open(os.path.join(job.cwd, job.out), "wb") as out:
        proc = subprocess.Popen(job.argv, cwd=job.cwd, stdin=subprocess.DEVNULL,
                                stdout=out, stderr=err, start_new_session=True)
    return _Running(job, proc, os.pidfd_open(proc.pid))


def run_jobs(jobs: Iterator[Job], workers: int, on_end: Callable[[Ended], None],
             timeout: Optional[float] = None, grace: float = 10.0,
             every: float = 3.0, tick: Optional[Callable[[], None]] = None,
             limit: Optional[Callable[[], int]] = None) -> Optional[int]:
    """Runs the jobs, at most workers (or limit(), when smaller) at a time,
    and calls on_end for each as it ends, tick() at most every `every`
    seconds. Returns None when every job ran, else the number of the
    signal that stopped the sweep (after every started run has ended)."""
    caught = []

    def handler(sig, _frame):
        caught.append(sig)

    rfd, wfd = os.pipe()
    os.set_blocking(rfd, False)
    os.set_blocking(wfd, False)
    old, old_fd = {}, None
    if threading.current_thread() is threading.main_thread():
        old = {s: signal.signal(s, handler) for s in STOP_SIGNALS}
        old_fd = signal.set_wakeup_fd(wfd)
    poller = select.poll()
    poller.register(rfd, select.POLLIN)
    running = {}            # pidfd -> _Running
    pending = iter(jobs)
    exhausted = False
    next_tick = time.monotonic() + every
    try:
        while True:
            now = time.monotonic()
            room = workers if limit is None else min(workers, limit())
            while not caught and not exhausted and len(running) < room:
                job = next(pending, None)
                if job is None:
                    exhausted = True
                    break
                try:
                    r = _start(job)
                except OSError as e:
                    on_end(Ended(job.key, -1, False, False, 0.0, "%s: %s" % (
                        e.strerror or e, e.filename or job.argv[0])))
                    continue
                running[r.fd] = r
                poller.register(r.fd, select.POLLIN)
                # a signal may have come while the run was being started
                if caught:
                    break
            if not running:
                break
            if caught:
                for r in running.values():
                    if r.termed is None:
                        r.interrupted = True
                    r.term(now)
            deadlines = [next_tick]
            for r in running.values():
                if r.termed is not None:
                    deadlines.append(r.termed + grace)
                elif timeout is not None:
                    deadlines.append(r.started + timeout)
            wait = max(0.0, min(deadlines) - time.monotonic())
            events = poller.poll(int(wait * 1000) + 1)
            try:
                os.read(rfd, 512)
            except BlockingIOError:
                pass
            now = time.monotonic()
            for fd, _ in events:
                r = running.pop(fd, None)
                if r is None:
                    continue
                poller.unregister(fd)
                os.close(fd)
                rc = r.proc.wait()
                on_end(Ended(r.job.key, 128 - rc if rc < 0 else rc, r.timed_out,
                             r.interrupted, now - r.started))
            for r in running.values():
                if r.termed is None and timeout is not None and now - r.started > timeout:
                    r.timed_out = True
                    r.term(now)
                elif r.termed is not None and not r.killed and now - r.termed > grace:
                    r.killed = True
                    r.signal(signal.SIGKILL)
            if tick is not None and now >= next_tick:
                tick()
                next_tick = now + every
    finally:
        # an error of the sweep itself: no run outlives it
        for r in running.values():
            r.signal(signal.SIGKILL)
            r.proc.wait()
            os.close(r.fd)
        if old_fd is not None:
            signal.set_wakeup_fd(old_fd)
        for s, h in old.items():
            signal.signal(s, h)
        os.close(rfd)
        os.close(wfd)
    return caught[0] if caught else None
