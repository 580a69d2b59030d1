"""A sweep stopped as a batch system stops it: SIGTERM (or SIGHUP) to the
sweep's process alone, while runs are under way. Every finished run keeps
its row in the table on disk, no process of the sweep is left, and the
same command resumes without repeating a finished run. And `run` under
repeated Ctrl+C."""

import os
import signal
import subprocess

import pytest

from conftest import REACDIFF, WRAPPER, processes_under, wait_for
from test_study import read_csv

# 100 runs that end in a few hundredths of a second, then 100 whose steps
# grow by 1e-8 each from 1e-12 s: they outlast any test (the first 1e6 steps
# reach t = 1e-6 s of tEnd = 1e3 s)
STUDY = """[study]
executable = "%s"
input = "base.in"
design = "grid"
[parameters]
maxScale = [1.5, 1.00000001]
Dif = { linspace = [1e-9, 2e-9, 100] }
[results]
flux_end = { column = 2, at = "end" }
steps = { value = "steps" }
"""
FAST, WORKERS = 100, 4


class Folder:
    def __init__(self, out):
        self.runs = os.path.join(out, "runs")

    def made(self):
        return sorted(os.listdir(self.runs)) if os.path.isdir(self.runs) else []

    def done(self):
        return [r for r in self.made() if os.path.exists(os.path.join(self.runs, r, "done.json"))]

    def stamps(self, names):
        return {r: [os.stat(os.path.join(self.runs, r, f)).st_mtime_ns
                    for f in ("done.json", "run.log", "run.stat")] for r in names}


def start(path):
    return subprocess.Popen([WRAPPER, "sweep", path, "--workers", str(WORKERS), "--no-bar"],
                            start_new_session=True, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True)


def stop(p, sig, folder):
    os.kill(p.pid, sig)             # the sweep's own process, as a batch system does
    out, err = p.communicate(timeout=60)
    assert p.returncode == 128 + sig, err
    assert "stopped by %s" % signal.Signals(sig).name in err
    assert "The same command resumes the study" in err
    assert "Traceback" not in err
    assert processes_under(folder) == []


@pytest.mark.parametrize("sig", [signal.SIGTERM, signal.SIGHUP])
def test_a_stopped_sweep_keeps_every_finished_run_and_resumes(reacdiff, tmp_path, sig):
    d = str(tmp_path)
    (tmp_path / "base.in").write_text("tEnd 1e3\ntStepInit 1e-12\nend\n")
    path = str(tmp_path / "study.toml")
    with open(path, "w") as f:
        f.write(STUDY % REACDIFF)
    out = os.path.join(d, "study")
    folder = Folder(out)
    slow = ["run-%05d" % i for i in range(FAST + 1, FAST + WORKERS + 1)]

    def under_way(names):
        # started again (a new folder, no record yet) and past the program's
        # start-up: its .stat is open
        return all(not os.path.exists(os.path.join(folder.runs, r, "done.json")) and
                   os.path.exists(os.path.join(folder.runs, r, "run.stat")) for r in names)

    p = start(path)
    # all fast runs ended and the first slow ones under way
    wait_for(lambda: len(folder.done()) == FAST and under_way(slow), "the fast runs")
    stop(p, sig, d)
    table = read_csv(os.path.join(out, "results.csv"))
    assert [int(r["run"]) for r in table] == list(range(1, FAST + WORKERS + 1))
    assert all(r["status"] == "0" and r["flux_end"] != "nan" for r in table[:FAST])
    # each run under way got one SIGTERM and ended in order, with its files
    for r in table[FAST:]:
        assert (r["status"], r["message"]) == ("115", "(15) Killed from shell (SIGTERM)")
        assert int(r["steps"]) > 0
    finished = folder.done()[:FAST]
    before = folder.stamps(finished)

    p = start(path)
    wait_for(lambda: under_way(slow), "the interrupted runs to start again")
    stop(p, sig, d)
    assert folder.made() == finished + slow
    assert folder.stamps(finished) == before
    again = read_csv(os.path.join(out, "results.csv"))
    assert again[:FAST] == table[:FAST]
    assert [r["status"] for r in again[FAST:]] == ["115"] * WORKERS
