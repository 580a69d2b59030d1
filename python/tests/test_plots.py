"""The figures of a run and of a study, checked on the drawn figures: no
tick label or panel overlaps another, few labelled decades with minor
ticks between, log axes where the values are positive with the values
they cannot show marked and counted, one time unit per run, linear x on
a uniform grid, the steady state on top; study figures with units,
failed runs counted, run values not drawn, Spearman's rho shown."""

import os

import numpy as np
import pytest

from conftest import BUILD, SHORT, dorvantic, plain_blocks, run_by_hand
from dorvantic import axes, outputs, plot, plotstudy
from dorvantic.timeunits import display_unit

YEAR = 31556926.0


@pytest.mark.parametrize("values, want", [
    ([1e-18, 1e-13, 2e5], ("log", 1e-18, 2e5)),
    ([0.0, 1e-18, 2e5], ("log", 1e-18, 2e5)),              # the zero is marked, not a floor
    ([5e-324, 1e-3], ("log", 1e-33, 1e-3)),                 # at most 30 decades below the top
    ([-1e-9, 0.0, 2e-8, 1e3], ("symlog", 1e-9)),            # both signs, mostly far below the top
    ([-10.0, -0.003, 2.0, 14.0], ("linear",)),              # crosses zero: linear
    ([-0.7, -0.3], ("linear",)),
    ([2.0, 50.0], ("linear",)),                             # under two decades
    ([0.0, 0.0], ("linear",)),
    ([-np.inf, 1.0, 1e4, np.nan], ("log", 1.0, 1e4)),
])
def test_axis_choice(values, want):
    got = axes.choose(values)
    assert got[0] == want[0] and np.allclose(got[1:], want[1:], rtol=1e-12)


def test_hidden_values_are_named_and_counted():
    v = np.array([0.0, 0.0, 1e-40, 1.0, 1e5, -np.inf, np.nan])
    got = [(int(m.sum()), text) for m, text in axes.hidden(v, axes.choose(v))]
    assert got == [(2, "= 0"), (1, "< 1e-25"), (1, "= -inf")]
    assert axes.hidden(v, ("linear",))[0][1] == "= -inf"


@pytest.mark.parametrize("seconds, chosen, want", [
    (1.6e16, None, "years"), (1e7, None, "days"), (7200, None, "h"), (1e3, None, "min"),
    (30, None, "s"), (1.6e16, "h", "h"), (1.6e16, "sec", "s")])
def test_time_unit_for_the_span(seconds, chosen, want):
    assert display_unit(seconds, chosen)[0] == want


@pytest.mark.parametrize("x, chosen, want", [
    (np.linspace(0, 1e-3, 41), "auto", ("linear",)),
    (np.r_[0, np.geomspace(6.5e-5, 25.5, 100)], "auto", ("symlog", 6.5e-5)),
    (np.geomspace(1e-3, 10, 50), "auto", ("log", 1e-3, 10)),
    (np.r_[0, np.geomspace(6.5e-5, 25.5, 100)], "linear", ("linear",)),
    (np.linspace(1e-3, 1.0, 50), "log", ("log", 1e-3, 1.0)),
])
def test_x_scale_of_a_grid(x, chosen, want):
    got = plot.x_scale(x, chosen)
    assert got[0] == want[0] and np.allclose(got[1:], want[1:])


def _boxes_apart(boxes, along):
    """Whether boxes (sorted along x or y) do not overlap."""
    key = (lambda b: b.x0) if along == "x" else (lambda b: b.y0)
    boxes = sorted(boxes, key=key)
    for a, b in zip(boxes, boxes[1:]):
        if (along == "x" and a.x1 > b.x0 + 0.5) or (along == "y" and a.y1 > b.y0 + 0.5):
            return False
    return True


def check_readable(fig):
    """No two tick labels of an axis overlap, at most a few labelled
    decades and minor ticks on log axes, the heading within the figure,
    no two panels' boxes overlap."""
    fig.canvas.draw()
    r = fig.canvas.get_renderer()
    for ax in fig.axes:
        if not ax.get_visible() or not ax.axison:
            continue
        for name, axis in (("x", ax.xaxis), ("y", ax.yaxis)):
            locs = axis.get_majorticklocs()
            lo, hi = sorted(axis.get_view_interval())
            ticks = axis.get_major_ticks(len(locs))
            # colour bars label their ticks on the other side: label2
            boxes = [lab.get_window_extent(r) for loc, t in zip(locs, ticks)
                     if lo - 1e-9 * abs(lo) <= loc <= hi + 1e-9 * abs(hi)
                     for lab in (t.label1, t.label2) if lab.get_visible() and lab.get_text()]
            assert _boxes_apart(boxes, name), (ax.get_title(), name)
            if axis.get_scale() == "log":
                assert len(boxes) <= axes.MAX_LABELS + 1, ax.get_title()
                assert len(axis.get_minorticklocs()) > 0
    if fig._suptitle is not None:
        box = fig._suptitle.get_window_extent(r)
        assert box.x0 >= 0 and box.x1 <= fig.bbox.width, "the heading is cut off"
    panels = [a.get_tightbbox(r) for a in fig.axes if a.get_visible() and a.axison]
    for i, a in enumerate(panels):
        for b in panels[i + 1:]:
            w = min(a.x1, b.x1) - max(a.x0, b.x0)
            h = min(a.y1, b.y1) - max(a.y0, b.y0)
            assert w <= 1 or h <= 1, "two panels overlap"


def legend_texts(ax):
    leg = ax.get_legend()
    return [t.get_text() for t in leg.get_texts()] if leg else []


@pytest.fixture(scope="module")
def runs(demo1, tmp_path_factory):
    d = str(tmp_path_factory.mktemp("plots"))
    run_by_hand(demo1, d, "short", SHORT)
    run_by_hand(demo1, d, "steady", "steady 2\ntEnd 1e9\ntOutInit 1e6\n")
    run_by_hand(demo1, d, "dry", SHORT + "Cmed1 0\nCmed2 0\n")
    return d


def test_run_figures_of_a_transient_run(runs):
    root = os.path.join(runs, "short")
    run = outputs.load_run(root)
    figs = plot.run_figures(run)
    assert set(figs) == {"profiles", "tdep", "spacetime"}
    for f in figs.values():
        check_readable(f)
    # one time unit for the run: days for 1e7 s, in the colour bar and on the time axis
    prof, tdep, st = figs["profiles"], figs["tdep"], figs["spacetime"]
    assert prof.axes[-1].get_ylabel() == "t (days)"
    assert {a.get_xlabel() for a in tdep.axes if a.axison} == {"time (days)"}
    # the start values (t = 0) at the left edge, inside each axis' range
    starts = [(a, l) for a in tdep.axes for l in a.get_lines() if l.get_label().startswith("start")]
    assert len(starts) == 2            # icorr and Ecorr; Int_icorr starts at 0 on a log axis
    for a, l in starts:
        lo, hi = a.get_ylim()
        assert all(lo <= y <= hi for y in l.get_ydata())
    # the graded grid: log x, the node at x = 0 in a linear stretch up to the first node
    x = run.profiles[0].data[:, 0]
    ax0 = prof.axes[0]
    assert ax0.get_xscale() == "symlog" and ax0.xaxis.get_transform().linthresh == x[1]
    # every unknown whose positive values span decades is on a log axis; its zeros are
    # marked and counted
    blocks = [plain_blocks(root + ".%d" % k)[0] for k in range(1, 6)]
    for j, ax in enumerate(prof.axes[:6]):
        y = np.concatenate([b[:, j + 1] for b in blocks])
        if axes.choose(y)[0] == "log":
            assert ax.get_yscale() == "log"
            zeros = int((y == 0).sum())
            assert ("%d value(s) = 0, at the floor" % zeros in legend_texts(ax)) == (zeros > 0)
    assert any("= 0, at the floor" in t for a in prof.axes for t in legend_texts(a))
    assert all(a.get_yscale() == "log" for a in st.axes if a.get_ylabel() == "t (days)")
    for f in figs.values():
        plot.plt_module().close(f)


def test_the_steady_state_is_drawn_on_top(runs):
    run = outputs.load_run(os.path.join(runs, "steady"))
    fig = plot.profiles_figure(run, display_unit(plot.run_seconds(run)))
    check_readable(fig)
    for ax in fig.axes[:6]:
        lines = ax.get_lines()
        steady = [l for l in lines if l.get_label() == "steady state"]
        assert len(steady) == 1
        assert steady[0].get_zorder() > max(l.get_zorder() for l in lines if l not in steady)
    plot.plt_module().close(fig)


def test_minus_infinity_is_marked_not_dropped(runs):
    run = outputs.load_run(os.path.join(runs, "dry"))
    fig = plot.tdep_figure(run, ("days", 86400.0))
    check_readable(fig)
    ecorr = [a for a in fig.axes if a.get_title() == "Ecorr"][0]
    n = len(run.tdep.data)               # every line, the start line too
    assert "%d value(s) = -inf, at the floor" % n in legend_texts(ecorr)
    # icorr is 0 throughout: an axis around that value
    icorr = [a for a in fig.axes if a.get_title() == "icorr"][0]
    assert icorr.get_ylim() == (-1.0, 1.0)
    plot.plt_module().close(fig)


def test_uniform_grid_gets_a_linear_x_axis(tmp_path):
    exe = os.path.join(BUILD, "reacdiff")
    run_by_hand(exe, str(tmp_path), "rd", "tEnd 1e3\n")
    run = outputs.load_run(str(tmp_path / "rd"))
    figs = plot.run_figures(run)
    for f in figs.values():
        check_readable(f)
    assert figs["profiles"].axes[0].get_xscale() == "linear"
    assert figs["profiles"].axes[-1].get_ylabel() == "t (min)"
    forced = plot.profiles_figure(run, ("s", 1.0), xscale="log")
    assert forced.axes[0].get_xscale() == "symlog"      # x = 0 is a node


def test_plot_command_with_a_time_unit(runs):
    p = dorvantic("plot", "short", "--time-unit", "h", "--format", "svg", cwd=runs)
    assert p.stderr == ""
    for name in ("profiles", "tdep", "spacetime"):
        with open(os.path.join(runs, "short_%s.svg" % name)) as f:
            text = f.read()
        assert ("t (h)" in text or "time (h)" in text) and "(days)" not in text
    p = dorvantic("plot", "short", "--time-unit", "fortnights", cwd=runs, check=False)
    assert p.returncode == 2 and "invalid choice" in p.stderr


@pytest.fixture(scope="module")
def study_figs(small_study):
    from dorvantic import open_study
    ds = open_study(small_study[0])
    figs = {"hist": plotstudy.hist(ds), "scatter": plotstudy.scatter(ds),
            "band": plotstudy.band(ds)}
    yield ds, figs
    for f in figs.values():
        plot.plt_module().close(f)


def test_study_figures_count_failed_runs_and_leave_out_run_values(study_figs):
    ds, figs = study_figs
    for name, f in figs.items():
        check_readable(f)
        assert "8 runs, 4 failed" in " ".join(f._suptitle.get_text().split()), name
    hist = [a for a in figs["hist"].axes if a.axison]
    assert [a.get_xlabel() for a in hist] == [
        "icorr_end (microA/m^2)", "ecorr_min (V)", "charge_end (C/m^2)"]
    band = [a for a in figs["band"].axes if a.axison]
    assert [a.get_ylabel() for a in band] == ["icorr (microA/m^2)", "Ecorr (V)",
                                              "Int_icorr (C/m^2)"]
    assert all(a.get_title().endswith("over 4 runs") for a in band)
    assert band[0].get_xlabel() == "time (days)"


def test_study_scatter_shows_rank_correlation_and_log_parameters(study_figs):
    import pandas as pd
    ds, figs = study_figs
    grid = [a for a in figs["scatter"].axes]
    params, results = ["Cmed2", "D0", "tEnd"], ["icorr_end", "ecorr_min", "charge_end"]
    assert len(grid) == len(params) * len(results)
    ok = ds.where(ds.status == 0, drop=True)
    for k, a in enumerate(grid):
        res, par = results[k // len(params)], params[k % len(params)]
        assert a.get_xlabel().startswith(par) and a.get_ylabel().startswith(res)
        # D0 is a logspace: a log axis; the lists stay linear
        assert a.get_xscale() == ("log" if par == "D0" else "linear")
        # Spearman's rho: Pearson's r of the (average) ranks
        rho = pd.Series(ok[par].values).rank().corr(pd.Series(ok[res].values).rank())
        text = [t.get_text() for t in a.texts if t.get_text().startswith("Spearman")][0]
        assert text == "Spearman rho = %s" % ("%.3f" % rho if np.isfinite(rho) else "n/a")
        # failed runs are marked at the floor, at their parameter values
        failed = [l for l in a.get_lines() if l.get_label() == "failed runs"]
        np.testing.assert_array_equal(failed[0].get_xdata(),
                                      ds[par].values[ds.status.values != 0])


def test_plot_study_command(small_study):
    p = dorvantic("plot-study", small_study[0])
    assert p.stderr == ""
    import matplotlib.image as mpimg
    for name in ("study_hist", "study_scatter", "study_band"):
        img = mpimg.imread(os.path.join(small_study[0], name + ".png"))
        assert img.shape[0] > 300 and img.shape[1] > 300 and img.std() > 0.01


def test_a_study_at_one_time_of_a_quantity_that_crosses_zero(tmp_path):
    """The Ishigami function as a model: one .tdep time, values of both
    signs. The band is bars at that time, the axes linear, the heading of
    a one-panel figure within it."""
    from conftest import HERE
    from dorvantic import open_study
    exe = os.path.join(HERE, "models", "ishigami")
    (tmp_path / "base.in").write_text("fail_above 2.5\nend\n")
    (tmp_path / "s.toml").write_text("""[study]
executable = "%s"
input = "base.in"
design = "lhs"
samples = 24
seed = 3
[parameters]
x1 = { uniform = [-3.141592653589793, 3.141592653589793] }
x2 = { uniform = [-3.141592653589793, 3.141592653589793] }
[results]
f = { column = 2, at = "end" }
""" % exe)
    out = str(tmp_path / "out")
    dorvantic("sweep", str(tmp_path / "s.toml"), "--out", out, "--no-bar")
    ds = open_study(out)
    failed = int((ds.status != 0).sum())
    assert failed > 0 and ds.sizes["time"] == 1
    band, scatter = plotstudy.band(ds), plotstudy.scatter(ds)
    for f in (band, scatter):
        check_readable(f)
        assert "24 runs, %d failed" % failed in " ".join(f._suptitle.get_text().split())
    ax = band.axes[0]
    assert ax.get_yscale() == "linear" and ax.get_ylabel() == "tdep_f"
    assert len(ax.collections) == 2 and ax.get_lines()[0].get_marker() == "o"
    assert all(a.get_yscale() == "linear" for a in scatter.axes)
    for f in (band, scatter):
        plot.plt_module().close(f)
