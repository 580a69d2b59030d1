"""`dorvantic sweep` on the local executor: equal to the same runs made by
hand, resumed without repeating, failing runs kept as rows, bad study
files stopped before any run; and `plot-study`."""

import csv
import math
import os

import numpy as np
import pytest

from conftest import SHORT, dorvantic, plain_tdep, run_by_hand
from dorvantic import design as designmod
from dorvantic import study as studymod

YEAR = 31556926.0

STUDY = """[study]
executable = "{exe}"
input = "base.in"
design = "{design}"
samples = {samples}
seed = 7
[parameters]
Cmed2 = [1e-4, 3.1e-4, 1e-3]
D0 = {{ loguniform = [1e-9, 3e-9] }}
[results]
icorr_end = {{ column = 2, at = "end" }}
icorr_at = {{ column = 2, at = 2e6 }}
int_max = {{ column = 4, stat = "max" }}
ecorr_min = {{ column = "Ecorr", stat = "min" }}
code = {{ value = "code" }}
"""


def write_study(folder, exe, design="lhs", samples=8, base=SHORT, text=None):
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "base.in"), "w") as f:
        f.write("! base input of the test study\n" + base + "end\nnotes after end\n")
    path = os.path.join(folder, "study.toml")
    with open(path, "w") as f:
        f.write(text or STUDY.format(exe=exe, design=design, samples=samples))
    return path


def read_csv(path):
    with open(path, newline="") as f:
        return list(csv.DictReader(f))


@pytest.fixture(scope="module")
def local(demo1, tmp_path_factory):
    d = str(tmp_path_factory.mktemp("local"))
    path = write_study(d, demo1)
    made = []
    st = studymod.load_study(path)
    rows = studymod.sweep(st, os.path.join(d, "out"), bar=False,
                          on_result=lambda i, r: made.append(i))
    return d, path, rows, made


def test_sweep_equals_the_runs_made_by_hand(local, demo1):
    d, path, rows, made = local
    assert sorted(made) == list(range(1, 9))
    table = read_csv(os.path.join(d, "out", "results.csv"))
    assert list(table[0]) == ["run", "Cmed2", "D0", "icorr_end", "icorr_at", "int_max",
                              "ecorr_min", "code", "status", "message", "reason"]
    assert [int(r["run"]) for r in table] == list(range(1, 9))
    # Latin hypercube: one D0 in each of 8 equally likely ln-strata
    ln = (np.log([float(r["D0"]) for r in table]) - math.log(1e-9)) / math.log(3)
    assert sorted(np.floor(ln * 8).astype(int)) == list(range(8))
    for r in table:
        hand = os.path.join(d, "hand", r["run"])
        run_by_hand(demo1, hand, "h", SHORT + "Cmed2 %s\nD0 %s\n" % (r["Cmed2"], r["D0"]))
        t = plain_tdep(os.path.join(hand, "h.tdep"))
        assert float(r["icorr_end"]) == t[-1, 1]
        assert float(r["int_max"]) == t[:, 3].max()
        assert float(r["ecorr_min"]) == t[:, 2].min()
        # 2e6 s lies between two lines: interpolated in ln t
        ts = t[:, 0] * YEAR
        i = np.nonzero(ts < 2e6)[0][-1]
        w = (math.log(2e6) - math.log(ts[i])) / (math.log(ts[i + 1]) - math.log(ts[i]))
        assert float(r["icorr_at"]) == pytest.approx(t[i, 1] + w * (t[i + 1, 1] - t[i, 1]),
                                                     rel=1e-12)
        assert (r["code"], r["status"], r["message"], r["reason"]) == (
            "0", "0", "Completed successfully", "")
        # each run's folder holds its input as the run saw it
        with open(os.path.join(d, "out", "runs", "run-%05d" % int(r["run"]), "run.in")) as f:
            text = f.read()
        assert text.startswith("! base input of the test study\ntEnd 1e7\n")
        assert "Cmed2 %s\nD0 %s\nend\nnotes after end\n" % (r["Cmed2"], r["D0"]) in text


def test_netcdf_table_equals_the_csv(local):
    import xarray as xr
    d = local[0]
    table = read_csv(os.path.join(d, "out", "results.csv"))
    with xr.open_dataset(os.path.join(d, "out", "results.nc")) as ds:
        assert list(ds["run"].values) == list(range(1, 9))
        for name in ("D0", "icorr_end", "int_max"):
            np.testing.assert_array_equal(ds[name].values, [float(r[name]) for r in table])
        assert list(ds["message"].values) == [r["message"] for r in table]


def test_resume_repeats_nothing_and_extension_adds_only_new_runs(demo1, tmp_path):
    d = str(tmp_path)
    path = write_study(d, demo1, design="random", samples=4)
    made = []
    studymod.sweep(studymod.load_study(path), os.path.join(d, "out"), bar=False,
                   on_result=lambda i, r: made.append(i))
    first = read_csv(os.path.join(d, "out", "results.csv"))
    made.clear()
    studymod.sweep(studymod.load_study(path), os.path.join(d, "out"), bar=False,
                   on_result=lambda i, r: made.append(i))
    assert made == [] and read_csv(os.path.join(d, "out", "results.csv")) == first
    # an interrupted study: run 3 lost its marker
    os.remove(os.path.join(d, "out", "runs", "run-00003", "done.json"))
    write_study(d, demo1, design="random", samples=6)
    studymod.sweep(studymod.load_study(path), os.path.join(d, "out"), bar=False,
                   on_result=lambda i, r: made.append(i))
    assert sorted(made) == [3, 5, 6]
    again = read_csv(os.path.join(d, "out", "results.csv"))
    assert again[:4] == first and len(again) == 6


def test_a_failing_run_is_a_row_with_its_status_and_message(demo1, tmp_path):
    d = str(tmp_path)
    text = STUDY.format(exe=demo1, design="grid", samples=0).replace(
        "D0 = { loguniform = [1e-9, 3e-9] }", "D0 = [-1, 1.7e-9]").replace(
        "Cmed2 = [1e-4, 3.1e-4, 1e-3]", "Cmed2 = [3.1e-4]")
    path = write_study(d, demo1, text=text)
    rows = studymod.sweep(studymod.load_study(path), os.path.join(d, "out"), bar=False)
    table = read_csv(os.path.join(d, "out", "results.csv"))
    assert [(r["D0"], r["status"], r["message"]) for r in table] == [
        ("-1", "254", "Correct the illegal input value(s) and rerun!"),
        ("1.7e-09", "0", "Completed successfully")]
    assert table[0]["code"] == "-2" and table[0]["icorr_end"] == "nan"
    assert rows[0]["status"] == 254


BAD = [
    ("Wrong1 = [1, 2]", "unknown parameter(s) Wrong1"),
    ("D0 = { loguniform = [3e-9] }", "loguniform needs 2 numbers"),
    ("D0 = { linspace = [1e-9, 3e-9, 0] }", "whole count >= 1"),
    ("D0 = { uniform = [3e-9, 1e-9] }", "low < high"),
    ("D0 = { gauss = [1, 2] }", "unknown kind 'gauss'"),
    ("D0 = []", "empty list"),
    ("D0 = { loguniform = [0, 3e-9] }", "loguniform needs a positive low end"),
    ("D0 = [1e-9", "not valid TOML"),
]


@pytest.mark.parametrize("line, text", BAD)
def test_bad_study_files_stop_before_any_run(demo1, tmp_path, line, text):
    d = str(tmp_path)
    study = STUDY.format(exe=demo1, design="lhs", samples=4).replace(
        "D0 = { loguniform = [1e-9, 3e-9] }", line)
    path = write_study(d, demo1, text=study)
    p = dorvantic("sweep", path, cwd=d, check=False)
    assert p.returncode == 1
    assert "study file %s" % path in p.stderr and text in p.stderr
    assert "Traceback" not in p.stderr
    assert not os.path.exists(os.path.join(d, "study"))


@pytest.mark.parametrize("change, text", [
    (("executable = ", "executable = \"nowhere/demo1\" #"), "does not exist"),
    (("design = \"lhs\"\nsamples = 4", "design = \"grid\""), "grid with distributions needs samples"),
    (("samples = 4", "samples = 0"), "needs samples"),
    (("at = \"end\"", "at = \"later\""), "at is \"end\" or a time in seconds"),
    (("[results]", "[result]"), "unknown table [result]"),
    (("design = \"lhs\"", "design = \"sobol\""),
     "design sobol needs a distribution for every parameter; Cmed2 is a list"),
    (("D0 = { loguniform = [1e-9, 3e-9] }", "D0 = { triangular = { lower = 3, mode = 1, upper = 4 } }"),
     "parameter D0: triangular needs lower <= mode <= upper"),
])
def test_bad_study_keys(demo1, tmp_path, change, text):
    study = STUDY.format(exe=demo1, design="lhs", samples=4).replace(*change)
    path = write_study(str(tmp_path), demo1, text=study)
    with pytest.raises(SystemExit) as e:
        studymod.load_study(path)
    assert text in str(e.value)


def test_the_documented_example_grid_crosses_lists_with_draws(demo1, tmp_path):
    """design grid with a list and a distribution: every listed value with
    the same samples draws of the distribution."""
    text = """[study]
executable = "%s"
input = "base.in"
design = "grid"              # grid (all combinations of the lists) | random | lhs
samples = 5                  # random and lhs
seed = 1
[parameters]
Cmed2 = [1e-4, 3.1e-4, 1e-3]              # a list of values
D0 = { loguniform = [1e-9, 3e-9] }        # or uniform = [a, b], normal = [mean, sd]
[results]
icorr_end = { column = 2, at = "end" }    # a .tdep column (1-based) at the last line,
icorr_1y  = { column = 2, at = 3.1556926e7 }  # at a time in seconds
int_max   = { column = 4, stat = "max" }  # or its max / min over the run
""" % demo1
    st = studymod.load_study(write_study(str(tmp_path), demo1, text=text))
    runs = designmod.runs(st)
    assert [r["Cmed2"] for r in runs] == [1e-4] * 5 + [3.1e-4] * 5 + [1e-3] * 5
    d0 = [r["D0"] for r in runs]
    assert d0[:5] == d0[5:10] == d0[10:] and len(set(d0[:5])) == 5
    assert all(1e-9 <= v <= 3e-9 for v in d0)


def test_plot_study(local):
    d = local[0]
    dorvantic("plot-study", os.path.join(d, "out"))
    for name in ("study_hist", "study_scatter", "study_band"):
        with open(os.path.join(d, "out", name + ".png"), "rb") as f:
            data = f.read()
        assert data.startswith(b"\x89PNG") and len(data) > 10000


def test_ctrl_c_ends_the_runs_under_way_in_order_and_the_study_resumes(demo1, tmp_path):
    import signal
    import subprocess
    from conftest import WRAPPER, wait_for
    d = str(tmp_path)
    path = write_study(d, demo1, design="random", samples=12, base="tEnd 1e11\ntOutInit 1e6\n")
    p = subprocess.Popen([WRAPPER, "sweep", path, "--workers", "2", "--no-bar"],
                         start_new_session=True, stdout=subprocess.PIPE,
                         stderr=subprocess.PIPE, text=True)
    runs = os.path.join(d, "study", "runs")
    wait_for(lambda: p.poll() is not None or os.path.isdir(runs) and sum(
        os.path.exists(os.path.join(runs, r, "done.json")) for r in os.listdir(runs)) >= 2,
        "two finished runs")
    os.killpg(p.pid, signal.SIGINT)     # Ctrl+C at the terminal: the whole group
    out, err = p.communicate(timeout=60)
    assert p.returncode == 130, err
    assert "The same command resumes the study" in err
    first = read_csv(os.path.join(d, "study", "results.csv"))
    assert 2 <= len(first) < 12
    # each run under way got one SIGTERM from the sweep, not the terminal's SIGINT
    assert {r["status"] for r in first} <= {"0", "115"}
    for r in first:
        if r["status"] == "115":
            assert r["message"] == "(15) Killed from shell (SIGTERM)"
    made = []
    studymod.sweep(studymod.load_study(path), os.path.join(d, "study"), bar=False,
                   on_result=lambda i, r: made.append(i))
    ok_before = {int(r["run"]) for r in first if r["status"] == "0"}
    assert sorted(made) == sorted(set(range(1, 13)) - ok_before)
    table = read_csv(os.path.join(d, "study", "results.csv"))
    assert [r["status"] for r in table] == ["0"] * 12


@pytest.mark.parametrize("status, again", [
    (0, False),      # completed
    (250, False),    # a failure of its own (-6): the same input fails again
    (102, True),     # Ctrl+C, ended in order
    (115, True),     # SIGTERM, ended in order
    (245, True),     # ended at once by repeated signals: its files may be cut
    (-1, True),      # never started
])
def test_resume_repeats_runs_a_signal_ended(status, again):
    from types import SimpleNamespace
    rec = {"input": "x", "row": {"status": status}, "timeout": None}
    assert studymod._repeat(rec, "x", SimpleNamespace(timeout=None)) is again
