"""The same sweep on a real Dask cluster started here on 127.0.0.1 (a
scheduler and two workers, separate processes): equal to the local
executor, and complete when a worker is killed in the middle."""

import os
import shutil
import signal
import socket
import subprocess

import pytest

from conftest import REACDIFF, REPO, processes_under, wait_for
from test_study import read_csv, write_study
from dorvantic import study as studymod

DASK = shutil.which("dask", path="/usr/bin:" + os.environ.get("PATH", ""))


def reacdiff_study(d, max_scales, extra=""):
    """A grid study of the template model over maxScale, from the first step
    1e-12 s to 1e3 s: a value near 1 makes a run that never ends by itself."""
    text = """[study]
executable = "%s"
input = "base.in"
design = "grid"
%s[parameters]
maxScale = [%s]
[results]
flux_end = { column = 2, at = "end" }
""" % (REACDIFF, extra, ", ".join(max_scales))
    return write_study(d, REACDIFF, text=text, base="tEnd 1e3\ntStepInit 1e-12\n")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Cluster:
    def __init__(self, tmp):
        self.port = free_port()
        self.address = "tcp://127.0.0.1:%d" % self.port
        self.tmp = tmp
        self.procs = []
        # workers run from a folder without this package: the tasks travel by value
        env = dict(os.environ, PYTHONPATH="")
        self.scheduler = self._start(["scheduler", "--host", "127.0.0.1", "--port",
                                      str(self.port), "--no-dashboard"], "scheduler", env)
        self.workers = [self._start(["worker", self.address, "--nthreads", "1",
                                     "--no-dashboard", "--no-nanny"], "worker%d" % k, env)
                        for k in range(2)]
        self.wait_for_workers(2)

    def _start(self, args, name, env):
        log = open(os.path.join(self.tmp, name + ".log"), "w")
        p = subprocess.Popen([DASK] + args, cwd=self.tmp, stdout=log, stderr=log, env=env,
                             start_new_session=True)
        self.procs.append(p)
        return p

    def wait_for_workers(self, n, timeout=60):
        from distributed import Client
        with Client(self.address, timeout=timeout) as c:
            c.wait_for_workers(n, timeout=timeout)

    def stop(self):
        for p in self.procs:
            if p.poll() is None:
                os.killpg(p.pid, signal.SIGKILL)
            p.wait()


@pytest.fixture
def cluster(tmp_path):
    if DASK is None:
        pytest.fail("no dask command (python3-distributed)")
    c = Cluster(str(tmp_path))
    yield c
    c.stop()


def _table(path):
    # CPU times differ from run to run; everything else must be equal
    return [{k: v for k, v in r.items() if k != "cpu"} for r in read_csv(path)]


STUDY_TEXT = """[study]
executable = "{exe}"
input = "base.in"
design = "random"
samples = 8
seed = 3
[parameters]
Cmed2 = {{ loguniform = [1e-4, 1e-3] }}
D0 = {{ uniform = [1e-9, 3e-9] }}
[results]
icorr_end = {{ column = 2, at = "end" }}
int_max = {{ column = 4, stat = "max" }}
cpu = {{ value = "cpu_time" }}
"""


def test_cluster_sweep_equals_local_and_survives_a_lost_worker(demo1, tmp_path, cluster):
    d = str(tmp_path / "study")
    # long enough runs (a few tenths of a second) that work is still queued
    # on the worker that is killed
    path = write_study(d, demo1, text=STUDY_TEXT.format(exe=demo1),
                       base="tEnd 1e11\ntOutInit 1e6\n")
    st = studymod.load_study(path)
    studymod.sweep(st, os.path.join(d, "local"), bar=False)
    local = _table(os.path.join(d, "local", "results.csv"))
    assert [r["status"] for r in local] == ["0"] * 8

    studymod.sweep(st, os.path.join(d, "dask"), scheduler=cluster.address, bar=False)
    assert _table(os.path.join(d, "dask", "results.csv")) == local
    for i in range(1, 9):
        files = set(os.listdir(os.path.join(d, "dask", "runs", "run-%05d" % i)))
        assert {"run.in", "run.log", "run.stat", "run.par", "run.tdep", "done.json"} <= files

    victim = cluster.workers[0]
    got = []

    def kill_after_first(i, row):
        got.append(i)
        if len(got) == 1:
            os.killpg(victim.pid, signal.SIGKILL)
            victim.wait()

    studymod.sweep(st, os.path.join(d, "lost"), scheduler=cluster.address, bar=False,
                   on_result=kill_after_first)
    assert victim.poll() is not None
    assert sorted(got) == list(range(1, 9))
    assert _table(os.path.join(d, "lost", "results.csv")) == local


def test_the_command_line_sweep_on_a_cluster(demo1, tmp_path, cluster):
    d = str(tmp_path / "cli")
    path = write_study(d, demo1, text=STUDY_TEXT.format(exe=demo1).replace(
        "samples = 8", "samples = 3"))
    p = subprocess.run([os.path.join(REPO, "scripts", "dorvantic"), "sweep", path,
                        "--scheduler", cluster.address, "--no-bar"],
                       capture_output=True, text=True)
    assert p.returncode == 0, p.stderr
    assert "3 run(s), 0 failed" in p.stdout
    assert len(read_csv(os.path.join(d, "study", "results.csv"))) == 3


def test_cluster_runs_keep_their_timeout_and_the_cluster_holds_no_finished_run(tmp_path,
                                                                               cluster):
    """Eight reacdiff runs on the cluster, the last of which never ends by
    itself: it is ended at the study's timeout (status -2) on its worker, and
    while the runs end the scheduler holds no more results than the
    executable and the results not yet taken (each is let go of as it
    arrives): after the last, the executable alone."""
    import time
    from distributed import Client
    d = str(tmp_path / "rd")
    path = reacdiff_study(d, ["1.5", "1.45", "1.4", "1.35", "1.3", "1.25", "1.2", "1.00000001"],
                          extra="timeout = 2\n")
    held = []
    with Client(cluster.address, set_as_default=False) as probe:
        def in_memory(dask_scheduler):
            return sum(1 for t in dask_scheduler.tasks.values() if t.state == "memory")

        def check(i, row):
            untaken = 8 - (len(held) + 1)
            deadline = time.monotonic() + 10
            while True:
                n = probe.run_on_scheduler(in_memory)
                if n <= 1 + untaken or time.monotonic() > deadline:
                    break
                time.sleep(0.01)
            held.append(n - untaken)

        rows = studymod.sweep(studymod.load_study(path), os.path.join(d, "out"),
                              scheduler=cluster.address, bar=False, on_result=check)
    assert [r["status"] for r in rows] == [0] * 7 + [-2]
    assert rows[-1]["message"] == "over its timeout of 2 s"
    assert "(15) Killed from shell (SIGTERM)" in rows[-1]["reason"]
    assert len(held) == 8 and max(held) <= 1
    assert os.path.exists(os.path.join(d, "out", "runs", "run-00008", "run.stat"))


@pytest.fixture
def cluster_in(tmp_path, monkeypatch):
    """A cluster whose workers keep their run folders under tmp_path/tmp."""
    tmp = tmp_path / "tmp"
    tmp.mkdir()
    monkeypatch.setenv("TMPDIR", str(tmp))
    c = Cluster(str(tmp_path))
    yield c, str(tmp)
    c.stop()


def test_a_stopped_cluster_sweep_ends_its_runs_in_order(tmp_path, cluster_in):
    """SIGTERM to the sweep while two runs that never end by themselves
    are under way on the workers: each gets one SIGTERM from its task and
    comes back as an interrupted row, the finished runs keep theirs, no run
    is left on the workers, and the same command resumes."""
    from test_sweep_signals import Folder
    cluster, tmp = cluster_in
    d = str(tmp_path / "rd")
    path = reacdiff_study(d, ["1.5", "1.4", "1.3", "1.2", "1.00000001", "1.00000002", "1.00000003"])
    runs = os.path.join(tmp, "dorvantic-runs")

    def under_way():
        return [r for r in (os.listdir(runs) if os.path.isdir(runs) else [])
                if os.path.exists(os.path.join(runs, r, "run.stat"))]

    folder = Folder(os.path.join(d, "study"))
    p = subprocess.Popen([os.path.join(REPO, "scripts", "dorvantic"), "sweep", path,
                          "--scheduler", cluster.address, "--no-bar"],
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    wait_for(lambda: len(folder.done()) == 4 and len(under_way()) == 2, "the slow runs")
    p.send_signal(signal.SIGTERM)
    out, err = p.communicate(timeout=60)
    assert p.returncode == 143, err
    assert "stopped by SIGTERM" in err and "Traceback" not in err
    table = read_csv(os.path.join(d, "study", "results.csv"))
    assert [r["status"] for r in table[:4]] == ["0"] * 4
    assert [(r["status"], r["message"]) for r in table[4:]] == \
        [("115", "(15) Killed from shell (SIGTERM)")] * 2
    wait_for(lambda: processes_under(tmp) == [] and under_way() == [], "the workers' runs")
    # the same command: the interrupted runs (and the one never begun) again,
    # none of the finished ones
    finished = folder.done()[:4]
    before = folder.stamps(finished)
    p = subprocess.Popen([os.path.join(REPO, "scripts", "dorvantic"), "sweep", path,
                          "--scheduler", cluster.address, "--no-bar"],
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    wait_for(lambda: len(under_way()) == 2, "the interrupted runs to start again")
    p.send_signal(signal.SIGTERM)
    out, err = p.communicate(timeout=60)
    assert p.returncode == 143, err
    assert folder.stamps(finished) == before
    again = read_csv(os.path.join(d, "study", "results.csv"))
    assert again[:4] == table[:4] and len(again) == 6
    wait_for(lambda: processes_under(tmp) == [] and under_way() == [], "the workers' runs")
