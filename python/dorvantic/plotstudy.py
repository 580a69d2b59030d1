"""`dorvantic plot-study DIR`: the figures of a parameter study, from its
Dataset (dorvantic.open_study). study_hist (the spread of each result),
study_scatter (each result against each parameter, with Spearman's rank
correlation) and study_band (the quantiles of every .tdep quantity over
time). Called by __main__; the report page draws the same figures.

Results that are run values (code, cpu_time, steps, iterations) and the
status are no results of the model and are not drawn. Failed runs are
counted in every title; their parameter values are marked on the
scatter plots' floor.
"""

import json
import os

import numpy as np

from . import axes
from .dataset import open_study
from .plot import label, panels, plt_module, save, suptitle
from .timeunits import display_unit

LOG_KINDS = ("loguniform", "lognormal", "logspace")


def entries(ds, attr):
    """{variable: its study file entry} for the variables that carry one."""
    return {k: json.loads(v.attrs[attr]) for k, v in ds.data_vars.items() if attr in v.attrs}


def model_results(ds):
    """The results to draw: the .tdep results, not the run values."""
    return [k for k, e in entries(ds, "definition").items() if "value" not in e]


def parameters(ds):
    return list(entries(ds, "varied_as"))


def log_distributed(entry):
    return isinstance(entry, dict) and next(iter(entry), None) in LOG_KINDS


def failed_text(ds):
    ok = int((ds.status == 0).sum())
    return "%d runs, %d failed" % (ds.sizes["run"], ds.sizes["run"] - ok)


def _unit(v):
    u = v.attrs.get("units", "")
    return "" if u == "1" else u


def spearman(x, y):
    """Spearman's rank correlation of the finite pairs (nan when fewer than 3)."""
    from scipy import stats
    x, y = np.asarray(x, float), np.asarray(y, float)
    ok = np.isfinite(x) & np.isfinite(y)
    if ok.sum() < 3 or np.ptp(x[ok]) == 0 or np.ptp(y[ok]) == 0:
        return np.nan
    return float(stats.spearmanr(x[ok], y[ok]).statistic)


def hist(ds):
    """The spread of each result over the runs that succeeded."""
    plt = plt_module()
    names = model_results(ds)
    if not names:
        return None
    ok = ds.status == 0
    fig, flat = panels(plt, len(names))
    for ax, name in zip(flat, names):
        v = ds[name].where(ok, drop=True).values.astype(float)
        v = v[~np.isnan(v)]
        fin = v[np.isfinite(v)]
        scale = axes.choose(fin)
        if scale[0] == "log":
            shown = fin[fin >= scale[1]]
            ax.hist(shown, bins=np.geomspace(shown.min(), shown.max(), 21), color="C0",
                    ec="white")
        elif fin.size:
            ax.hist(fin, bins=20, color="C0", ec="white")
        axes.apply(ax, "x", scale, fin)
        axes.grid(ax)
        note = "".join(", %d %s not drawn" % (m.sum(), text) for m, text in axes.hidden(v, scale))
        ax.set_xlabel(label(name, _unit(ds[name])))
        ax.set_ylabel("runs")
        ax.set_title("%s: %d runs%s" % (name, v.size, note), fontsize=10)
    suptitle(fig, "%s: spread of the results (%s; failed runs not drawn)"
                 % (ds.attrs.get("title", ""), failed_text(ds)))
    return fig


def scatter(ds):
    """Each result against each parameter, with Spearman's rho."""
    plt = plt_module()
    names, params = model_results(ds), parameters(ds)
    if not names or not params:
        return None
    varied = entries(ds, "varied_as")
    ok = (ds.status == 0).values
    fig, ax = plt.subplots(len(names), len(params), squeeze=False, layout="constrained",
                           figsize=(4.2 * len(params), 3.2 * len(names)))
    for i, name in enumerate(names):
        for j, par in enumerate(params):
            a = ax[i][j]
            x = ds[par].values.astype(float)
            y = ds[name].values.astype(float)
            a.scatter(x[ok], y[ok], s=9, alpha=0.8)
            pos = x[ok & (x > 0)]
            if log_distributed(varied[par]) and pos.size:
                xs = ("log", float(pos.min()), float(pos.max()))
            else:
                xs = ("linear",)
            axes.apply(a, "x", xs)
            yv = y[ok]
            ysc = axes.choose(yv)
            axes.apply(a, "y", ysc, yv)
            marks = axes.mark_hidden(a, "y", x[ok], yv, ysc)
            if (~ok).any():
                marks.append(axes.mark_floor(a, "y", x[~ok], "failed runs", marker="x"))
            if marks:
                a.legend(handles=marks, fontsize=7, loc="lower right")
            axes.grid(a)
            rho = spearman(x[ok], y[ok])
            a.text(0.03, 0.95, "Spearman rho = %s" % ("%.3f" % rho if np.isfinite(rho) else "n/a"),
                   transform=a.transAxes, va="top", fontsize=8,
                   bbox=dict(fc="white", ec="0.7", alpha=0.85))
            a.set_xlabel(label(par, _unit(ds[par])))
            a.set_ylabel(label(name, _unit(ds[name])))
    suptitle(fig, "%s: results against parameters (%s)" % (ds.attrs.get("title", ""),
                                                          failed_text(ds)))
    return fig


def quantities(ds):
    """The .tdep quantities on the common time axis."""
    return [k for k, v in ds.data_vars.items() if v.dims == ("run", "time")]


def band(ds, time_unit=None):
    """The quantiles of every .tdep quantity over the runs, against time."""
    plt = plt_module()
    names = quantities(ds)
    if not names:
        return None
    ok = ds.where(ds.status == 0, drop=True)
    if ok.sizes["run"] == 0:
        return None
    unit, sec = display_unit(float(ds.span_end.max()), time_unit)
    t = ds.time.values / sec
    fig, flat = panels(plt, len(names))
    for ax, name in zip(flat, names):
        v = ok[name]
        q = v.quantile([0.0, 0.05, 0.5, 0.95, 1.0], dim="run").values
        n = int(v.notnull().any("time").sum())
        if t.size > 2:
            ax.fill_between(t, q[0], q[4], color="C0", alpha=0.18, lw=0, label="min to max")
            ax.fill_between(t, q[1], q[3], color="C0", alpha=0.4, lw=0, label="5 to 95 %")
            ax.plot(t, q[2], color="C0", lw=1.5, label="median")
        else:   # a time or two: bars at them
            ax.vlines(t, q[0], q[4], color="C0", alpha=0.3, lw=10, label="min to max")
            ax.vlines(t, q[1], q[3], color="C0", alpha=0.6, lw=10, label="5 to 95 %")
            ax.plot(t, q[2], "o", color="C0", label="median")
        axes.apply(ax, "x", axes.choose(t))
        vals = v.values[np.isfinite(v.values)]
        scale = axes.choose(vals)
        axes.apply(ax, "y", scale, vals)
        if scale[0] == "log":
            low = q[1] <= 0
            if low.any():
                axes.mark_floor(ax, "y", t[low], "5 % quantile <= 0")
        elif np.isneginf(q[1]).any():
            axes.mark_floor(ax, "y", t[np.isneginf(q[1])], "5 % quantile = -inf")
        axes.grid(ax)
        ax.set_xlabel(label("time", unit))
        ax.set_ylabel(label(name, _unit(ds[name])))
        ax.set_title("%s over %d runs" % (name, n), fontsize=10)
        ax.legend(fontsize=7)
    suptitle(fig, "%s: quantiles over the runs (%s; failed runs not drawn)"
                 % (ds.attrs.get("title", ""), failed_text(ds)))
    return fig


def plot_study(study_dir, fmt="png", time_unit=None, ds=None):
    """The study's figures in its folder; returns the files written."""
    ds = ds if ds is not None else open_study(study_dir)
    figs = {"hist": hist(ds), "scatter": scatter(ds), "band": band(ds, time_unit)}
    made = [save(f, os.path.join(study_dir, "study_%s.%s" % (k, fmt))) for k, f in figs.items()]
    return [p for p in made if p]


def main(args):
    try:
        made = plot_study(args.study_dir, args.format, args.time_unit)
    except ValueError as e:
        raise SystemExit("dorvantic plot-study: %s" % e)
    print("wrote %s" % " ".join(made))
    return 0
