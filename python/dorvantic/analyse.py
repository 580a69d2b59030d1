"""`dorvantic analyse DIR`: the sensitivity and uncertainty analysis of a
study's table. For every result: first-order and total Sobol indices with
bootstrap intervals (sobol design), Spearman and partial rank correlation,
Sobol indices from a polynomial-chaos surrogate (every parameter drawn from
a distribution), quantiles with distribution-free intervals and their
convergence with the sample count. Writes DIR/analysis/ (sensitivity.csv,
quantiles.csv, convergence.csv, analysis.nc, the plots). Called by
__main__; the report page reads its files.

Failed runs: a run counts for a result when its status is 0 and its value
is finite. A Sobol estimate needs complete base rows: a base row with a
failed run in any of its blocks is left out whole, and counted.
"""

import glob
import hashlib
import json
import os
import re
import sys
from types import SimpleNamespace

import numpy as np
from scipy import stats

from . import design as designmod
from . import outputs
from . import sensitivity as sens
from . import surrogate

PROBABILITIES = (0.05, 0.5, 0.95)
# run diagnostics, not results of the model: not analysed
NOT_RESULTS = ("code", "cpu_time")
FOLDER = "analysis"
TOLERANCES = ("TOL", "TOLC", "rtol", "atol", "scheme", "maxOrder")


class AnalysisError(SystemExit):
    def __init__(self, text):
        super().__init__("dorvantic: analyse: %s" % text)


# ---------------------------------------------------------------- input

class Input:
    """What the analysis reads: the study, its table, units, provenance."""

    def __init__(self, out):
        import pandas as pd
        from . import study as studymod
        self.out = os.path.abspath(out)
        try:
            with open(os.path.join(self.out, "study.json")) as f:
                self.meta = json.load(f)
        except (OSError, ValueError) as e:
            raise AnalysisError("%s holds no study (study.json: %s)" % (
                self.out, getattr(e, "strerror", None) or e))
        self.study = self._study(studymod)
        path = os.path.join(self.out, "results.csv")
        try:
            self.table = pd.read_csv(path)
        except OSError as e:
            raise AnalysisError("no table %s: %s" % (path, e.strerror))
        if self.table.empty:
            raise AnalysisError("the table %s has no runs" % path)
        self.parameters = list(self.study.parameters)
        self.results = [r for r, e in self.study.results.items()
                        if e.get("value") not in NOT_RESULTS]
        missing = [c for c in self.parameters + self.results + ["status"]
                   if c not in self.table.columns]
        if missing:
            raise AnalysisError("the table %s has no column %s" % (path, ", ".join(missing)))
        self.ok = self.table["status"].to_numpy() == 0
        # a parameter of texts (a listed option) has no ranks or distribution
        self.notes = []
        texts = [p for p in self.parameters
                 if pd.to_numeric(self.table[p], errors="coerce").isna().any()]
        if texts:
            self.notes.append("parameter%s %s: not numbers, left out of the analysis" % (
                "s" if len(texts) > 1 else "", ", ".join(texts)))
            self.parameters = [p for p in self.parameters if p not in texts]
        if not self.parameters:
            raise AnalysisError("no parameter of %s is a number" % self.out)
        self.units = self._units()
        self.provenance = self._provenance()

    def _study(self, studymod):
        """The study as the folder records it (its definitions in study.json,
        which a later edit of the study file does not change), or as its
        study file gives it for a folder that records none."""
        d = self.meta.get("definitions")
        if not d:
            return studymod.load_study(self.meta["study"], check_names=False)
        return SimpleNamespace(path=self.meta["study"], executable=self.meta["executable"],
                               design=d["design"], samples=d["samples"], seed=d["seed"],
                               replicates=d.get("replicates", 1), parameters=d["parameters"],
                               results=d["results"])

    def _first_run_file(self, ext):
        for p in sorted(glob.glob(os.path.join(self.out, "runs", "run-*", "run" + ext))):
            return p
        return None

    def _units(self):
        units = {}
        tdep = None
        for p in sorted(glob.glob(os.path.join(self.out, "runs", "run-*", "run.tdep"))):
            try:
                tdep = outputs.read_tdep(p)
                break
            except (OSError, ValueError, IndexError):
                continue
        for r in self.results:
            e = self.study.results[r]
            if "value" in e:
                units[r] = "1"
            elif tdep is not None:
                col = e["column"]
                try:
                    i = col - 1 if isinstance(col, int) else tdep.columns.index(col)
                    units[r] = tdep.units[i] if i < len(tdep.units) else None
                except ValueError:
                    units[r] = None
            else:
                units[r] = None
        return units

    def _provenance(self):
        exe = self.study.executable
        try:
            with open(exe, "rb") as f:
                exe_digest = hashlib.sha256(f.read()).hexdigest()
        except OSError:
            exe_digest = "unreadable"
        version, tolerances = "unknown", ""
        par = self._first_run_file(".par")
        if par:
            with open(par, errors="replace") as f:
                m = re.search(r"DORVANTIC V(\S+)", f.read())
            if m:
                version = m.group(1)
            try:
                values, _ = outputs.read_par(par)
                tolerances = " ".join("%s=%s" % (k, values[k]) for k in TOLERANCES
                                      if k in values)
            except (OSError, ValueError):
                pass
        algo = self.meta.get("design") or designmod.STREAMS
        failed = self.table[~self.ok]
        reasons = {}
        for _, row in failed.iterrows():
            text = _reason(row)
            reasons[text] = reasons.get(text, 0) + 1
        return {
            "study": self.study.path,
            "study_digest": self.meta.get("digest", "not recorded"),
            "executable": exe,
            "executable_sha256": exe_digest,
            "framework_version": version,
            "design": self.study.design,
            "design_algorithm": algo.get("algorithm", ""),
            "design_version": str(algo.get("version", "")),
            "seed": str(self.study.seed),
            "samples": str(self.study.samples),
            "tolerances": tolerances,
            "runs": str(len(self.table)),
            "failed_runs": str(int((~self.ok).sum())),
            "failure_reasons": "; ".join("%d x %s" % (n, t) for t, n in
                                         sorted(reasons.items(), key=lambda kv: -kv[1])),
        }

    def values(self, result):
        """The result's values and whether each run counts (status 0, finite)."""
        y = self.table[result].to_numpy(dtype=float)
        return y, self.ok & np.isfinite(y)

    def inputs(self):
        return self.table[self.parameters].to_numpy(dtype=float)


def _reason(row):
    for key in ("reason", "message"):
        v = row.get(key)
        if isinstance(v, str) and v.strip():
            return " ".join(v.split())
    return "exit status %s" % row.get("status")


# ---------------------------------------------------------------- analysis

def _independent(inp):
    """The rows of the independent sample: for a sobol design its A and B
    rows (the AB rows copy their columns), otherwise every row."""
    if inp.study.design == "sobol":
        return inp.table["block"].isin(["A", "B"]).to_numpy()
    return np.ones(len(inp.table), bool)


def _sobol_blocks(inp, y, use):
    """(fa, fb, fab, base rows used, base rows left out) of a sobol table."""
    t = inp.table
    names = ["A", "B"] + ["AB:%s" % p for p in inp.parameters]
    rows = sorted(set(t["base_row"].astype(int)))
    key = {(b, int(r)): i for i, (b, r) in enumerate(zip(t["block"], t["base_row"]))}
    full, left = [], 0
    for r in rows:
        idx = [key.get((b, r)) for b in names]
        if any(i is None or not use[i] for i in idx):
            left += 1
            continue
        full.append(idx)
    if not full:
        return None, None, None, 0, left
    full = np.array(full)
    f = y[full]
    return f[:, 0], f[:, 1], f[:, 2:], len(full), left


def analyse_result(inp: "Input", result: str, opts: "Options", rng: np.random.Generator) -> tuple:
    """The rows of the three tables for one result."""
    y, use = inp.values(result)
    x = inp.inputs()
    indep = _independent(inp)
    sample = indep & use
    unit = inp.units.get(result)
    sens_rows, notes = [], []

    def add(method, index, values, low=None, high=None, n=0, left=0, q2=np.nan):
        for k, p in enumerate(inp.parameters):
            sens_rows.append({
                "result": result, "parameter": p, "method": method, "measure": index,
                "value": float(values[k]),
                "ci_low": float(low[k]) if low is not None else np.nan,
                "ci_high": float(high[k]) if high is not None else np.nan,
                "samples": n, "left_out": left, "q2": q2})

    if inp.study.design == "sobol":
        fa, fb, fab, n, left = _sobol_blocks(inp, y, use)
        if n >= 2 and np.var(np.concatenate([fa, fb])) > 0:
            s1, st = sens.sobol_indices(fa, fb, fab)
            lo1, hi1, lot, hit = sens.sobol_bootstrap(fa, fb, fab, opts.bootstrap, rng,
                                                      opts.confidence)
            add("sobol", "first_order", s1, lo1, hi1, n, left)
            add("sobol", "total", st, lot, hit, n, left)
        else:
            notes.append("%s: no Sobol indices (%d complete base rows%s)" % (
                result, n, ", constant result" if n >= 2 else ""))
    n_s, left_s = int(sample.sum()), int((indep & ~use).sum())
    if n_s < 4:
        notes.append("%s: %d run%s with a value: too few for ranks and quantile intervals" % (
            result, n_s, "" if n_s == 1 else "s"))
    rc = sens.rank_correlations(x[sample], y[sample], opts.confidence)
    for name in ("spearman", "prcc"):
        v, lo, hi = rc[name]
        add(name, "rho", v, lo, hi, n_s, left_s)
    drawn = all(designmod.is_drawn(e) for e in inp.study.parameters.values())
    if opts.chaos and not drawn:
        notes.append("%s: no polynomial-chaos surrogate: it needs a distribution for every "
                     "parameter" % result)
    elif opts.chaos and n_s >= 10 and np.ptp(y[sample]) > 0:
        entries = [inp.study.parameters[p] for p in inp.parameters]
        pce = surrogate.chaos_indices(x[sample], y[sample], entries, opts.degree)
        add("chaos", "first_order", pce["first_order"], n=n_s, left=left_s, q2=pce["q2"])
        add("chaos", "total", pce["total"], n=n_s, left=left_s, q2=pce["q2"])
        if not pce["q2"] >= surrogate.Q2_WARNING:
            notes.append("%s: the surrogate's leave-one-out Q2 = %.3f is below %.1f: its "
                         "indices are not to be trusted" % (result, pce["q2"], surrogate.Q2_WARNING))
    quant = []
    ys = y[sample]
    for p in PROBABILITIES:
        est, lo, hi = sens.quantile(ys, p, opts.confidence)
        quant.append({"result": result, "unit": unit or "", "probability": p, "value": est,
                      "ci_low": lo, "ci_high": hi, "samples": n_s, "left_out": left_s})
    conv = _convergence(inp, result, unit, y, sample, opts)
    return sens_rows, quant, conv, notes


def _convergence(inp, result, unit, y, sample, opts):
    """The quantiles of the first runs in run order (a prefix is a smaller
    study): with independent scrambled replicates, the mean of the
    replicates' estimates with a Student-t interval from their spread;
    otherwise the order-statistics interval, as for independent runs."""
    reps = designmod.replicates(inp.study)
    rows = []

    def add(n, p, est, lo, hi, how, r):
        rows.append({"result": result, "unit": unit or "", "probability": p, "samples": n,
                     "value": est, "ci_low": lo, "ci_high": hi, "interval": how,
                     "replicates": r})

    if reps > 1 and "replicate" in inp.table.columns:
        rep = inp.table["replicate"].to_numpy(dtype=float)
        per = [np.nonzero(sample & (rep == r + 1))[0] for r in range(reps)]
        t = stats.t.ppf((1 + opts.confidence) / 2, reps - 1)
        for n in sens.sample_ladder(min(len(i) for i in per)):
            for p in PROBABILITIES:
                est = np.array([np.quantile(y[i[:n]], p) for i in per])
                half = t * est.std(ddof=1) / np.sqrt(reps)
                add(n * reps, p, est.mean(), est.mean() - half, est.mean() + half,
                    "replicates", reps)
        return rows
    order = np.nonzero(sample)[0]
    for n in sens.sample_ladder(len(order)):
        for p in PROBABILITIES:
            est, lo, hi = sens.quantile(y[order[:n]], p, opts.confidence)
            add(n, p, est, lo, hi, "order statistics", 1)
    return rows


class Options:
    def __init__(self, bootstrap=1000, confidence=0.95, degree=8, seed=0, chaos=True,
                 plots=True):
        self.bootstrap, self.confidence, self.degree = bootstrap, confidence, degree
        self.seed, self.chaos, self.plots = seed, chaos, plots


def analyse(out: str, opts: "Options" = None, stream=sys.stdout) -> str:
    """Analyses the study in the folder out; returns the folder of the files."""
    import pandas as pd
    opts = opts or Options()
    inp = Input(out)
    rng = np.random.default_rng(opts.seed)
    srows, qrows, crows, notes = [], [], [], list(inp.notes)
    for r in inp.results:
        s, q, c, n = analyse_result(inp, r, opts, rng)
        srows += s
        qrows += q
        crows += c
        notes += n
    prov = dict(inp.provenance, bootstrap=str(opts.bootstrap), confidence=str(opts.confidence),
                chaos_degree=str(opts.degree), analysis_seed=str(opts.seed))
    folder = os.path.join(inp.out, FOLDER)
    os.makedirs(folder, exist_ok=True)
    tables = {
        "sensitivity": pd.DataFrame(srows, columns=SENSITIVITY_COLUMNS),
        "quantiles": pd.DataFrame(qrows, columns=QUANTILE_COLUMNS),
        "convergence": pd.DataFrame(crows, columns=CONVERGENCE_COLUMNS),
    }
    for name, df in tables.items():
        _write_csv(os.path.join(folder, name + ".csv"), df, prov, notes)
    from . import analysis_files
    analysis_files.write_nc(os.path.join(folder, "analysis.nc"), inp, tables, prov, notes)
    if opts.plots:
        analysis_files.plots(folder, inp, tables, prov)
    _print(stream, inp, tables, prov, notes, folder)
    return folder


SENSITIVITY_COLUMNS = ["result", "parameter", "method", "measure", "value", "ci_low", "ci_high",
                       "samples", "left_out", "q2"]
QUANTILE_COLUMNS = ["result", "unit", "probability", "value", "ci_low", "ci_high", "samples",
                    "left_out"]
CONVERGENCE_COLUMNS = ["result", "unit", "probability", "samples", "value", "ci_low", "ci_high",
                       "interval", "replicates"]


def _write_csv(path, df, prov, notes):
    """The table after '# key: value' lines: provenance, failed runs, notes."""
    tmp = path + ".tmp"
    with open(tmp, "w", newline="") as f:
        for k, v in prov.items():
            f.write("# %s: %s\n" % (k, v))
        for n in notes:
            f.write("# note: %s\n" % n)
        df.to_csv(f, index=False, float_format="%.10g")
    os.replace(tmp, path)


def _print(stream, inp, tables, prov, notes, folder):
    p = stream.write
    p("study %s: %s runs, %s failed%s\n" % (prov["study"], prov["runs"], prov["failed_runs"],
                                          (" (%s)" % prov["failure_reasons"])
                                          if prov["failure_reasons"] else ""))
    p("design %s (%s, version %s), seed %s; study digest %s\n" % (
        prov["design"], prov["design_algorithm"], prov["design_version"], prov["seed"],
        prov["study_digest"][:16]))
    p("executable %s (sha256 %s), framework %s%s\n" % (
        prov["executable"], prov["executable_sha256"][:16], prov["framework_version"],
        ", tolerances " + prov["tolerances"] if prov["tolerances"] else ""))
    s = tables["sensitivity"]
    for r in inp.results:
        unit = inp.units.get(r)
        p("\n%s%s\n" % (r, " (%s)" % unit if unit else ""))
        p("  %-12s %-28s %-28s %-22s %-22s\n" % ("parameter", "S1 [%d%% CI]" % round(
            100 * float(prov["confidence"])), "ST [CI]", "spearman [CI]", "chaos S1 / ST"))
        for par in inp.parameters:
            row = s[(s.result == r) & (s.parameter == par)]

            def get(method, index):
                m = row[(row.method == method) & (row.measure == index)]
                return None if m.empty else m.iloc[0]

            def ci(x):
                return "-" if x is None else "%.3f [%.3f, %.3f]" % (x.value, x.ci_low, x.ci_high)
            c1, ct = get("chaos", "first_order"), get("chaos", "total")
            p("  %-12s %-28s %-28s %-22s %-22s\n" % (
                par, ci(get("sobol", "first_order")), ci(get("sobol", "total")),
                ci(get("spearman", "rho")),
                "-" if c1 is None else "%.3f / %.3f" % (c1.value, ct.value)))
        ch = s[(s.result == r) & (s.method == "chaos")]
        if not ch.empty:
            p("  surrogate: leave-one-out Q2 = %.4f (%d runs)\n" % (ch.q2.iloc[0],
                                                                   ch.samples.iloc[0]))
        drv = driver(s[s.result == r])
        if drv:
            p("  driver: %s (%s)\n" % drv)
        q = tables["quantiles"]
        q = q[q.result == r]
        p("  quantiles: %s\n" % ", ".join("%g%%: %.4g [%.4g, %.4g]" % (
            100 * a.probability, a.value, a.ci_low, a.ci_high) for a in q.itertuples()))
    for n in notes:
        p("warning: %s\n" % n)
    p("files in %s\n" % folder)


def driver(rows):
    """(parameter, why) that drives a result most: the largest total Sobol
    index of the design, else of a surrogate with Q2 >= 0.9, else the
    largest |Spearman rho|; None when no measure is finite or the largest
    one's interval holds 0."""
    for method, measure, label in (("sobol", "total", "total Sobol index"),
                                   ("chaos", "total", "surrogate's total Sobol index"),
                                   ("spearman", "rho", "|Spearman rho|")):
        m = rows[(rows.method == method) & (rows.measure == measure)]
        if method == "chaos":
            m = m[m.q2 >= surrogate.Q2_WARNING]
        m = m[np.isfinite(m.value)]
        if not m.empty:
            best = m.loc[m.value.abs().idxmax()]
            if best.ci_low <= 0 <= best.ci_high:
                return None         # not told apart from no influence at all
            return best.parameter, "%s %.3f" % (label, best.value)
    return None


def main(args) -> int:
    opts = Options(bootstrap=args.bootstrap, confidence=args.confidence, degree=args.degree,
                   seed=args.seed, chaos=not args.no_chaos, plots=not args.no_plots)
    if opts.bootstrap < 10:
        raise AnalysisError("--bootstrap must be 10 or more")
    if opts.degree < 1:
        raise AnalysisError("--degree must be 1 or more")
    if not 0 < opts.confidence < 1:
        raise AnalysisError("--confidence must lie between 0 and 1")
    analyse(args.study_dir, opts)
    return 0
