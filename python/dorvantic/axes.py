"""Axis scales and ticks for the figures of plot.py, plotstudy.py and the
report: a true log axis where the values are positive (values <= 0 marked
at its floor, never folded into a linear part), a symmetric log axis only
where values of both signs span decades and most lie decades below the
largest (a quantity that merely crosses zero stays linear), labels on at most a few decades
with minor ticks between, and grid lines.
"""

import math

import numpy as np

MAX_LABELS = 6          # labelled decades on one axis at most
MIN_DECADES = 2         # a log axis when the positive values span this much
DEPTH = 30              # decades a log axis shows below its largest value


def _decades(pos):
    return math.log10(pos.max()) - math.log10(pos.min()) if pos.size else 0.0


def choose(values, forced=None):
    """The scale for these values: ("log", lo, hi), ("symlog", linthresh),
    or ("linear",). forced: "linear" or "log" (where there are positive
    values) instead of the choice."""
    v = np.asarray(values, float).ravel()
    v = v[np.isfinite(v)]
    pos = v[v > 0]
    if forced == "linear" or pos.size == 0:
        return ("linear",)
    neg = v[v < 0]
    top = float(pos.max())
    floor = max(float(pos.min()), top * 10.0 ** -DEPTH)
    if forced == "log":
        if neg.size:
            return ("symlog", float(np.abs(v[v != 0]).min()))
        return ("log", floor, top)
    if neg.size:
        mags = np.abs(v[v != 0])
        if _decades(mags) >= MIN_DECADES and np.median(np.abs(v)) < 1e-2 * mags.max():
            # both signs, most values decades below the largest: every
            # non-zero value on a log part
            return ("symlog", float(mags.min()))
        return ("linear",)
    if _decades(pos) >= MIN_DECADES:
        return ("log", floor, top)
    return ("linear",)


def _decade_locators(lo, hi):
    from matplotlib import ticker
    n = max(1.0, math.log10(hi) - math.log10(lo))
    step = next(s for s in (1, 2, 3, 5, 10, 20, 50, 100) if s * MAX_LABELS >= n)
    major = ticker.LogLocator(base=10.0 ** step, subs=(1.0,), numticks=1000)
    if step > 1:
        minor = ticker.LogLocator(base=10.0, subs=(1.0,), numticks=1000)
    else:
        minor = ticker.LogLocator(base=10.0, subs=np.arange(2, 10), numticks=1000)
    return major, minor


def short_number(v, pos=None):
    """1.2e-09 as 1.2e-9; 0.5 as 0.5."""
    text = "%.3g" % v
    if "e" in text:
        m, e = text.split("e")
        text = "%se%d" % (m, int(e))
    return text


def log_ticks(axis, lo, hi):
    """Labels on every few decades of a log axis (or colour bar), minor ticks between."""
    from matplotlib import ticker
    span = math.log10(hi / lo)
    if span < 0.6:
        # a fraction of a decade: a few round values, written short
        axis.set_major_locator(ticker.MaxNLocator(nbins=3, steps=[1, 2, 2.5, 5, 10]))
        axis.set_major_formatter(ticker.FuncFormatter(short_number))
        axis.set_minor_locator(ticker.LogLocator(base=10.0, subs=np.arange(2, 10),
                                                 numticks=1000))
        axis.set_minor_formatter(ticker.NullFormatter())
        return
    if span < 1.5:
        # a decade or so: labels at 1, 2 (3) and 5 of each
        subs = (1.0, 2.0, 3.0, 5.0) if span < 1 else (1.0, 2.0, 5.0)
        axis.set_major_locator(ticker.LogLocator(base=10.0, subs=subs, numticks=1000))
        axis.set_minor_locator(ticker.LogLocator(base=10.0, subs=np.arange(2, 10),
                                                 numticks=1000))
        axis.set_major_formatter(ticker.LogFormatterSciNotation(
            base=10.0, labelOnlyBase=False, minor_thresholds=(100, 100)))
        axis.set_minor_formatter(ticker.NullFormatter())
        return
    major, minor = _decade_locators(lo, hi)
    axis.set_major_locator(major)
    axis.set_minor_locator(minor)
    axis.set_major_formatter(ticker.LogFormatterSciNotation(base=10.0))
    axis.set_minor_formatter(ticker.NullFormatter())


def _axis(ax, which):
    return ax.xaxis if which == "x" else ax.yaxis


def apply(ax, which, scale, values=None):
    """Sets the axis' scale, limits (log: a little beyond the values; a
    constant one of the values given: around it) and ticks."""
    from matplotlib import ticker
    axis = _axis(ax, which)
    setscale = ax.set_xscale if which == "x" else ax.set_yscale
    setlim = ax.set_xlim if which == "x" else ax.set_ylim
    if scale[0] == "log":
        lo, hi = scale[1], scale[2]
        setscale("log")
        pad = 10 ** (0.04 * max(1.0, math.log10(hi / lo)))
        setlim(lo / pad, hi * pad)
        log_ticks(axis, lo / pad, hi * pad)
    elif scale[0] == "symlog":
        setscale("symlog", linthresh=scale[1], linscale=1.0)
        lim = (ax.get_xlim() if which == "x" else ax.get_ylim())
        big = max(abs(lim[0]), abs(lim[1]), scale[1] * 10)
        step = max(1, math.ceil((math.log10(big) - math.log10(scale[1])) / (MAX_LABELS - 2)))
        k0 = math.ceil(math.log10(scale[1]) / step) * step
        if 10.0 ** k0 <= scale[1] * 1.001:
            k0 += step          # no label right beside the 0
        ks = np.arange(k0, math.log10(big) + 1, step)
        ticks = [0.0] + [10.0 ** k for k in ks]
        if lim[0] < 0:
            ticks = [-t for t in ticks[:0:-1]] + ticks
        axis.set_major_locator(ticker.FixedLocator(ticks))
        axis.set_major_formatter(ticker.LogFormatterSciNotation(base=10.0, linthresh=scale[1]))
        axis.set_minor_locator(ticker.SymmetricalLogLocator(
            base=10.0, linthresh=scale[1], subs=[1.0]))
        axis.set_minor_formatter(ticker.NullFormatter())
    else:
        setscale("linear")
        axis.set_major_locator(ticker.MaxNLocator(nbins=6))
        axis.set_minor_locator(ticker.AutoMinorLocator())
        v = np.asarray(values if values is not None else [], float)
        v = v[np.isfinite(v)]
        if v.size and v.min() == v.max():
            half = abs(v[0]) * 0.1 or 1.0
            setlim(v[0] - half, v[0] + half)


def grid(ax):
    ax.grid(True, which="major", lw=0.6, alpha=0.45)
    ax.grid(True, which="minor", lw=0.3, alpha=0.2)


def mark_floor(ax, which, positions, label, marker=None):
    """Marks values that a log axis cannot show (<= 0, -inf) at its floor:
    positions along the other axis, drawn on the axes' edge."""
    positions = np.asarray(positions, float)
    if positions.size == 0:
        return None
    import matplotlib.transforms as mtransforms
    if which == "y":
        tr = mtransforms.blended_transform_factory(ax.transData, ax.transAxes)
        xy = (positions, np.zeros(positions.size))
        marker = marker or "v"
    else:
        tr = mtransforms.blended_transform_factory(ax.transAxes, ax.transData)
        xy = (np.zeros(positions.size), positions)
        marker = marker or "<"
    return ax.plot(*xy, ls="none", marker=marker, ms=5, mfc="none", mec="C3", mew=0.9,
                   transform=tr, clip_on=False, zorder=5, label=label)[0]


def hidden(values, scale):
    """[(mask, text)] of the values that the axis cannot show: on a log
    axis those <= 0 and those below its floor, on any axis -inf."""
    v = np.asarray(values, float)
    out = []
    with np.errstate(invalid="ignore"):
        if scale[0] == "log":
            out.append(((v <= 0) & np.isfinite(v), "= 0"))
            out.append(((v > 0) & (v < scale[1]), "< %.0e" % scale[1]))
        out.append((np.isneginf(v), "= -inf"))
    return [(m, t) for m, t in out if m.any()]


def mark_hidden(ax, which, positions, values, scale):
    """Marks at the floor of every value the axis cannot show, one legend
    entry for each kind with its count; returns the marks."""
    positions = np.asarray(positions, float)
    marks = []
    for (m, text), marker in zip(hidden(values, scale), ("v", "1", "s")):
        marks.append(mark_floor(ax, which, np.unique(positions[m & np.isfinite(positions)]),
                                "%d value(s) %s, at the floor" % (m.sum(), text), marker))
    return marks
