"""The analysis's NetCDF file and plots, from the tables analyse.py made:
analysis.nc (CF: units on every variable, no fill value on coordinates,
Conventions, history, the provenance as attributes) and per result
indices_RESULT.png, exceedance_RESULT.png and convergence_RESULT.png.
"""

import datetime
import os

import numpy as np

INDEX_VARIABLES = [  # (variable, method, index, long name)
    ("sobol_first_order", "sobol", "first_order", "first-order Sobol index"),
    ("sobol_total", "sobol", "total", "total Sobol index"),
    ("chaos_first_order", "chaos", "first_order",
     "first-order Sobol index of the polynomial-chaos surrogate"),
    ("chaos_total", "chaos", "total", "total Sobol index of the polynomial-chaos surrogate"),
    ("spearman", "spearman", "rho", "Spearman rank correlation coefficient"),
    ("prcc", "prcc", "rho", "partial rank correlation coefficient"),
]


def _cf_unit(unit):
    return unit if unit else "1"


def write_nc(path, inp, tables, prov, notes):
    import xarray as xr
    s, q, c = tables["sensitivity"], tables["quantiles"], tables["convergence"]
    results, params = inp.results, inp.parameters
    ds = xr.Dataset(coords={
        "result": ("result", np.array(results, dtype=object), {"long_name": "result of the study"}),
        "parameter": ("parameter", np.array(params, dtype=object),
                      {"long_name": "varied input parameter"}),
        "probability": ("probability", np.array(sorted(set(q.probability)) or [], float),
                        {"long_name": "probability of not exceeding the quantile",
                         "units": "1"}),
    })
    conf = float(prov["confidence"])
    for var, method, index, long in INDEX_VARIABLES:
        part = s[(s.method == method) & (s.measure == index)]
        if part.empty:
            continue
        for suffix, col, extra in (("", "value", ""), ("_low", "ci_low", "lower bound of the "),
                                   ("_high", "ci_high", "upper bound of the ")):
            a = np.full((len(results), len(params)), np.nan)
            for row in part.itertuples():
                a[results.index(row.result), params.index(row.parameter)] = getattr(row, col)
            if suffix and np.all(np.isnan(a)):
                continue
            attrs = {"units": "1", "long_name": (extra + "%d %% interval of the " % round(100 * conf)
                                                 if suffix else "") + long}
            ds[var + suffix] = (("result", "parameter"), a, attrs)
    ch = s[s.method == "chaos"]
    if not ch.empty:
        q2 = np.full(len(results), np.nan)
        for row in ch.itertuples():
            q2[results.index(row.result)] = row.q2
        ds["chaos_q2"] = ("result", q2, {"units": "1", "long_name":
                                         "leave-one-out Q2 of the polynomial-chaos surrogate"})
    for r in results:
        unit = _cf_unit(inp.units.get(r))
        part = q[q.result == r].sort_values("probability")
        for suffix, col in (("", "value"), ("_low", "ci_low"), ("_high", "ci_high")):
            ds["quantile_%s%s" % (r, suffix)] = ("probability", part[col].to_numpy(float), {
                "units": unit, "long_name": "%s quantile of %s" % (
                    {"": "", "_low": "lower bound of the interval of the",
                     "_high": "upper bound of the interval of the"}[suffix], r)})
        cp = c[c.result == r]
        dim = "samples_%s" % r
        ns = sorted(set(cp.samples))
        ds.coords[dim] = (dim, np.array(ns, "i4"), {
            "units": "1", "long_name": "number of runs of %s the quantiles are estimated from" % r})
        for suffix, col in (("", "value"), ("_low", "ci_low"), ("_high", "ci_high")):
            a = np.full((len(ns), ds.sizes["probability"]), np.nan)
            for row in cp.itertuples():
                a[ns.index(row.samples), list(ds.probability.values).index(row.probability)] = \
                    getattr(row, col)
            ds["convergence_%s%s" % (r, suffix)] = ((dim, "probability"), a, {
                "units": unit, "long_name": "quantile of %s from the first runs%s" % (
                    r, {"": "", "_low": ": lower bound", "_high": ": upper bound"}[suffix]),
                "interval": "%s (%d)" % (cp.interval.iloc[0], cp.replicates.iloc[0])
                if len(cp) else ""})
    now = datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ")
    ds.attrs = {"Conventions": "CF-1.8",
                "title": "sensitivity and uncertainty analysis of %s" % os.path.basename(inp.out),
                "history": "%s dorvantic analyse %s" % (now, inp.out),
                "source": "dorvantic analyse",
                **{"dorvantic_" + k: v for k, v in prov.items()},
                "dorvantic_notes": "; ".join(notes)}
    enc = {name: {"_FillValue": None} for name in ds.coords}
    tmp = path + ".tmp"
    ds.to_netcdf(tmp, engine="netcdf4", encoding=enc)
    os.replace(tmp, path)


# ---------------------------------------------------------------- plots

def _plt():
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    return plt


def _label(r, unit):
    return "%s (%s)" % (r, unit) if unit and unit != "1" else r


def _heading(inp, r, n, left):
    return "%s: %d runs%s; %s of %s runs failed" % (
        r, n, " (%d failed left out)" % left if left else "", inp.provenance["failed_runs"],
        inp.provenance["runs"])


def _index_heading(inp, r, sr):
    """What the index chart rests on: base rows and runs used and left out."""
    parts = []
    sob, rank = sr[sr.method == "sobol"], sr[sr.method == "spearman"]
    if not sob.empty:
        n, left = int(sob.samples.iloc[0]), int(sob.left_out.iloc[0])
        parts.append("Sobol indices from %d of %d base rows%s" % (
            n, n + left, " (%d with a failed run left out)" % left if left else ""))
    if not rank.empty:
        parts.append("ranks from %d runs" % int(rank.samples.iloc[0]))
    failed = int(inp.provenance["failed_runs"])
    return "%s: %s; %d of %s runs failed" % (r, ", ".join(parts), failed,
                                             inp.provenance["runs"])


def _footer(fig, prov):
    """Provenance and the failed runs' reasons under the axes."""
    lines = ["design %s (%s v%s), seed %s, study digest %s; %s (sha256 %s), framework %s%s" % (
        prov["design"], prov["design_algorithm"], prov["design_version"], prov["seed"],
        prov["study_digest"][:12], os.path.basename(prov["executable"]),
        prov["executable_sha256"][:12], prov["framework_version"],
        ", " + prov["tolerances"] if prov["tolerances"] else "")]
    if prov["failure_reasons"]:
        text = "failed runs: " + prov["failure_reasons"]
        lines.append(text if len(text) <= 160 else text[:157] + "...")
    import textwrap
    width = int(fig.get_figwidth() * 22)      # characters of 6 pt across the figure
    text = "\n".join(textwrap.fill(line, width) for line in lines)
    fig.text(0.01, 0.005, text, fontsize=6, color="0.4", va="bottom")


def _log_ok(v):
    v = v[np.isfinite(v)]
    return v.size > 0 and np.all(v > 0) and v.max() / v.min() > 30


def plots(folder, inp, tables, prov):
    plt = _plt()
    s, q, c = tables["sensitivity"], tables["quantiles"], tables["convergence"]
    params = inp.parameters
    x = np.arange(len(params))
    for r in inp.results:
        unit = inp.units.get(r)
        sr = s[s.result == r]
        fig, (a1, a2) = plt.subplots(1, 2, figsize=(10, 4.2))
        bars = [(m, i, lab) for m, i, lab in (
            ("sobol", "first_order", "S1"), ("sobol", "total", "ST"),
            ("chaos", "first_order", "S1 chaos"), ("chaos", "total", "ST chaos"))
            if not sr[(sr.method == m) & (sr.measure == i)].empty]
        w = 0.8 / max(len(bars), 1)
        for k, (m, i, lab) in enumerate(bars):
            part = sr[(sr.method == m) & (sr.measure == i)].set_index("parameter").loc[params]
            err = None
            if part.ci_low.notna().any():
                err = np.vstack([part.value - part.ci_low, part.ci_high - part.value])
                err = np.clip(np.nan_to_num(err), 0, None)
            if m == "chaos":
                lab += " (Q2 %.3f)" % part.q2.iloc[0]
            pos = x + (k - (len(bars) - 1) / 2) * w
            a1.bar(pos, part.value, w, yerr=err, capsize=3,
                   label=lab, hatch="//" if m == "chaos" else None, alpha=0.85)
            for xp, v in zip(pos, part.value):
                if np.isfinite(v):
                    a1.text(xp, 0.01, "%.2f" % v, ha="center", va="bottom", fontsize=7,
                            rotation=90)
        a1.set_xticks(x, params)
        a1.set_ylabel("Sobol index")
        a1.set_ylim(min(0, a1.get_ylim()[0]), max(1.0, a1.get_ylim()[1]))
        a1.axhline(0, color="0.3", lw=0.8)
        a1.grid(axis="y", alpha=0.3)
        if bars:
            a1.legend(fontsize=8)
        else:
            a1.text(0.5, 0.5, "no Sobol indices:\nnot a sobol design,\nno surrogate",
                    ha="center", va="center", transform=a1.transAxes, color="0.4")
        a1.set_title("Sobol indices (%d %% intervals)" % round(100 * float(prov["confidence"])),
                     fontsize=10)
        for k, m in enumerate(("spearman", "prcc")):
            part = sr[sr.method == m].set_index("parameter").loc[params]
            if not part.value.notna().any():
                continue
            err = np.clip(np.nan_to_num(np.vstack([part.value - part.ci_low,
                                                   part.ci_high - part.value])), 0, None)
            a2.bar(x + (k - 0.5) * 0.4, part.value, 0.4, yerr=err, capsize=3,
                   label={"spearman": "Spearman rho", "prcc": "partial rank (PRCC)"}[m])
        a2.set_xticks(x, params)
        a2.set_ylim(-1.05, 1.05)
        a2.axhline(0, color="0.3", lw=0.8)
        a2.grid(axis="y", alpha=0.3)
        a2.set_ylabel("rank correlation")
        if a2.get_legend_handles_labels()[0]:
            a2.legend(fontsize=8)
        else:
            a2.text(0.5, 0.5, "too few runs with a value", ha="center", va="center",
                    transform=a2.transAxes, color="0.4")
        a2.set_title("rank correlation", fontsize=10)
        fig.suptitle(_index_heading(inp, _label(r, unit), sr), fontsize=10)
        _footer(fig, prov)
        fig.tight_layout(rect=(0, 0.07, 1, 1))
        fig.savefig(os.path.join(folder, "indices_%s.png" % r), dpi=100)
        plt.close(fig)
        _exceedance(plt, folder, inp, r, unit, q[q.result == r], prov)
        _convergence(plt, folder, inp, r, unit, c[c.result == r], prov)


def _exceedance(plt, folder, inp, r, unit, qr, prov):
    from .analyse import _independent
    y, use = inp.values(r)
    y = np.sort(y[use & _independent(inp)])
    fig, ax = plt.subplots(figsize=(6.4, 4.4))
    n = y.size
    if n:
        p = 1 - np.arange(1, n + 1) / n      # P(Y > y_(i)), the empirical exceedance
        ax.step(y, np.maximum(p, 0.5 / n), where="post", label="exceedance of the %d runs" % n)
        for row in qr.itertuples():
            lo = row.value - row.ci_low if np.isfinite(row.ci_low) else 0
            hi = row.ci_high - row.value if np.isfinite(row.ci_high) else 0
            ax.errorbar([row.value], [1 - row.probability], xerr=[[max(lo, 0)], [max(hi, 0)]],
                        fmt="o", capsize=3, color="C3")
        ax.plot([], [], "o", color="C3", label="quantiles 5, 50, 95 %% with %d %% intervals"
                % round(100 * float(prov["confidence"])))
        ax.set_yscale("log")
        ax.set_ylim(0.5 / n, 1.05)
        if _log_ok(y):
            ax.set_xscale("log")
        ax.legend(fontsize=8)
    ax.set_xlabel(_label(r, unit))
    ax.set_ylabel("probability of exceeding")
    ax.grid(True, which="both", alpha=0.3)
    ax.set_title(_heading(inp, _label(r, unit), n, int(qr.left_out.max()) if len(qr) else 0),
                 fontsize=9)
    _footer(fig, prov)
    fig.tight_layout(rect=(0, 0.07, 1, 1))
    fig.savefig(os.path.join(folder, "exceedance_%s.png" % r), dpi=100)
    plt.close(fig)


def _convergence(plt, folder, inp, r, unit, cr, prov):
    fig, ax = plt.subplots(figsize=(6.4, 4.4))
    for k, (p, part) in enumerate(cr.groupby("probability")):
        part = part.sort_values("samples")
        ax.plot(part.samples, part.value, "o-", color="C%d" % k, label="%g %% quantile" % (100 * p))
        ax.fill_between(part.samples, part.ci_low, part.ci_high, color="C%d" % k, alpha=0.2)
    if len(cr):
        ax.set_xscale("log")
        ns = sorted(set(cr.samples))
        ax.set_xticks(ns, [str(n) for n in ns])
        ax.minorticks_off()
        if _log_ok(np.concatenate([cr.value.to_numpy(), cr.ci_low.to_numpy(),
                                   cr.ci_high.to_numpy()])):
            ax.set_yscale("log")
        how = cr.interval.iloc[0]
        ax.legend(fontsize=7, title="bands: %d %% intervals,\n%s" % (
            round(100 * float(prov["confidence"])),
            "from %d independent scrambles" % cr.replicates.iloc[0] if how == "replicates"
            else "from order statistics"), title_fontsize=7, loc="best", framealpha=0.8)
    ax.set_xlabel("number of runs (the first in run order)")
    ax.set_ylabel(_label(r, unit))
    ax.grid(True, which="both", alpha=0.3)
    ax.set_title(_heading(inp, _label(r, unit), int(cr.samples.max()) if len(cr) else 0, 0),
                 fontsize=9)
    _footer(fig, prov)
    fig.tight_layout(rect=(0, 0.07, 1, 1))
    fig.savefig(os.path.join(folder, "convergence_%s.png" % r), dpi=100)
    plt.close(fig)
