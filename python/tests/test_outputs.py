"""Readers of a run's output family against real runs of demo1: a
separate-files run, a sepProf 0 file, a steady state, the record of
initial profiles, a restart, and stale files of an earlier run."""

import os
import warnings

import numpy as np
import pytest

from conftest import SHORT, plain_blocks, plain_tdep, run_by_hand
from dorvantic import outputs

NODES = 75 + 45 + 1          # interv1 + interv2 + 1 of demo1's defaults
YEAR = 31556926.0


@pytest.fixture(scope="module")
def family(demo1, tmp_path_factory):
    """One folder with the runs the readers are checked on."""
    d = str(tmp_path_factory.mktemp("family"))
    run_by_hand(demo1, d, "sep", SHORT + "echoInit 1\n")
    run_by_hand(demo1, d, "one", SHORT + "sepProf 0\n")
    run_by_hand(demo1, d, "st", "steady 1\n")
    run_by_hand(demo1, d, "re", "init_from_file sep.3\ntEnd 3e7\ntOutInit 2e7\n")
    return d


def test_separate_files_run(family):
    root = os.path.join(family, "sep")
    run = outputs.load_run(root)
    st = run.stat
    assert (st.code, st.message, st.steady) == (0, "Completed successfully", 0)
    assert [os.path.basename(p) for p in outputs.run_files(root, st, run.par)] == \
        ["sep.%d" % i for i in range(1, 6)]
    assert len(run.profiles) == len(st.outputs) == 5
    for i, (b, o) in enumerate(zip(run.profiles, st.outputs)):
        plain = plain_blocks(root + ".%d" % (i + 1))
        assert len(plain) == 1
        np.testing.assert_array_equal(b.data, plain[0])
        assert b.data.shape == (NODES, 7) and b.kind == "transient"
        # the .stat table prints the time with 6 digits, the heading with 11
        assert b.time == pytest.approx(o["time"], rel=5e-6)
        assert b.time_unit == "sec"
    assert run.profiles[-1].time == 1e7
    assert run.profiles[0].columns == ["x", "[O_2]", "[Cu(I)_s]", "[Cu(I)_p]",
                                       "[Cu(II)_s]", "[Cu(II)_p]", "Cu(II)_surf"]
    assert run.profiles[0].units == ["m"] + ["mol/dm^3"] * 6
    assert st.totals["steps"] == sum(o["steps"] for o in st.outputs)
    assert st.cpu_time >= 0
    # .tdep: every line, the commented start values first
    t = run.tdep
    np.testing.assert_array_equal(t.data, plain_tdep(root + ".tdep"))
    assert t.commented[0] and not t.commented[1:].any()
    assert t.data[0, 0] == 0 and t.data[0, 3] == 0
    assert t.columns == ["time", "icorr", "Ecorr", "Int_icorr"]
    assert t.units == ["years", "microA/m^2", "V", "C/m^2"]
    assert t.data[-1, 0] == pytest.approx(1e7 / YEAR, rel=1e-7)
    # parameter record
    assert run.par["tEnd"] == 1e7 and run.par_units["tEnd"] == "sec"
    assert run.par["interv1"] == 75 and run.par["frmt"] == "%.8g"
    assert run.par["Tabs"] == 298.2 and run.par_units["Tabs"] == "K"
    assert run.par["init_from_file"] == ""
    # record of initial profiles, at tStart
    assert run.initial.kind == "initial" and run.initial.time == 0
    np.testing.assert_array_equal(run.initial.data, plain_blocks(root + ".0")[0])
    # .diag: the framework's eight columns
    assert run.diag.data.shape[1] == 8 and len(run.diag.data) > 2
    assert (np.diff(run.diag.data[:, 0]) >= 0).all()
    assert run.stale == []


def test_one_file_run_holds_every_block(family):
    root = os.path.join(family, "one")
    run = outputs.load_run(root)
    plain = plain_blocks(root)
    assert len(run.profiles) == len(plain) == len(run.stat.outputs) == 5
    for b, p, o in zip(run.profiles, plain, run.stat.outputs):
        np.testing.assert_array_equal(b.data, p)
        assert b.time == pytest.approx(o["time"], rel=5e-6)
    assert (np.diff([b.time for b in run.profiles]) > 0).all()


def test_steady_state_file(family):
    run = outputs.load_run(os.path.join(family, "st"))
    assert run.stat.steady == 1 and run.stat.code == 0
    assert run.stat.message == "Steady-state run completed successfully"
    (b,) = run.profiles
    assert b.kind == "steady" and np.isnan(b.time) and b.data.shape == (NODES, 7)
    assert any("Steady state: iCorr" in n for n in b.notes)
    assert run.tdep is None


def test_restart_continues_time_and_charge(family):
    run = outputs.load_run(os.path.join(family, "re"))
    old = outputs.load_run(os.path.join(family, "sep"))
    t0 = old.profiles[2].time
    assert run.stat.code == 0 and run.par["init_from_file"] == "sep.3"
    assert run.profiles[-1].time == 3e7 and run.profiles[0].time > t0
    # the first .tdep line is the restart time, with the earlier run's charge
    first = run.tdep.data[0]
    assert run.tdep.commented[0]
    assert first[0] == pytest.approx(t0 / YEAR, rel=1e-7)
    k = np.argmin(abs(old.tdep.data[:, 0] - first[0]))
    assert first[3] == old.tdep.data[k, 3]


def test_run_ended_by_a_signal_is_complete(demo1, tmp_path):
    """SIGINT once the second profiles file is opened: code 102, and every
    profiles file the .stat names holds all nodes."""
    import subprocess
    import signal
    d = str(tmp_path)
    with open(os.path.join(d, "s.in"), "w") as f:
        f.write("tEnd 1e12\nend\n")
    p = subprocess.Popen([demo1, "sig", "s.in"], cwd=d, stderr=subprocess.PIPE, text=True)
    for line in p.stderr:
        if "file_header for sig.3" in line:
            p.send_signal(signal.SIGINT)
            break
    p.stderr.read()
    assert p.wait() == 102
    run = outputs.load_run(os.path.join(d, "sig"))
    assert run.stat.code == 102 and run.stat.message.startswith("(2) Interrupted by user")
    assert len(run.profiles) == len(run.stat.outputs) >= 3
    assert all(b.data.shape == (NODES, 7) for b in run.profiles)


def test_stale_files_of_an_earlier_run_are_named_and_ignored(demo1, tmp_path):
    d = str(tmp_path)
    run_by_hand(demo1, d, "r", "tEnd 2e7\ntOutInit 1e6\n")
    n_long = len(outputs.load_run(os.path.join(d, "r")).profiles)
    run_by_hand(demo1, d, "r", SHORT)
    with warnings.catch_warnings(record=True) as w:
        warnings.simplefilter("always")
        run = outputs.load_run(os.path.join(d, "r"))
    assert len(run.profiles) == 5 < n_long
    stale = ["r.%d" % i for i in range(6, n_long + 1)]
    assert [os.path.basename(p) for p in run.stale] == stale
    assert len(w) == 1 and issubclass(w[0].category, outputs.StaleFilesWarning)
    assert "r.6" in str(w[0].message)


@pytest.mark.parametrize("line, names, units", [
    ("#  x (m)      [O_2]      Cu(II)_surf", ["x", "[O_2]", "Cu(II)_surf"], ["m", None, None]),
    ("#time (years)  icorr (microA/m^2)", ["time", "icorr"], ["years", "microA/m^2"]),
    ("# a b (1/s) c", ["a", "b", "c"], [None, "1/s", None]),
    ("# t (sec) J (mol/(m^2 sec))", ["t", "J"], ["sec", "mol/(m^2 sec)"]),
])
def test_heading_names_and_units(line, names, units):
    assert outputs.parse_heading(line) == (names, units)


@pytest.mark.parametrize("text, data, commented", [
    # the commented start line is data; a heading names the columns
    ("# t (s) a\n#0 0\n1 2\n3 4\n", [[0, 0], [1, 2], [3, 4]], [True, False, False]),
    # a line of another length is left out, as is text after the data
    ("# t (s) a\n1 2\n3 4 5\n6 7\nend of run\n", [[1, 2], [6, 7]], [False, False]),
    # "infinity" is no number of these files; inf and nan are
    ("# t (s) a\n2 inf\n1 infinity\n3 nan\n", [[2, np.inf], [3, np.nan]], [False, False]),
    ("# t (s) a\n", [], []),
    # blank lines, -inf; text among the data; a later commented line of numbers
    ("# t (s) a\n#0 5\n1 2\n\n3 -inf\n\n", [[0, 5], [1, 2], [3, -np.inf]], [True, False, False]),
    ("# t (s) a\n1 2\nsee the log\n6 7\n", [[1, 2], [6, 7]], [False, False]),
    ("# t (s) a\n1 2\n# 3 4\n", [[1, 2], [3, 4]], [False, True]),
])
def test_tdep_reader_edge_cases(tmp_path, text, data, commented):
    """Whichever way the data lines are read (at once when they are
    regular, else line by line), the table is the same."""
    p = tmp_path / "x.tdep"
    p.write_text(text)
    t = outputs.read_tdep(str(p))
    np.testing.assert_array_equal(t.data, np.array(data, float).reshape(len(data), -1)
                                  if data else np.zeros((0, 0)))
    assert t.commented.tolist() == commented
    assert t.comments == [text.splitlines()[0]]     # the heading; later text is no heading
    if data:
        assert t.columns == ["t", "a"] and t.units == ["s", None]


def test_profiles_reader_keeps_text_lines_among_the_data_as_comments(tmp_path):
    p = tmp_path / "x.1"
    p.write_text("# File: x.1\n# Parameter values are in file: x.par\n#\n# x (m) c\n"
                 "0 1\nnot a number line\n1 2\n# t = 2 sec\n0 3\n1 4\n")
    (first, second) = outputs.read_profiles(str(p))
    np.testing.assert_array_equal(first.data, [[0, 1], [1, 2]])
    assert "not a number line" in first.comments
    np.testing.assert_array_equal(second.data, [[0, 3], [1, 4]])
    assert (second.time, second.time_unit) == (2.0, "sec")
