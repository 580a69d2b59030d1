"""What a sweep checks before its runs, and what its rows say: designs too
large, values that are not finite, a negative seed, bad --workers, an
unreachable scheduler, an executable that does not list its parameters,
a results column the model does not write, a time outside the run, a
timeout; a folder that belongs to another study; the reason of a failed
row."""

import json
import os
import stat
import subprocess

import pytest

from conftest import REACDIFF, WRAPPER, dorvantic
from test_study import STUDY, read_csv, write_study
from dorvantic import study as studymod

RD = """[study]
executable = "%s"
input = "base.in"
design = "grid"
%s
[parameters]
%s
[results]
%s
"""


def rd_study(folder, study="", params="Dif = [1e-9, 2e-9]",
             results='flux_end = { column = 2, at = "end" }', base="tEnd 1e3\n"):
    return write_study(folder, REACDIFF, base=base,
                       text=RD % (REACDIFF, study, params, results))


@pytest.mark.parametrize("study, params, args, text", [
    ("", "Dif = { range = [1, 1e9, 1] }", [], "the design has 1000000000 runs, more than "
     "the maximum 1000000 (--max-runs to raise it)"),
    ("", "Dif = { linspace = [1e-9, 2e-9, 2000] }\nkRate = { linspace = [0.01, 0.02, 2000] }\n"
     "c0 = { linspace = [1, 2, 2000] }", [], "the design has 8000000000 runs"),
    ("", "Dif = [1e-9, 2e-9, 3e-9]", ["--max-runs", "2"], "the design has 3 runs, more than "
     "the maximum 2"),
    ("", "Dif = [1e-9, nan]", [], "parameter Dif: a list holds finite numbers"),
    ("", "Dif = { uniform = [1e-9, inf] }", [], "parameter Dif:"),
    ("seed = -1", "Dif = [1e-9]", [], "seed must be a whole number >= 0"),
    ("timeout = 0", "Dif = [1e-9]", [], "timeout must be a number of seconds > 0"),
])
def test_limits_stop_before_anything_is_written(reacdiff, tmp_path, study, params, args,
                                                 text):
    d = str(tmp_path)
    path = rd_study(d, study, params)
    p = dorvantic("sweep", path, *args, cwd=d, check=False)
    assert p.returncode == 1, p.stderr
    assert text in p.stderr and "Traceback" not in p.stderr
    assert not os.path.exists(os.path.join(d, "study"))


@pytest.mark.parametrize("args, text", [
    (["--workers", "0"], "--workers: must be a whole number >= 1"),
    (["--workers", "-1"], "--workers: must be a whole number >= 1"),
])
def test_bad_workers(reacdiff, tmp_path, args, text):
    d = str(tmp_path)
    path = rd_study(d)
    p = dorvantic("sweep", path, *args, cwd=d, check=False)
    assert p.returncode == 2 and text in p.stderr, p.stderr
    assert "Traceback" not in p.stderr
    assert not os.path.exists(os.path.join(d, "study"))


def test_an_unreachable_scheduler(reacdiff, tmp_path, monkeypatch):
    from dorvantic import cluster
    monkeypatch.setattr(cluster, "CONNECT_SECONDS", 1)
    d = str(tmp_path)
    st = studymod.load_study(rd_study(d))
    with pytest.raises(SystemExit) as e:
        studymod.sweep(st, os.path.join(d, "study"), scheduler="tcp://127.0.0.1:9", bar=False)
    assert "cannot reach the Dask scheduler tcp://127.0.0.1:9 within 1 s" in str(e.value)
    assert not os.path.exists(os.path.join(d, "study"))


def test_an_executable_that_does_not_list_its_parameters(tmp_path, monkeypatch):
    exe = tmp_path / "hangs"
    fifo = tmp_path / "never"
    os.mkfifo(fifo)
    # blocks on a pipe that no one writes, as a program waiting for input
    exe.write_text("#!/bin/sh\nread x < %s\n" % fifo)
    exe.chmod(exe.stat().st_mode | stat.S_IXUSR)
    path = write_study(str(tmp_path), str(exe), text=RD % (exe, "", "Dif = [1]", ""))
    monkeypatch.setattr(studymod, "LISTING_SECONDS", 0.5)
    with pytest.raises(SystemExit) as e:
        studymod.load_study(path)
    assert "did not list its parameters (hangs -d) within 0.5 s" in str(e.value)


def test_a_column_the_model_does_not_write_stops_after_the_first_run(reacdiff, tmp_path):
    d = str(tmp_path)
    path = rd_study(d, params="Dif = [1e-9, 2e-9, 3e-9, 4e-9]",
                    results='flux = { column = "flux", at = "end" }')
    p = dorvantic("sweep", path, "--workers", "4", cwd=d, check=False)
    assert p.returncode == 1
    assert "result flux: no column 'flux' in the .tdep heading (its columns: time, " \
           "flux at x=0, amount)" in p.stderr
    assert "Traceback" not in p.stderr
    assert os.listdir(os.path.join(d, "study", "runs")) == ["run-00001"]
    table = read_csv(os.path.join(d, "study", "results.csv"))
    assert [r["run"] for r in table] == ["1"]


def test_a_time_outside_the_run_is_a_failed_row_with_its_note(reacdiff, tmp_path):
    d = str(tmp_path)
    path = rd_study(d, results='late = { column = 2, at = 1e20 }\n'
                               'early = { column = 2, at = -5 }\n'
                               'mid = { column = 2, at = 500 }')
    p = dorvantic("sweep", path, cwd=d, check=False)
    assert p.returncode == 0, p.stderr
    assert "2 run(s), 2 failed" in p.stdout
    for r in read_csv(os.path.join(d, "study", "results.csv")):
        assert (r["status"], r["late"], r["early"]) == ("0", "nan", "nan")
        assert float(r["mid"]) > 0
        assert "late: at = 1e+20 s lies outside the run's times, " in r["reason"]
        assert " s to 1000 s; early" in r["reason"]
        assert "early: at = -5 s lies outside" in r["reason"]
        assert r["message"].startswith("Completed successfully (late: at = 1e+20 s")


def test_a_run_over_its_timeout_is_a_failed_row_and_is_not_repeated(reacdiff, tmp_path):
    d = str(tmp_path)
    # the second run's steps grow by 1e-8 each from 1e-12 s: it never ends by itself
    path = rd_study(d, "timeout = 2", "maxScale = [1.5, 1.00000001]",
                    base="tEnd 1e3\ntStepInit 1e-12\n")
    made = []
    st = studymod.load_study(path)
    rows = studymod.sweep(st, os.path.join(d, "study"), bar=False,
                          on_result=lambda i, r: made.append(i))
    assert [r["status"] for r in rows] == [0, -2]
    assert rows[1]["message"] == "over its timeout of 2 s"
    assert "(15) Killed from shell (SIGTERM)" in rows[1]["reason"]
    table = read_csv(os.path.join(d, "study", "results.csv"))
    assert [r["status"] for r in table] == ["0", "-2"]
    made.clear()
    studymod.sweep(st, os.path.join(d, "study"), bar=False, on_result=lambda i, r: made.append(i))
    assert made == []


def test_a_failed_row_carries_the_programs_reason(demo1, tmp_path):
    d = str(tmp_path)
    text = STUDY.format(exe=demo1, design="grid", samples=0).replace(
        "D0 = { loguniform = [1e-9, 3e-9] }", "D0 = [-1]").replace(
        "Cmed2 = [1e-4, 3.1e-4, 1e-3]", "Cmed2 = [3.1e-4]")
    path = write_study(d, demo1, text=text, base="rtl 1e-6\n")
    studymod.sweep(studymod.load_study(path), os.path.join(d, "out"), bar=False)
    (row,) = read_csv(os.path.join(d, "out", "results.csv"))
    assert row["status"] == "254"
    # the .stat's Required: line first, then the log's warnings
    assert row["reason"].startswith("Required: D0>0; ")
    assert row["reason"].endswith('; Unknown input parameter "rtl" : input line "rtl 1e-6" '
                                  'ignored.')


def test_a_folder_belongs_to_its_study(demo1, tmp_path):
    d = str(tmp_path)
    out = os.path.join(d, "out")
    a = write_study(os.path.join(d, "a"), demo1, design="random", samples=2)
    studymod.sweep(studymod.load_study(a), out, bar=False)
    first = read_csv(os.path.join(out, "results.csv"))
    # study B (another seed) into A's folder: stopped, A's runs untouched
    b = write_study(os.path.join(d, "b"), demo1, design="random", samples=2)
    with open(b) as f:
        text = f.read().replace("seed = 7", "seed = 8")
    with open(b, "w") as f:
        f.write(text)
    p = dorvantic("sweep", b, "--out", out, check=False)
    assert p.returncode == 1 and "holds the runs of another study" in p.stderr
    assert "--force" in p.stderr and "Traceback" not in p.stderr
    assert read_csv(os.path.join(out, "results.csv")) == first
    # fewer samples of A are another study too; an lhs with more samples as well
    for change in (("samples = 2", "samples = 1"), ('"random"', '"lhs"')):
        c = write_study(os.path.join(d, "c"), demo1, design="random", samples=2)
        with open(c) as f:
            t = f.read().replace(*change)
        with open(c, "w") as f:
            f.write(t)
        with pytest.raises(SystemExit) as e:
            studymod.sweep(studymod.load_study(c), out, bar=False)
        assert "holds the runs of another study" in str(e.value)
    # --force replaces: B's own runs and table, none of A's left
    dorvantic("sweep", b, "--out", out, "--force")
    second = read_csv(os.path.join(out, "results.csv"))
    assert len(second) == 2 and second[0]["D0"] != first[0]["D0"]
    with open(os.path.join(out, "study.json")) as f:
        assert json.load(f)["study"] == b
    # a folder that is not empty and holds no study is not used
    os.makedirs(os.path.join(d, "mine"))
    (tmp_path / "mine" / "notes.txt").write_text("mine\n")
    p = dorvantic("sweep", a, "--out", os.path.join(d, "mine"), check=False)
    assert p.returncode == 1 and "is not empty and holds no study" in p.stderr
    assert os.listdir(os.path.join(d, "mine")) == ["notes.txt"]


def test_a_folder_of_the_earlier_form_resumes_without_repeating(demo1, tmp_path):
    """Runs numbered from 0 and no digest: renamed, and nothing is run again."""
    d = str(tmp_path)
    # lists alone: the same runs from the generator of either form
    path = write_study(d, demo1, text=STUDY.format(exe=demo1, design="grid", samples=0).replace(
        "D0 = { loguniform = [1e-9, 3e-9] }", "").replace("1e-4, 3.1e-4, 1e-3", "1e-4, 1e-3"))
    out = os.path.join(d, "study")
    rows = studymod.sweep(studymod.load_study(path), out, bar=False)
    with open(os.path.join(out, "study.json")) as f:
        meta = json.load(f)
    legacy = {k: meta[k] for k in ("study", "executable", "parameters", "results", "runs")}
    with open(os.path.join(out, "study.json"), "w") as f:
        json.dump(legacy, f)
    runs = os.path.join(out, "runs")
    for i in (1, 2):
        os.rename(os.path.join(runs, "run-%05d" % i), os.path.join(runs, "run-%05d" % (i - 1)))
    made = []
    again = studymod.sweep(studymod.load_study(path), out, bar=False,
                           on_result=lambda i, r: made.append(i))
    assert made == [] and again == rows
    assert sorted(os.listdir(runs)) == ["run-00001", "run-00002"]
    with open(os.path.join(out, "study.json")) as f:
        assert json.load(f)["design"] == {"algorithm": "streams", "version": 1}


@pytest.mark.parametrize("ncpus, together", [(1, False), (2, True)])
def test_workers_default_to_the_cpus_this_process_may_use(reacdiff, tmp_path, ncpus,
                                                          together):
    """Under taskset -c 0 one run at a time: run 3 starts only after run 2's
    record; with two CPUs runs 2 and 3 start together (after the first run,
    which checks the .tdep columns alone)."""
    mine = sorted(os.sched_getaffinity(0))
    if len(mine) < ncpus:
        pytest.skip("this process may use %d CPU(s)" % len(mine))
    d = str(tmp_path)
    # runs of tens of ms (steps that grow by 3e-4 each), many ticks of the
    # clock the files' times come from, so that their order is that of the events
    path = rd_study(d, params="Dif = [1e-9, 2e-9, 3e-9]", base="tEnd 1e3\nmaxScale 1.0003\n")
    cpus = ",".join(str(c) for c in mine[:ncpus])
    p = subprocess.run(["taskset", "-c", cpus, WRAPPER, "sweep", path, "--no-bar"],
                       capture_output=True, text=True)
    assert p.returncode == 0, p.stderr
    runs = os.path.join(d, "study", "runs")

    def mtime(run, name):
        return os.stat(os.path.join(runs, run, name)).st_mtime_ns

    started_3 = mtime("run-00003", "run.in")
    assert (started_3 < mtime("run-00002", "done.json")) == together


def test_a_dead_workers_run_folders_are_removed(tmp_path, monkeypatch):
    from dorvantic import cluster
    monkeypatch.setattr(cluster.tempfile, "gettempdir", lambda: str(tmp_path))
    gone = subprocess.Popen(["true"])
    gone.wait()
    base = tmp_path / "dorvantic-runs"
    (base / ("%d-left" % gone.pid)).mkdir(parents=True)
    (base / ("%d-left" % gone.pid) / "run.1").write_text("profiles of a lost run\n")
    (base / ("%d-mine" % os.getpid())).mkdir()
    fresh = cluster._run_folder()
    assert sorted(os.listdir(base)) == sorted(["%d-mine" % os.getpid(),
                                               os.path.basename(fresh)])
