"""`dorvantic plot ROOT`: the figures of one run. ROOT_profiles (every
unknown against x at every output time, coloured by time), ROOT_tdep
(every .tdep quantity against time) and ROOT_spacetime (time against x,
the colour the value). Called by __main__; the study's figures are in
plotstudy.py. Labels come from the files' own names and units.

All times of a run's figures are in one unit, chosen for the run's span
(years for the demonstration run) or given with --time-unit. x is linear
where the grid is uniform; on a graded grid it is logarithmic, the node
at x = 0 in a linear stretch up to the first node (--xscale to choose).
"""

import numpy as np

from . import axes, outputs
from .export import minus_infinity
from .timeunits import TIME_UNITS, display_unit

XSCALES = ("auto", "linear", "log")


def plt_module():
    import matplotlib
    matplotlib.use("Agg")
    matplotlib.rcParams["svg.fonttype"] = "none"   # SVG text stays text
    import matplotlib.pyplot as plt
    return plt


def label(name, unit):
    return "%s (%s)" % (name, unit) if unit else name


def suptitle(fig, text):
    """The figure's heading, wrapped to the figure's width."""
    import textwrap
    fig.suptitle(textwrap.fill(text, max(30, int(fig.get_figwidth() * 9))))


def panels(plt, n, width=5.0, height=3.6):
    """A figure of n panels in rows of up to three; unused ones hidden."""
    nc = 3 if n > 4 else min(n, 2)
    nr = (n + nc - 1) // nc
    fig, ax = plt.subplots(nr, nc, figsize=(width * nc, height * nr), squeeze=False,
                           layout="constrained")
    flat = ax.ravel()
    for a in flat[n:]:
        a.axis("off")
    return fig, flat[:n]


def is_uniform(x):
    d = np.diff(np.asarray(x, float))
    return d.size > 0 and (d > 0).all() and d.max() - d.min() <= 1e-6 * d.max()


def x_scale(x, chosen="auto"):
    """The x axis of a grid: linear for a uniform grid (or when chosen);
    else log, with a node at x = 0 in a linear stretch up to the first
    node (nothing else lies in that stretch)."""
    x = np.asarray(x, float)
    pos = x[x > 0]
    if chosen == "linear" or pos.size == 0 or (chosen == "auto" and is_uniform(x)):
        return ("linear",)
    if chosen == "auto" and np.log10(pos.max() / pos.min()) < axes.MIN_DECADES:
        return ("linear",)
    if (x <= 0).any():
        return ("symlog", float(pos.min()))
    return ("log", float(pos.min()), float(pos.max()))


def y_axis(ax, values, xs):
    """The y scale of the values (drawn against xs) and the marks at the
    floor of those a log axis cannot show; returns the scale."""
    v = np.asarray(values, float)
    scale = axes.choose(v)
    axes.apply(ax, "y", scale, v)
    axes.mark_hidden(ax, "y", xs, v, scale)
    return scale


def run_seconds(run):
    """The latest time of the run's profiles and .tdep lines, in s."""
    last = [0.0]
    for b in run.profiles:
        if b.kind == "transient" and b.time_unit in TIME_UNITS:
            last.append(b.time * TIME_UNITS[b.time_unit])
    t = run.tdep
    if t is not None and t.data.size and t.units[0] in TIME_UNITS:
        last.append(float(np.max(t.data[:, 0])) * TIME_UNITS[t.units[0]])
    return max(last)


def _times(blocks, sec):
    return np.array([b.time * TIME_UNITS.get(b.time_unit, np.nan) / sec for b in blocks])


def _time_colours(plt, times):
    import matplotlib.colors as mcolors
    pos = times[times > 0]
    if pos.size and pos.max() > pos.min():
        return mcolors.LogNorm(pos.min(), pos.max())
    return mcolors.Normalize(times.min() if times.size else 0, times.max() if times.size else 1)


def profiles_figure(run, unit, xscale="auto"):
    """Every unknown against x at every output time, coloured by time."""
    plt = plt_module()
    blocks = ([run.initial] if run.initial else []) + list(run.profiles)
    if not blocks:
        return None
    name, sec = unit
    ref = blocks[0]
    transient = [b for b in blocks if b.kind == "transient"]
    times = _times(transient, sec)
    norm = _time_colours(plt, times)
    cmap = plt.get_cmap("viridis")
    fig, flat = panels(plt, len(ref.columns) - 1)
    xsc = x_scale(ref.data[:, 0], xscale)
    for j, ax in enumerate(flat):
        for b, t in zip(transient, times):
            ax.plot(b.data[:, 0], b.data[:, j + 1], color=cmap(norm(t)), lw=0.9, zorder=2)
        for b in blocks:
            if b.kind == "initial":
                ax.plot(b.data[:, 0], b.data[:, j + 1], color="0.35", lw=1.4, ls="--",
                        zorder=3, label="initial profiles")
            elif b.kind == "steady":
                # on top of every transient line
                ax.plot(b.data[:, 0], b.data[:, j + 1], color="k", lw=2.0, zorder=6,
                        label="steady state")
        x = np.concatenate([b.data[:, 0] for b in blocks])
        y = np.concatenate([b.data[:, j + 1] for b in blocks])
        axes.apply(ax, "x", xsc)
        y_axis(ax, y, x)
        axes.grid(ax)
        ax.set_xlabel(label(ref.columns[0], ref.units[0]))
        ax.set_ylabel(label(ref.columns[j + 1], ref.units[j + 1]))
        ax.set_title(ref.columns[j + 1])
        if ax.get_legend_handles_labels()[0]:
            ax.legend(fontsize=7)
    if transient:
        sm = plt.cm.ScalarMappable(norm=norm, cmap=cmap)
        cb = fig.colorbar(sm, ax=list(flat), shrink=0.8, label=label("t", name))
        if hasattr(norm, "vmin") and norm.__class__.__name__ == "LogNorm":
            axes.log_ticks(cb.ax.yaxis, norm.vmin, norm.vmax)
    what = (["profiles at %d output time(s)" % len(transient)] if transient else []) + \
        [k for k, tag in (("the steady state", "steady"), ("the initial profiles", "initial"))
         if any(b.kind == tag for b in blocks)]
    suptitle(fig, "%s: %s" % (run.name, ", ".join(what)))
    return fig


def tdep_figure(run, unit):
    """Every .tdep quantity against time."""
    plt = plt_module()
    t = run.tdep
    if t is None or t.data.size == 0 or t.units[0] not in TIME_UNITS:
        return None
    name, sec = unit
    x = t.data[:, 0] * TIME_UNITS[t.units[0]] / sec
    fig, flat = panels(plt, len(t.columns) - 1)
    later = x > 0
    for j, ax in enumerate(flat):
        y = minus_infinity(t.columns[j + 1], t.units[j + 1], t.data[:, j + 1])
        ax.plot(x[later], y[later], marker=".", ms=2, lw=0.9)
        axes.apply(ax, "x", axes.choose(x[later]) if later.any() else ("linear",))
        scale = y_axis(ax, y, np.where(later, x, np.nan))
        start = y[~later]
        if start.size and ax.get_xscale() == "log":
            # the start values (t = 0) at the axis' left edge, where the y axis shows them
            shown = np.isfinite(start) & ((start > 0) if scale[0] == "log" else True)
            if shown.any():
                axes.mark_floor(ax, "x", start[shown], "start value, t = 0 (left edge)",
                                marker=">")
                if scale[0] == "linear":    # the axis holds the start values too
                    lo, hi = ax.get_ylim()
                    s_lo, s_hi = start[shown].min(), start[shown].max()
                    pad = 0.05 * (max(hi, s_hi) - min(lo, s_lo))
                    ax.set_ylim(min(lo, s_lo - pad), max(hi, s_hi + pad))
        axes.grid(ax)
        ax.set_xlabel(label("time", name))
        ax.set_ylabel(label(t.columns[j + 1], t.units[j + 1]))
        ax.set_title(t.columns[j + 1])
        if ax.get_legend_handles_labels()[0]:
            ax.legend(fontsize=7)
    suptitle(fig, "%s: time-dependent quantities" % run.name)
    return fig


def _edges(v, log):
    """Cell edges around the points v (geometric means on a log axis)."""
    v = np.asarray(v, float)
    if v.size == 1:
        return np.array([v[0] * 0.9, v[0] * 1.1]) if log else np.array([v[0] - 0.5, v[0] + 0.5])
    mid = np.sqrt(v[1:] * v[:-1]) if log else 0.5 * (v[1:] + v[:-1])
    return np.r_[v[0], mid, v[-1]]


def spacetime_figure(run, unit, xscale="auto"):
    """Time (up) against x, the colour the value: log colours where the
    values are positive and span decades, values <= 0 light blue, those
    below the scale's floor grey."""
    plt = plt_module()
    import matplotlib.colors as mcolors
    transient = [b for b in run.profiles if b.kind == "transient"]
    if len(transient) < 2:
        return None
    name, sec = unit
    ref = transient[0]
    times = _times(transient, sec)
    keep = times > 0
    times, transient = times[keep], [b for b, k in zip(transient, keep) if k]
    if len(transient) < 2:
        return None
    x = ref.data[:, 0]
    xsc = x_scale(x, xscale)
    fig, flat = panels(plt, len(ref.columns) - 1, height=3.8)
    xe, te = _edges(x, False), _edges(times, True)
    for j, ax in enumerate(flat):
        z = np.stack([b.data[:, j + 1] for b in transient])
        cmap = plt.get_cmap("magma").copy()
        cmap.set_under("0.8")          # below the colour scale's floor
        cmap.set_bad("#bcd9f5")        # = 0 (or <= 0): no place on a log scale
        scale = axes.choose(z)
        if scale[0] == "log":
            norm = mcolors.LogNorm(scale[1], scale[2])
        else:
            norm = mcolors.Normalize(z.min(), z.max() if z.max() > z.min() else z.min() + 1)
        mesh = ax.pcolormesh(xe, te, z, norm=norm, cmap=cmap, shading="flat")
        axes.apply(ax, "x", xsc)
        ax.set_yscale("log")
        axes.log_ticks(ax.yaxis, te[0], te[-1])
        ax.set_ylim(te[0], te[-1])
        ax.set_xlabel(label(ref.columns[0], ref.units[0]))
        ax.set_ylabel(label("t", name))
        ax.set_title(ref.columns[j + 1])
        below = isinstance(norm, mcolors.LogNorm) and bool(((z > 0) & (z < norm.vmin)).any())
        zero = isinstance(norm, mcolors.LogNorm) and bool((z <= 0).any())
        cb = fig.colorbar(mesh, ax=ax, extend="min" if below else "neither",
                          label=label(ref.columns[j + 1], ref.units[j + 1]))
        if isinstance(norm, mcolors.LogNorm):
            axes.log_ticks(cb.ax.yaxis, norm.vmin, norm.vmax)
        if below or zero:
            note = ["grey: 0 < value < %.0e" % norm.vmin] if below else []
            note += ["blue: <= 0"] if zero else []
            ax.text(0.99, 0.01, "; ".join(note), transform=ax.transAxes, ha="right",
                    va="bottom", fontsize=7, bbox=dict(fc="white", ec="none", alpha=0.8))
    suptitle(fig, "%s: space-time, %d output times" % (run.name, len(transient)))
    return fig


def save(fig, path):
    """Writes the figure (None: nothing to draw) and closes it; the path or None."""
    if fig is None:
        return None
    fig.savefig(path)
    plt_module().close(fig)
    return path


def run_figures(run, time_unit=None, xscale="auto"):
    """{name: figure} of the run (profiles, tdep, spacetime), those it has."""
    unit = display_unit(run_seconds(run), time_unit)
    figs = {"profiles": profiles_figure(run, unit, xscale), "tdep": tdep_figure(run, unit),
            "spacetime": spacetime_figure(run, unit, xscale)}
    return {k: f for k, f in figs.items() if f is not None}


def plot_run(root, fmt="png", time_unit=None, xscale="auto"):
    """Every figure of the run ROOT; returns the run and the files written."""
    run = outputs.load_run(root)
    figs = run_figures(run, time_unit, xscale)
    return run, [save(f, "%s_%s.%s" % (root, k, fmt)) for k, f in figs.items()]


def main(args):
    try:
        run, made = plot_run(args.root, args.format, args.time_unit, args.xscale)
    except ValueError as e:
        raise SystemExit("dorvantic plot: %s" % e)
    if not made:
        print("nothing to plot: %s wrote no profiles and no time-dependent quantities "
              "(termination code %s: %s)" % (args.root, run.stat.code, run.stat.message))
        return 0
    print("wrote %s" % " ".join(made))
    return 0
