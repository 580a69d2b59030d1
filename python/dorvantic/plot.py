"""`dorvantic plot ROOT` and `dorvantic plot-study DIR`: figures of one
run (ROOT_profiles, ROOT_tdep) and of a parameter study (its results'
spread, results against parameters, the band of every .tdep quantity).
Called by __main__. Labels come from the files' own names and units.
"""

import csv
import os

import numpy as np

from . import outputs
from .export import minus_infinity


def _plt():
    import matplotlib
    matplotlib.use("Agg")
    matplotlib.rcParams["svg.fonttype"] = "none"   # SVG text stays text
    import matplotlib.pyplot as plt
    return plt


def _label(name, unit):
    return "%s (%s)" % (name, unit) if unit else name


def _scale(ax, axis, values):
    """Log axes where the values span decades; symlog when zeros or
    negative values are among them, so that zeros are shown, not dropped."""
    v = np.asarray(values, float)
    v = v[np.isfinite(v)]
    if v.size == 0:
        return
    pos = v[v > 0]
    if pos.size == 0 or np.log10(pos.max()) - np.log10(pos.min()) < 2:
        return
    # at most 16 decades below the largest value get the log scale; below
    # that the axis is linear down to zero
    floor = pos.max() * 1e-16
    setter = ax.set_xscale if axis == "x" else ax.set_yscale
    if (v <= 0).any() or pos.min() < floor:
        setter("symlog", linthresh=max(pos.min(), floor))
        if v.min() >= 0:    # no negative decades below a zero
            (ax.set_xlim if axis == "x" else ax.set_ylim)(0, pos.max() * 2)
    else:
        setter("log")


def _columns(n):
    cols = 3 if n > 4 else min(n, 2)
    return cols, (n + cols - 1) // cols


def _clean(a, column=None):
    a = minus_infinity(column, a)
    a[~np.isfinite(a)] = np.nan
    return a


def plot_profiles(run, path):
    plt = _plt()
    blocks = ([run.initial] if run.initial else []) + list(run.profiles)
    if not blocks:
        return None
    ref = blocks[0]
    n = len(ref.columns) - 1
    nc, nr = _columns(n)
    fig, axes = plt.subplots(nr, nc, figsize=(5 * nc, 3.6 * nr), squeeze=False, layout="constrained")
    cmap = plt.get_cmap("viridis")
    times = [b.time for b in blocks if b.kind == "transient"]
    tmin, tmax = (min(times), max(times)) if times else (0, 1)

    def lt(t):   # colour of an output time: its place on a log scale
        if tmax <= tmin:
            return 0.0
        if tmin > 0:
            return float(np.log(t / tmin) / np.log(tmax / tmin))
        return (t - tmin) / (tmax - tmin)

    for j in range(n):
        ax = axes[j // nc][j % nc]
        allv = []
        for b in blocks:
            x, y = b.data[:, 0], b.data[:, j + 1]
            if b.kind == "transient":
                ax.plot(x, y, color=cmap(lt(b.time)), lw=1)
            else:
                ax.plot(x, y, color="k", lw=1.5, ls="--" if b.kind == "initial" else "-",
                        label="initial" if b.kind == "initial" else "steady state")
            allv.append(y)
        allv = np.concatenate(allv)
        _scale(ax, "x", ref.data[:, 0])
        _scale(ax, "y", allv)
        ax.set_xlabel(_label(ref.columns[0], ref.units[0]))
        ax.set_ylabel(_label(ref.columns[j + 1], ref.units[j + 1]))
        ax.set_title(ref.columns[j + 1])
        if any(b.kind != "transient" for b in blocks):
            ax.legend(fontsize=7)
    for j in range(n, nr * nc):
        axes[j // nc][j % nc].axis("off")
    if len(times) > 0:
        import matplotlib.colors as mcolors
        norm = (mcolors.LogNorm(tmin, tmax) if tmin > 0 and tmax > tmin
                else mcolors.Normalize(tmin, tmax))
        sm = plt.cm.ScalarMappable(norm=norm, cmap=cmap)
        fig.colorbar(sm, ax=axes.ravel().tolist(), shrink=0.8,
                     label=_label("t", blocks[-1].time_unit))
    fig.suptitle("%s: profiles at %d output time(s)" % (run.name, len(times)))
    fig.savefig(path)
    plt.close(fig)
    return path


def plot_tdep(run, path):
    plt = _plt()
    t = run.tdep
    if t is None or t.data.size == 0:
        return None
    n = len(t.columns) - 1
    nc, nr = _columns(n)
    fig, axes = plt.subplots(nr, nc, figsize=(5 * nc, 3.6 * nr), squeeze=False, layout="constrained")
    x = t.data[:, 0]
    for j in range(n):
        ax = axes[j // nc][j % nc]
        y = _clean(t.data[:, j + 1], t.columns[j + 1])
        ax.plot(x, y, marker=".", ms=2, lw=1)
        _scale(ax, "x", np.r_[x, x[x > 0].min() * 1e-3] if (x > 0).any() else x)
        _scale(ax, "y", y)
        ax.set_xlabel(_label(t.columns[0], t.units[0]))
        ax.set_ylabel(_label(t.columns[j + 1], t.units[j + 1]))
        ax.set_title(t.columns[j + 1])
    for j in range(n, nr * nc):
        axes[j // nc][j % nc].axis("off")
    fig.suptitle("%s: time-dependent quantities" % run.name)
    fig.savefig(path)
    plt.close(fig)
    return path


def main(args):
    run = outputs.load_run(args.root)
    made = [p for p in (plot_profiles(run, "%s_profiles.%s" % (args.root, args.format)),
                        plot_tdep(run, "%s_tdep.%s" % (args.root, args.format))) if p]
    if not made:
        print("nothing to plot: %s wrote no profiles and no time-dependent quantities "
              "(termination code %s: %s)" % (args.root, run.stat.code, run.stat.message))
        return 0
    print("wrote %s" % " ".join(made))
    return 0


def read_table(path):
    """results.csv as a list of dicts (numbers as floats where they parse)."""
    with open(path, newline="") as f:
        rows = list(csv.DictReader(f))
    for r in rows:
        for k, v in r.items():
            if k != "message" and outputs.is_number(v or "x"):
                r[k] = float(v)
    return rows


def plot_study(study_dir, fmt="png"):
    from . import study
    plt = _plt()
    rows = read_table(os.path.join(study_dir, "results.csv"))
    meta = study.read_meta(study_dir)
    params, results = meta["parameters"], meta["results"]
    made = []
    ok = [r for r in rows if r.get("status") == 0]
    # spread of each result
    if results:
        nc, nr = _columns(len(results))
        fig, axes = plt.subplots(nr, nc, figsize=(5 * nc, 3.6 * nr), squeeze=False, layout="constrained")
        for j, name in enumerate(results):
            ax = axes[j // nc][j % nc]
            v = np.array([r[name] for r in ok if isinstance(r.get(name), float)])
            v = v[np.isfinite(v)]
            if v.size:
                pos = v[v > 0]
                if pos.size == v.size and v.max() / v.min() > 100:
                    ax.hist(v, bins=np.geomspace(v.min(), v.max(), 21))
                    ax.set_xscale("log")
                else:
                    ax.hist(v, bins=20)
            ax.set_xlabel(name)
            ax.set_ylabel("runs")
            ax.set_title("%s (%d runs)" % (name, v.size))
        for j in range(len(results), nr * nc):
            axes[j // nc][j % nc].axis("off")
        p = os.path.join(study_dir, "study_hist.%s" % fmt)
        fig.savefig(p)
        plt.close(fig)
        made.append(p)
    # each result against each parameter
    if results and params:
        fig, axes = plt.subplots(len(results), len(params),
                                 figsize=(4 * len(params), 3.2 * len(results)), squeeze=False, layout="constrained")
        for i, name in enumerate(results):
            for j, par in enumerate(params):
                ax = axes[i][j]
                xs = np.array([r[par] for r in ok], float)
                ys = np.array([r[name] if isinstance(r.get(name), float) else np.nan
                               for r in ok])
                ax.scatter(xs, ys, s=8)
                _scale(ax, "x", xs)
                _scale(ax, "y", ys)
                ax.set_xlabel(par)
                ax.set_ylabel(name)
        p = os.path.join(study_dir, "study_scatter.%s" % fmt)
        fig.savefig(p)
        plt.close(fig)
        made.append(p)
    # band of every .tdep quantity over all runs, on a common ln t grid
    tdeps = []
    for r in ok:
        f = os.path.join(study_dir, "runs", study.run_dir_name(int(r["run"])), "run.tdep")
        if os.path.exists(f):
            tdeps.append(outputs.read_tdep(f))
    if tdeps:
        ref = tdeps[0]
        tpos = [t.data[t.data[:, 0] > 0, 0] for t in tdeps]
        lo = max(tp.min() for tp in tpos if tp.size)
        hi = min(tp.max() for tp in tpos if tp.size)
        grid = np.geomspace(lo, hi, 200) if hi > lo else np.array([lo])
        n = len(ref.columns) - 1
        nc, nr = _columns(n)
        fig, axes = plt.subplots(nr, nc, figsize=(5 * nc, 3.6 * nr), squeeze=False, layout="constrained")
        for j in range(n):
            ax = axes[j // nc][j % nc]
            curves = []
            for t in tdeps:
                m = t.data[:, 0] > 0
                tt, yy = t.data[m, 0], _clean(t.data[m, j + 1], t.columns[j + 1])
                order = np.argsort(tt, kind="stable")
                curves.append(np.interp(np.log(grid), np.log(tt[order]), yy[order]))
            c = np.array(curves)
            q = np.nanpercentile(c, [0, 5, 50, 95, 100], axis=0)
            ax.fill_between(grid, q[0], q[4], alpha=0.2, label="min-max")
            ax.fill_between(grid, q[1], q[3], alpha=0.4, label="5-95 %")
            ax.plot(grid, q[2], lw=1.5, label="median")
            ax.set_xscale("log")
            _scale(ax, "y", c.ravel())
            ax.set_xlabel(_label(ref.columns[0], ref.units[0]))
            ax.set_ylabel(_label(ref.columns[j + 1], ref.units[j + 1]))
            ax.set_title("%s over %d runs" % (ref.columns[j + 1], len(tdeps)))
            ax.legend(fontsize=7)
        for j in range(n, nr * nc):
            axes[j // nc][j % nc].axis("off")
        p = os.path.join(study_dir, "study_band.%s" % fmt)
        fig.savefig(p)
        plt.close(fig)
        made.append(p)
    return made


def main_study(args):
    made = plot_study(args.study_dir, args.format)
    print("wrote %s" % " ".join(made))
    return 0
