"""Shared fixtures of the results-tools tests: the built executables, a
helper that runs demo1 by hand in a fresh folder, and the independent
plain-text reading the tests compare the readers with."""

import os
import signal
import subprocess
import sys
import time

import numpy as np
import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(REPO, "python"))
BUILD = os.environ.get("DORVANTIC_BUILD", os.path.join(REPO, "build"))
WRAPPER = os.path.join(REPO, "scripts", "dorvantic")

# a short transient run: five profile outputs up to t = 1e7 s
SHORT = "tEnd 1e7\ntOutInit 1e6\n"
# a guard against a hang, not a measure of speed: the longest command of
# these tests takes well under a minute
HANG_SECONDS = 600


@pytest.fixture(scope="session")
def demo1():
    exe = os.path.join(BUILD, "demo1")
    if not os.access(exe, os.X_OK):
        pytest.fail("no built demo1 at %s (build first, or set DORVANTIC_BUILD)" % exe)
    return exe


REACDIFF = os.path.join(BUILD, "reacdiff")


@pytest.fixture(scope="session")
def reacdiff():
    """The template model as the tree builds it."""
    if not os.access(REACDIFF, os.X_OK):
        pytest.fail("no built reacdiff at %s (build first, or set DORVANTIC_BUILD)" % REACDIFF)
    return REACDIFF


def processes_under(folder):
    """Processes whose working folder lies in folder (the runs of a sweep)."""
    found = []
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            cwd = os.readlink("/proc/%s/cwd" % pid)
        except OSError:
            continue
        if cwd == folder or cwd.startswith(folder + os.sep):
            found.append(int(pid))
    return found


@pytest.fixture(autouse=True)
def no_run_outlives_its_test(tmp_path):
    """Kills what a test leaves running in its folder: each run has a session
    of its own, so a test that fails before its sweep ends them (or a cluster
    torn down under them) would leave endless runs writing their logs until
    the disk is full."""
    yield
    for pid in processes_under(str(tmp_path)):
        try:
            os.kill(pid, signal.SIGKILL)
        except OSError:
            pass


def wait_for(cond, what, timeout=60):
    """Polls cond until it holds; the test fails naming what it waited for
    when it does not within timeout seconds."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if cond():
            return
        time.sleep(0.01)
    pytest.fail("timed out waiting for %s" % what)


def run_by_hand(exe, folder, root, lines, check=True):
    """Runs exe ROOT IN in folder with the given input lines; returns
    (status, stderr)."""
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, root + ".in"), "w") as f:
        f.write(lines + "end\n")
    p = subprocess.run([exe, root, root + ".in"], cwd=folder, capture_output=True,
                       text=True, errors="replace", stdin=subprocess.DEVNULL,
                       timeout=HANG_SECONDS)
    if check:
        assert p.returncode == 0, p.stderr[-2000:]
    return p.returncode, p.stderr


def plain_blocks(path):
    """The numeric lines of a profiles file, split at comment lines: an
    independent reading to compare the reader with."""
    blocks, cur = [], []
    with open(path) as f:
        for line in f:
            s = line.strip()
            if not s:
                continue
            if s.startswith("#"):
                if cur:
                    blocks.append(np.array(cur))
                    cur = []
                continue
            cur.append([float(v) for v in s.split()])
    if cur:
        blocks.append(np.array(cur))
    return blocks


def plain_tdep(path):
    """All numeric lines of a .tdep file, the commented one included."""
    rows = []
    with open(path) as f:
        for line in f:
            s = line.strip().lstrip("#").strip()
            try:
                rows.append([float(v) for v in s.split()])
            except ValueError:
                continue
    return np.array([r for r in rows if r])


def dorvantic(*args, cwd=None, check=True):
    p = subprocess.run([WRAPPER] + list(args), cwd=cwd, capture_output=True, text=True,
                       stdin=subprocess.DEVNULL, timeout=HANG_SECONDS)
    if check:
        assert p.returncode == 0, p.stdout + p.stderr
    return p


# A small study with two failing runs (D0 = -1) and runs of different
# output times: grid of Cmed2 x D0, short runs.
SMALL_STUDY = """[study]
executable = "{exe}"
input = "base.in"
design = "grid"
[parameters]
Cmed2 = [1e-4, 1e-3]
D0 = {{ logspace = [1.2e-9, 2.5e-9, 2] }}
tEnd = [-1, 1e7]
[results]
icorr_end = {{ column = 2, at = "end" }}
ecorr_min = {{ column = "Ecorr", stat = "min" }}
charge_end = {{ column = 4, at = "end" }}
code = {{ value = "code" }}
cpu = {{ value = "cpu_time" }}
"""


@pytest.fixture(scope="session")
def small_study(demo1, tmp_path_factory):
    """(study folder, its study file): 8 runs, 4 of them failed at input."""
    d = str(tmp_path_factory.mktemp("small-study"))
    with open(os.path.join(d, "base.in"), "w") as f:
        f.write("tOutInit 1e6\nend\n")
    path = os.path.join(d, "study.toml")
    with open(path, "w") as f:
        f.write(SMALL_STUDY.format(exe=demo1))
    out = os.path.join(d, "out")
    dorvantic("sweep", path, "--out", out, "--workers", "4", "--no-bar")
    return out, path
