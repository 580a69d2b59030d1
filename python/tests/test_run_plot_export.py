"""`dorvantic run`, `plot` and `export` on real runs of demo1."""

import os
import signal
import subprocess

import numpy as np
import pytest

from conftest import SHORT, WRAPPER, dorvantic, plain_blocks, plain_tdep, run_by_hand, wait_for
from dorvantic import outputs, run as runmod


@pytest.fixture(scope="module")
def ran(demo1, tmp_path_factory):
    """A short run made with `dorvantic run`."""
    d = str(tmp_path_factory.mktemp("ran"))
    with open(os.path.join(d, "in"), "w") as f:
        f.write(SHORT + "end\n")
    p = dorvantic("run", demo1, "out", "in", cwd=d)
    return d, p


def test_run_writes_the_log_and_reports_the_end(ran, demo1):
    d, p = ran
    with open(os.path.join(d, "out.log")) as f:
        log = f.read()
    # the log is the program's whole standard error stream
    other = os.path.join(d, "by-hand")
    os.mkdir(other)
    ref = subprocess.run([demo1, "out", "../in"], cwd=other, capture_output=True, text=True)
    assert log.splitlines()[:60] == ref.stderr.splitlines()[:60]
    assert log.count("\n") == ref.stderr.count("\n")
    assert log.endswith(ref.stderr[-200:])
    assert "... pr_profiles" not in p.stdout
    out = p.stdout.splitlines()
    assert out[0] == "termination code 0: Completed successfully"
    assert out[1].startswith("CPU time ")
    assert out[2] == ("files: out.stat out.par out.1 ... out.5 (5 files) out.tdep out.diag "
                      "out.log")


def test_run_exits_with_the_programs_status(demo1, tmp_path):
    (tmp_path / "bad.in").write_text("D0 -1\nend\n")
    p = dorvantic("run", demo1, "bad", "bad.in", cwd=str(tmp_path), check=False)
    assert p.returncode == 254
    assert "termination code -2: Correct the illegal input value(s) and rerun!" in p.stdout


def test_run_repeats_the_logs_warnings(demo1, tmp_path):
    (tmp_path / "typo.in").write_text("rtl 1e-6\nD0 -1\nend\n")
    p = dorvantic("run", "--no-bar", demo1, "typo", "typo.in", cwd=str(tmp_path), check=False)
    assert p.returncode == 254
    assert p.stdout.splitlines()[-2:] == [
        'warning (from typo.log): Unknown input parameter "rtl" : input line "rtl 1e-6" ignored.',
        "warning (from typo.log): Required: D0>0"]


def test_repeated_ctrl_c_ends_the_run_in_order_with_its_status(demo1, tmp_path):
    """Two Ctrl+C at once from the terminal (the tool's whole process
    group): each reaches the program once, through the tool."""
    d = str(tmp_path)
    (tmp_path / "long.in").write_text("tEnd 1e13\nend\n")
    p = subprocess.Popen([WRAPPER, "run", "--no-bar", demo1, "long", "long.in"], cwd=d,
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                         start_new_session=True)
    log = os.path.join(d, "long.log")
    wait_for(lambda: os.path.exists(log) and "file_header for long.3" in open(log).read(),
             "the third profiles file")
    os.killpg(p.pid, signal.SIGINT)
    os.killpg(p.pid, signal.SIGINT)
    out, err = p.communicate(timeout=60)
    assert p.returncode == 102, err
    assert "Traceback" not in err
    assert "termination code 102: (2) Interrupted by user (Ctrl+C)" in out
    run = outputs.load_run(os.path.join(d, "long"))
    assert run.stat.code == 102
    assert all(b.data.shape == run.profiles[0].data.shape for b in run.profiles)


@pytest.mark.parametrize("kind", ["geometric", "linear", "slowing"])
def test_time_left_brackets_the_true_time_left(kind):
    """Steps that grow by a steady factor (t = e^w), steps of one length
    (t = w) and steps that grow ever less (t = w^3): the true time left to
    tEnd lies between the two estimates from the last 5 s of progress."""
    t_of = {"geometric": np.exp, "linear": lambda w: w, "slowing": lambda w: w ** 3}[kind]
    w_end = 100.0
    t_end = float(t_of(w_end))
    rem = runmod.Remaining(window=5.0)
    for w in np.arange(1.0, 60.0, 0.1):
        rem.add(w, float(t_of(w)))
    lo, hi = rem.left(t_end)
    true = w_end - 59.9
    assert lo <= true * (1 + 1e-9) and true <= hi * (1 + 1e-9)
    if kind == "geometric":
        assert lo == pytest.approx(true, rel=1e-6)
    if kind == "linear":
        assert hi == pytest.approx(true, rel=1e-6)


@pytest.mark.parametrize("monitor", [-1, 0, 10])
def test_progress_follows_simulated_time_on_a_log_scale(demo1, tmp_path, monitor):
    """The progress lines of every verbosity (t only; t with the totals;
    a line per step) move the bar from 0 to 1 on a log scale."""
    d = str(tmp_path)
    _, err = run_by_hand(demo1, d, "out", SHORT + "monitor %d\n" % monitor)
    prog = runmod.Progress(os.path.join(d, "out"))
    fr = [prog.fraction() for line in err.splitlines(True) if prog.line(line)]
    assert len(fr) > 20 and fr[0] == 0.0 and fr[-1] == 1.0
    assert (np.diff(fr) >= 0).all()
    assert prog.postfix().startswith("t=1e+07/1e+07 sec")
    if monitor >= 0:
        assert prog.steps == outputs.load_run(os.path.join(d, "out")).stat.totals["steps"]
    # halfway in ln t between the first step (1e-3 s) and tEnd (1e7 s): 100 s
    assert prog.first == pytest.approx(1e-3, rel=1e-3)
    prog.t = np.exp(0.5 * (np.log(prog.first) + np.log(1e7)))
    assert prog.fraction() == pytest.approx(0.5)


def test_ctrl_c_reaches_the_program_which_ends_in_order(demo1, tmp_path):
    d = str(tmp_path)
    (tmp_path / "long.in").write_text("tEnd 1e13\nend\n")
    p = subprocess.Popen([WRAPPER, "run", "--no-bar", demo1, "long", "long.in"], cwd=d,
                         stdout=subprocess.PIPE, text=True)
    log = os.path.join(d, "long.log")
    wait_for(lambda: os.path.exists(log) and "file_header for long.4" in open(log).read(),
             "the fourth profiles file")
    p.send_signal(signal.SIGINT)
    out, _ = p.communicate(timeout=60)
    assert p.returncode == 102
    assert "termination code 102: (2) Interrupted by user (Ctrl+C)" in out
    run = outputs.load_run(os.path.join(d, "long"))
    assert run.stat.code == 102 and len(run.profiles) >= 4
    assert all(b.data.shape == run.profiles[0].data.shape for b in run.profiles)
    assert "exitTR invoked" in open(log).read()


@pytest.mark.parametrize("fmt, magic", [("png", b"\x89PNG"), ("svg", b"<?xml")])
def test_plot_files(ran, fmt, magic):
    d, _ = ran
    dorvantic("plot", "out", "--format", fmt, cwd=d)
    for name in ("out_profiles", "out_tdep"):
        with open(os.path.join(d, "%s.%s" % (name, fmt)), "rb") as f:
            data = f.read()
        assert data.startswith(magic) and len(data) > 10000
    if fmt == "svg":
        text = open(os.path.join(d, "out_tdep.svg")).read()
        # one time unit for the run's 1e7 s: days on both figures
        for label in ("icorr (microA/m^2)", "Int_icorr (C/m^2)", "time (days)"):
            assert label in text
        text = open(os.path.join(d, "out_profiles.svg")).read()
        for label in ("[Cu(II)_s] (mol/dm^3)", "x (m)", "t (days)"):
            assert label in text


def test_netcdf_equals_the_text_files(ran):
    import xarray as xr
    d, _ = ran
    dorvantic("export", "out", cwd=d)
    root = os.path.join(d, "out")
    with xr.open_dataset(root + ".nc") as ds:
        blocks = [plain_blocks(root + ".%d" % i)[0] for i in range(1, 6)]
        np.testing.assert_array_equal(ds["x"].values, blocks[0][:, 0])
        names = ["O_2", "Cu_I_s", "Cu_I_p", "Cu_II_s", "Cu_II_p", "Cu_II_surf"]
        for j, n in enumerate(names):
            np.testing.assert_array_equal(ds[n].values, np.stack([b[:, j + 1] for b in blocks]))
            assert ds[n].attrs["units"] == "mol/dm^3" and ds[n].dims == ("time", "x")
        assert ds["O_2"].attrs["long_name"] == "[O_2]"
        assert ds["time"].values[-1] == 1e7 and ds["time"].attrs["units"] == "s"
        tdep = plain_tdep(root + ".tdep")
        # the .tdep's years in s, as the profiles' times
        np.testing.assert_array_equal(ds["tdep_time"].values, tdep[:, 0] * 31556926.0)
        np.testing.assert_array_equal(ds["tdep_icorr"].values, tdep[:, 1])
        np.testing.assert_array_equal(ds["tdep_Int_icorr"].values, tdep[:, 3])
        assert ds["tdep_icorr"].attrs["units"] == "microA/m^2"
        assert ds.attrs["termination_code"] == 0
        assert ds.attrs["termination_message"] == "Completed successfully"
        assert ds.attrs["par_tEnd"] == 1e7 and ds.attrs["units_par_tEnd"] == "sec"
        assert ds.attrs["par_D0"] == 1.7e-9 and ds.attrs["par_frmt"] == "%.8g"
        assert ds.attrs["Conventions"].startswith("CF-")


def test_csv_export(ran):
    import csv
    d, _ = ran
    dorvantic("export", "out", "--to", "csv", cwd=d)
    root = os.path.join(d, "out")
    with open(root + "_profiles.csv") as f:
        rows = list(csv.reader(f))
    assert rows[0][:4] == ["output", "kind", "time (sec)", "x (m)"]
    assert rows[0][4] == "[O_2] (mol/dm^3)"
    assert len(rows) == 1 + 5 * 121
    last = plain_blocks(root + ".5")[0]
    np.testing.assert_array_equal(np.array(rows[-121:], dtype=object)[:, 3:].astype(float), last)
    with open(root + "_tdep.csv") as f:
        trows = list(csv.reader(f))
    np.testing.assert_array_equal(np.array([r[:4] for r in trows[1:]], float),
                                  plain_tdep(root + ".tdep"))
    assert trows[1][4] == "1" and trows[2][4] == "0"
