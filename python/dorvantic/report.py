"""`dorvantic report DIR`: one self-contained HTML page of a study,
DIR/report.html: its parameters and their distributions, its runs and
failed runs with their reasons, the results, the sensitivity table and
index charts, the quantiles over time, the exceedance curves and the
quantiles' convergence, each with units. Every figure is a PNG embedded
in the page; the page loads nothing else and needs nothing beyond a
browser. Called by __main__.

The study's figures come from plotstudy.py (drawn from open_study); the
sensitivity and quantile sections from DIR/analysis/ (dorvantic analyse),
which is run first when its tables are missing or older than the table.
A small script in the page checks, once it has loaded, that every figure
shows with a non-zero size and that no script error occurred, and writes
the result into the element #render-check (data-status "ok").
"""

import base64
import contextlib
import html
import io
import json
import os
import sys

import numpy as np

from . import plotstudy
from .dataset import open_study
from .export import utc_now
from .plot import plt_module

ANALYSIS = "analysis"
TABLES = ("sensitivity.csv", "quantiles.csv", "convergence.csv")
FAILED_LISTED = 12          # run numbers listed for one reason at most

STYLE = """
body { font-family: sans-serif; margin: 1.5em auto; max-width: 1100px; color: #222;
       line-height: 1.4; padding: 0 1em; }
h1 { font-size: 1.6em; } h2 { border-bottom: 1px solid #ccc; margin-top: 1.8em; }
table { border-collapse: collapse; margin: 0.6em 0 1em; font-size: 0.9em; }
th, td { border: 1px solid #ccc; padding: 0.25em 0.6em; text-align: left; vertical-align: top; }
th { background: #f0f3f7; } td.num { text-align: right; font-variant-numeric: tabular-nums; }
figure { margin: 1em 0; } figure img { max-width: 100%; height: auto; border: 1px solid #eee; }
figcaption { font-size: 0.85em; color: #555; }
.note { background: #fff6e0; border-left: 4px solid #e0a800; padding: 0.4em 0.8em; }
#render-check { font-size: 0.8em; color: #777; }
"""

# The page's own check, first in <head> so that it sees every later error.
CHECK = """
window.renderErrors = [];
window.addEventListener("error", function (e) { window.renderErrors.push(String(e.message)); });
window.addEventListener("load", function () {
  var imgs = Array.prototype.slice.call(document.images), shown = 0;
  imgs.forEach(function (img) {
    var r = img.getBoundingClientRect();
    if (img.complete && img.naturalWidth > 0 && r.width > 0 && r.height > 0) { shown += 1; }
  });
  var out = document.getElementById("render-check");
  out.setAttribute("data-figures", String(imgs.length));
  out.setAttribute("data-shown", String(shown));
  out.setAttribute("data-errors", String(window.renderErrors.length));
  out.setAttribute("data-status",
                   shown === imgs.length && window.renderErrors.length === 0 ? "ok" : "failed");
  out.textContent = "Page check: " + shown + " of " + imgs.length + " figures shown, " +
                    window.renderErrors.length + " script error(s).";
});
"""


def esc(v):
    return html.escape(str(v), quote=True)


def num(v, digits=4):
    """A number for a table cell: 4 significant digits; empty for NaN."""
    try:
        f = float(v)
    except (TypeError, ValueError):
        return esc(v)
    if not np.isfinite(f):
        return "" if np.isnan(f) else ("-inf" if f < 0 else "inf")
    return esc("%.*g" % (digits, f))


def table(head, rows, numeric=()):
    """An HTML table (head None: none); the columns in numeric are
    right-aligned numbers; the cells are HTML already."""
    out = ["<table>"]
    if head:
        out.append("<tr>%s</tr>" % "".join("<th>%s</th>" % esc(h) for h in head))
    for r in rows:
        out.append("<tr>%s</tr>" % "".join(
            '<td class="num">%s</td>' % c if i in numeric else "<td>%s</td>" % c
            for i, c in enumerate(r)))
    out.append("</table>")
    return "\n".join(out)


def png_figure(data, alt, caption):
    src = "data:image/png;base64," + base64.b64encode(data).decode("ascii")
    return ('<figure><img src="%s" alt="%s"><figcaption>%s</figcaption></figure>'
            % (src, esc(alt), esc(caption)))


def fig_png(fig):
    buf = io.BytesIO()
    fig.savefig(buf, format="png")
    plt_module().close(fig)
    return buf.getvalue()


def file_png(path):
    with open(path, "rb") as f:
        return f.read()


def entry_text(entry):
    """A [parameters] entry as the study file reads: 'loguniform [0.0001, 0.001]'."""
    if isinstance(entry, list):
        return "list %s" % json.dumps(entry)
    if isinstance(entry, dict) and len(entry) == 1:
        (kind, args), = entry.items()
        if isinstance(args, dict):
            return "%s (%s)" % (kind, ", ".join("%s = %s" % (k, v) for k, v in args.items()))
        return "%s %s" % (kind, json.dumps(args))
    return json.dumps(entry)


# ---------------------------------------------------------------- analysis

def analysis_tables(study_dir):
    """{name: DataFrame} of DIR/analysis/, its provenance and notes; runs
    the analysis first when its tables are missing or older than the
    table. A study the analysis cannot take gives the reason instead."""
    import pandas as pd
    folder = os.path.join(study_dir, ANALYSIS)
    paths = [os.path.join(folder, t) for t in TABLES]
    table_time = os.path.getmtime(os.path.join(study_dir, "results.csv"))
    if not all(os.path.exists(p) and os.path.getmtime(p) >= table_time for p in paths):
        from . import analyse
        from .__main__ import parser
        print("report: running the analysis (dorvantic analyse %s)" % study_dir, file=sys.stderr)
        try:
            with contextlib.redirect_stdout(sys.stderr):
                analyse.main(parser().parse_args(["analyse", study_dir]))
        except SystemExit as e:
            return None, {}, [str(e.code)]
    prov, notes = {}, []
    with open(paths[0]) as f:
        for line in f:
            if not line.startswith("#"):
                break
            key, _, value = line[1:].strip().partition(": ")
            if key == "note":
                notes.append(value)
            else:
                prov[key] = value
    tables = {t[:-4]: pd.read_csv(p, comment="#") for t, p in zip(TABLES, paths)}
    return tables, prov, notes


def _ci(value, low, high):
    if not np.isfinite(float(value)):
        return ""
    text = num(value, 3)
    if np.isfinite(float(low)) or np.isfinite(float(high)):
        text += " [%s, %s]" % (num(low, 3) or "?", num(high, 3) or "?")
    return text


def sensitivity_table(s, result, params):
    cols = [("sobol", "first_order", "Sobol S1"), ("sobol", "total", "Sobol ST"),
            ("chaos", "first_order", "chaos S1"), ("chaos", "total", "chaos ST"),
            ("spearman", "rho", "Spearman rho"), ("prcc", "rho", "PRCC")]
    part = s[s.result == result]
    have = [c for c in cols if ((part.method == c[0]) & (part.measure == c[1])).any()]
    rows = []
    for p in params:
        cells = [esc(p)]
        for method, measure, _ in have:
            r = part[(part.parameter == p) & (part.method == method) & (part.measure == measure)]
            cells.append(_ci(r.value.iloc[0], r.ci_low.iloc[0], r.ci_high.iloc[0])
                         if len(r) else "")
        rows.append(cells)
    text = table(["parameter"] + [c[2] for c in have], rows, numeric=range(1, len(have) + 1))
    q2 = part[part.method == "chaos"].q2.dropna()
    extra = []
    for method in dict.fromkeys(part.method):
        rows_m = part[part.method == method].dropna(subset=["samples"])
        if len(rows_m):
            extra.append("%s from %d %s (%d left out)" % (
                method, int(rows_m.samples.iloc[0]),
                "base rows" if method == "sobol" else "runs",
                int(np.nan_to_num(rows_m.left_out.iloc[0]))))
    if len(q2):
        extra.append("surrogate leave-one-out Q2 = %.4f" % float(q2.iloc[0]))
    return text + ("<p>%s.</p>" % esc("; ".join(extra)) if extra else "")


# ---------------------------------------------------------------- the page

def build(study_dir):
    """The page's HTML text."""
    study_dir = os.path.abspath(study_dir)
    ds = open_study(study_dir)
    meta_defs = {k: json.loads(v.attrs["varied_as"]) for k, v in ds.data_vars.items()
                 if "varied_as" in v.attrs}
    params = list(meta_defs)
    results = plotstudy.model_results(ds)
    ok = ds.status == 0
    n, n_ok = ds.sizes["run"], int(ok.sum())
    tables, prov, notes = analysis_tables(study_dir)
    title = "Study report: %s" % os.path.basename(study_dir)
    body = ["<h1>%s</h1>" % esc(title)]
    body.append("<p>%d runs, %d succeeded, %d failed. Made %s.</p>" % (
        n, n_ok, n - n_ok, esc(utc_now())))

    # the study and its provenance
    rows = [("study file", ds.attrs.get("study", "")), ("executable", ds.attrs.get("source", "")),
            ("design", ds.attrs.get("design", "")), ("samples", ds.attrs.get("samples", "")),
            ("seed", ds.attrs.get("seed", ""))]
    for k in ("executable_sha256", "framework_version", "study_digest", "design_algorithm",
              "design_version", "tolerances"):
        if k in prov:
            rows.append((k.replace("_", " "), prov[k]))
    body.append("<h2>The study</h2>")
    body.append(table(None, [("<b>%s</b>" % esc(a), esc(b)) for a, b in rows]))

    # parameters
    body.append("<h2>Parameters</h2>")
    rows = []
    for p in params:
        v = ds[p].values
        vf = v.astype(float) if v.dtype.kind in "fiu" else None
        rows.append((esc(p), esc(entry_text(meta_defs[p])), esc(ds[p].attrs.get("units", "")),
                     num(np.nanmin(vf)) if vf is not None else "",
                     num(np.nanmax(vf)) if vf is not None else ""))
    body.append(table(["parameter", "varied as", "unit", "lowest in the runs",
                       "highest in the runs"], rows, numeric=(3, 4)))

    # runs and failed runs
    body.append("<h2>Runs</h2>")
    body.append("<p>%d runs: %d succeeded (status 0), %d failed.</p>" % (n, n_ok, n - n_ok))
    if n - n_ok:
        groups = {}
        reason = ds["reason"].values if "reason" in ds else [""] * n
        for r, st, msg, why in zip(ds.run.values, ds.status.values, ds.message.values, reason):
            if st != 0:
                groups.setdefault((int(st), str(msg), str(why)), []).append(int(r))
        rows = []
        for (st, msg, why), runs in sorted(groups.items(), key=lambda g: -len(g[1])):
            listed = ", ".join(str(r) for r in runs[:FAILED_LISTED])
            if len(runs) > FAILED_LISTED:
                listed += ", ... (%d more)" % (len(runs) - FAILED_LISTED)
            rows.append((str(len(runs)), esc(listed), str(st), esc(msg),
                         esc(why).replace("\n", "<br>")))
        body.append(table(["failed runs", "run numbers", "status", "message", "reason"], rows,
                          numeric=(0, 2)))
        body.append("<p>The figures and statistics below use the %d runs that succeeded.</p>"
                    % n_ok)

    # results
    body.append("<h2>Results</h2>")
    rows = []
    for r in results:
        v = ds[r].where(ok, drop=True).values.astype(float)
        fin = v[~np.isnan(v)]
        rows.append((esc(r), esc(ds[r].attrs.get("units", "")),
                     esc(entry_text(json.loads(ds[r].attrs.get("definition", "{}")))),
                     str(fin.size), num(fin.min()) if fin.size else "",
                     num(np.median(fin)) if fin.size else "", num(fin.max()) if fin.size else ""))
    body.append(table(["result", "unit", "definition", "runs", "lowest", "median", "highest"],
                      rows, numeric=(3, 4, 5, 6)))
    for fig, alt, cap in ((plotstudy.hist(ds), "spread of the results",
                           "The spread of each result over the runs that succeeded."),
                          (plotstudy.scatter(ds), "results against parameters",
                           "Each result against each parameter, with Spearman's rank correlation.")):
        if fig is not None:
            body.append(png_figure(fig_png(fig), alt, cap))

    # sensitivity
    body.append("<h2>Sensitivity</h2>")
    folder = os.path.join(study_dir, ANALYSIS)
    if tables is None:
        body.append('<p class="note">No analysis: %s</p>' % esc(notes[0]))
    else:
        for note in notes:
            body.append('<p class="note">%s</p>' % esc(note))
        for r in results:
            unit = ds[r].attrs.get("units", "")
            body.append("<h3>%s (%s)</h3>" % (esc(r), esc(unit)))
            body.append(sensitivity_table(tables["sensitivity"], r, params))
            p = os.path.join(folder, "indices_%s.png" % r)
            if os.path.exists(p):
                body.append(png_figure(file_png(p), "sensitivity indices of %s" % r,
                                       "Sensitivity indices of %s with their intervals." % r))

    # quantiles over time
    body.append("<h2>Quantiles over time</h2>")
    fig = plotstudy.band(ds)
    if fig is not None:
        body.append(png_figure(fig_png(fig), "quantiles over time",
                               "Median, 5 to 95 %% and min to max of every time-dependent "
                               "quantity over the %d runs that succeeded." % n_ok))
    else:
        body.append("<p>No run wrote time-dependent quantities.</p>")

    # exceedance and convergence
    if tables is not None:
        q = tables["quantiles"]
        body.append("<h2>Exceedance and quantiles</h2>")
        rows = []
        for row in q.itertuples():
            rows.append((esc(row.result), esc(row.unit if isinstance(row.unit, str) else ""),
                         "%g %%" % (100 * row.probability), num(row.value),
                         num(row.ci_low), num(row.ci_high), str(int(row.samples))))
        body.append(table(["result", "unit", "probability", "quantile", "interval low",
                           "interval high", "runs"], rows, numeric=(3, 4, 5, 6)))
        for kind, text in (("exceedance", "Probability of exceeding each value of %s."),
                           ("convergence", "The quantiles of %s against the number of runs.")):
            if kind == "convergence":
                body.append("<h2>Convergence of the quantiles</h2>")
            for r in results:
                p = os.path.join(folder, "%s_%s.png" % (kind, r))
                if os.path.exists(p):
                    body.append(png_figure(file_png(p), "%s of %s" % (kind, r), text % r))

    body.append('<p id="render-check" data-status="pending">Page check: not run.</p>')
    return ("<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
            "<title>%s</title><script>%s</script><style>%s</style></head><body>\n%s\n"
            "</body></html>\n" % (esc(title), CHECK, STYLE, "\n".join(body)))


def write(study_dir, path=None):
    path = path or os.path.join(study_dir, "report.html")
    text = build(study_dir)
    tmp = path + ".tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        f.write(text)
    os.replace(tmp, path)
    return path


def main(args):
    if not os.path.exists(os.path.join(args.study_dir, "results.csv")):
        raise SystemExit("dorvantic report: %s holds no study table (results.csv)"
                         % args.study_dir)
    print("wrote %s" % write(args.study_dir, args.out))
    return 0
