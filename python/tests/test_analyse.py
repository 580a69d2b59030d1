"""`dorvantic analyse`: Sobol indices, the polynomial-chaos surrogate,
rank correlation and quantiles against the Ishigami function's exact
values (its model script run by the sweep like any executable), the
failed-runs policy, the files' form, and the demo study's driver."""

import csv
import json
import math
import os

import numpy as np
import pytest
from scipy import stats

from conftest import HERE, dorvantic
from dorvantic import design as designmod
from dorvantic import sensitivity as sens
from dorvantic import study as studymod

ISHIGAMI = os.path.join(HERE, "models", "ishigami")
# exact indices of sin x1 + 7 sin^2 x2 + 0.1 x3^4 sin x1, x_i uniform on [-pi, pi]
_V1 = 0.5 * (1 + 0.1 * math.pi ** 4 / 5) ** 2
_V2 = 7 ** 2 / 8
_V13 = 0.1 ** 2 * math.pi ** 8 * (1 / 18 - 1 / 50)
_V = _V1 + _V2 + _V13
EXACT_S1 = [_V1 / _V, _V2 / _V, 0.0]
EXACT_ST = [(_V1 + _V13) / _V, _V2 / _V, _V13 / _V]

ISHIGAMI_STUDY = """[study]
executable = "{exe}"
input = "base.in"
design = "{design}"
samples = {samples}
seed = {seed}
[parameters]
x1 = {{ uniform = {{ lower = -3.141592653589793, upper = 3.141592653589793 }} }}
x2 = {{ uniform = [-3.141592653589793, 3.141592653589793] }}
x3 = {{ uniform = [-3.141592653589793, 3.141592653589793] }}
[results]
f = {{ column = 2, at = "end" }}
"""


def ishigami(x):
    return np.sin(x[:, 0]) + 7 * np.sin(x[:, 1]) ** 2 + 0.1 * x[:, 2] ** 4 * np.sin(x[:, 0])


def write_ishigami(folder, design, samples, seed=1, base=""):
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "base.in"), "w") as f:
        f.write(base + "end\n")
    path = os.path.join(folder, "ishigami.toml")
    with open(path, "w") as f:
        f.write(ISHIGAMI_STUDY.format(exe=ISHIGAMI, design=design, samples=samples, seed=seed))
    return path


def read_table(path):
    """(the '# key: value' lines, the rows) of an analysis CSV."""
    head, body = {}, []
    with open(path) as f:
        for line in f:
            if line.startswith("# "):
                k, _, v = line[2:].rstrip("\n").partition(": ")
                head.setdefault(k, []).append(v)
            else:
                body.append(line)
    return head, list(csv.DictReader(body))


def indices(rows, method, measure):
    return {r["parameter"]: r for r in rows if r["method"] == method and r["measure"] == measure}


def test_exact_ishigami_indices():
    # the analytic indices against the values published for a = 7, b = 0.1
    assert EXACT_S1[:2] == pytest.approx([0.3139, 0.4424], abs=1e-4)
    assert EXACT_ST == pytest.approx([0.5576, 0.4424, 0.2437], abs=1e-4)


def table_study(study_path, f):
    """A study folder whose table is made here from the design's runs and
    f(runs) (the values of one result "f"), as the sweep would write it."""
    st = studymod.load_study(study_path, check_names=False)
    runs = designmod.runs(st)
    names = list(st.parameters)
    out = os.path.splitext(study_path)[0]
    os.makedirs(out)
    with open(os.path.join(out, "study.json"), "w") as fh:
        json.dump({"study": study_path, "design": designmod.algorithm(st)}, fh)
    cols = [c for c in ("block", "base_row") if c in runs[0]]
    with open(os.path.join(out, "results.csv"), "w", newline="") as fh:
        w = csv.writer(fh)
        w.writerow(["run"] + cols + names + ["f", "status", "message"])
        for i, (r, y) in enumerate(zip(runs, f(runs))):
            w.writerow([i + 1] + [r[c] for c in cols + names] + [repr(float(y)), 0,
                                                                 "Completed successfully"])
    return out


def ishigami_of(runs):
    return ishigami(np.array([[r["x1"], r["x2"], r["x3"]] for r in runs]))


def test_sobol_indices_of_the_ishigami_function_at_the_documented_size(tmp_path):
    """2048 base rows (10240 runs): the table is made here from the design's
    runs (the model script gives the same values, see the next test), and
    the analysis command reads it as a swept study's."""
    out = table_study(write_ishigami(str(tmp_path), "sobol", 2048, seed=1), ishigami_of)
    p = dorvantic("analyse", out, "--no-plots", "--no-chaos")
    assert "driver: x1" in p.stdout
    _, rows = read_table(os.path.join(out, "analysis", "sensitivity.csv"))
    for measure, exact in (("first_order", EXACT_S1), ("total", EXACT_ST)):
        got = indices(rows, "sobol", measure)
        for k, name in enumerate(["x1", "x2", "x3"]):
            r = got[name]
            assert abs(float(r["value"]) - exact[k]) < 0.02, (measure, name, r)
            assert float(r["ci_low"]) < exact[k] < float(r["ci_high"]), (measure, name, r)
            assert r["samples"] == "2048" and r["left_out"] == "0"


def test_chaos_surrogate_from_100_lhs_runs_of_the_ishigami_model(tmp_path):
    d = str(tmp_path)
    path = write_ishigami(d, "lhs", 100, seed=3)
    dorvantic("sweep", path, "--no-bar", "--workers", "4")
    out = os.path.join(d, "ishigami")
    p = dorvantic("analyse", out)
    assert "surrogate: leave-one-out Q2 = 0.99" in p.stdout and "warning" not in p.stdout
    head, rows = read_table(os.path.join(out, "analysis", "sensitivity.csv"))
    assert head["design"] == ["lhs"] and head["failed_runs"] == ["0"]
    with open(os.path.join(out, "results.csv"), newline="") as f:
        table = list(csv.DictReader(f))
    runs = [{k: float(r[k]) for k in ("x1", "x2", "x3")} for r in table]
    assert [float(r["f"]) for r in table] == pytest.approx(list(ishigami_of(runs)), rel=1e-12)
    for measure, exact in (("first_order", EXACT_S1), ("total", EXACT_ST)):
        got = indices(rows, "chaos", measure)
        for k, name in enumerate(["x1", "x2", "x3"]):
            assert abs(float(got[name]["value"]) - exact[k]) < 0.01, (measure, name, got[name])
            assert got[name]["samples"] == "100" and float(got[name]["q2"]) > 0.99
    # no Sobol design: no design estimate, and the rank measures on all 100 runs
    assert not indices(rows, "sobol", "total")
    assert indices(rows, "spearman", "rho")["x1"]["samples"] == "100"


@pytest.fixture(scope="module")
def failing(tmp_path_factory):
    """A sobol study of the model in which every run with x1 > 2 fails."""
    d = str(tmp_path_factory.mktemp("failing"))
    path = write_ishigami(d, "sobol", 64, seed=5, base="fail_above 2.0\n")
    dorvantic("sweep", path, "--no-bar", "--workers", "4")
    out = os.path.join(d, "ishigami")
    p = dorvantic("analyse", out, "--bootstrap", "200")
    return out, p


def test_a_base_row_with_a_failed_run_is_left_out_whole_and_counted(failing):
    out, p = failing
    with open(os.path.join(out, "results.csv"), newline="") as f:
        table = list(csv.DictReader(f))
    bad_rows = {r["base_row"] for r in table if r["status"] != "0"}
    failed = sum(r["status"] != "0" for r in table)
    assert 0 < len(bad_rows) < 64 and failed > 0
    assert "%d runs, %d failed" % (len(table), failed) in p.stdout
    head, rows = read_table(os.path.join(out, "analysis", "sensitivity.csv"))
    assert head["failed_runs"] == [str(failed)]
    assert head["failure_reasons"][0].startswith("%d x " % failed)
    assert "x1 <= fail_above" in head["failure_reasons"][0]
    s1 = indices(rows, "sobol", "first_order")
    st = indices(rows, "sobol", "total")
    assert s1["x1"]["left_out"] == str(len(bad_rows))
    assert s1["x1"]["samples"] == str(64 - len(bad_rows))
    # the estimators on the complete base rows, written out here
    by = {(r["block"], r["base_row"]): float(r["f"]) for r in table}
    keep = sorted({r["base_row"] for r in table} - bad_rows)
    fa = np.array([by["A", j] for j in keep])
    fb = np.array([by["B", j] for j in keep])
    v = np.var(np.concatenate([fa, fb]))
    f0 = np.mean(np.concatenate([fa, fb]))
    for name in ("x1", "x2", "x3"):
        fab = np.array([by["AB:" + name, j] for j in keep])
        assert float(s1[name]["value"]) == pytest.approx(np.mean((fb - f0) * (fab - fa)) / v,
                                                         rel=1e-8, abs=1e-12)
        assert float(st[name]["value"]) == pytest.approx(0.5 * np.mean((fa - fab) ** 2) / v,
                                                         rel=1e-8)
    # rank measures on the A and B runs that did not fail
    ab_ok = sum(r["block"] in ("A", "B") and r["status"] == "0" for r in table)
    assert indices(rows, "spearman", "rho")["x2"]["samples"] == str(ab_ok)
    _, q = read_table(os.path.join(out, "analysis", "quantiles.csv"))
    assert [r["probability"] for r in q] == ["0.05", "0.5", "0.95"]
    assert all(r["samples"] == str(ab_ok) and r["unit"] == "1" for r in q)


def test_the_analysis_files_carry_their_provenance_and_cf_form(failing):
    import xarray as xr
    out, _ = failing
    folder = os.path.join(out, "analysis")
    for name in ("sensitivity", "quantiles", "convergence"):
        head, rows = read_table(os.path.join(folder, name + ".csv"))
        assert rows
        for key in ("study_digest", "executable_sha256", "framework_version", "design",
                    "design_algorithm", "design_version", "seed", "tolerances", "failed_runs"):
            assert key in head, (name, key)
        assert head["design"] == ["sobol"] and head["seed"] == ["5"]
    with xr.open_dataset(os.path.join(folder, "analysis.nc")) as ds:
        assert ds.attrs["Conventions"].startswith("CF-")
        assert "dorvantic analyse" in ds.attrs["history"]
        assert ds.attrs["dorvantic_design"] == "sobol"
        for name in ds.variables:
            if ds[name].dtype.kind == "f" or name.startswith(("samples_", "probability")):
                assert "units" in ds[name].attrs, name
        s1 = ds.sobol_first_order.sel(result="f")
        assert s1.sizes["parameter"] == 3 and np.all(np.isfinite(s1))
        assert ds["quantile_f"].attrs["units"] == "1"
    import netCDF4
    with netCDF4.Dataset(os.path.join(folder, "analysis.nc")) as nc:
        for name in ("result", "parameter", "probability", "samples_f"):
            assert "_FillValue" not in nc.variables[name].ncattrs(), name
    for kind in ("indices", "exceedance", "convergence"):
        with open(os.path.join(folder, "%s_f.png" % kind), "rb") as f:
            data = f.read()
        assert data.startswith(b"\x89PNG") and len(data) > 10000


def noise(runs):
    return np.random.default_rng(0).random(len(runs))


@pytest.mark.parametrize("change, f, warning", [
    # a result that no parameter explains: the surrogate cannot predict it
    (None, noise, "the surrogate's leave-one-out Q2 = "),
    (("x3 = { uniform = [-3.141592653589793, 3.141592653589793] }", "x3 = [-1.0, 0.0, 2.0]"),
     ishigami_of, "no polynomial-chaos surrogate: it needs a distribution for every parameter"),
])
def test_a_surrogate_that_cannot_be_trusted_or_made_is_said_so(tmp_path, change, f, warning):
    path = write_ishigami(str(tmp_path), "random", 60, seed=4)
    if change:
        with open(path) as fh:
            text = fh.read().replace(*change)
        with open(path, "w") as fh:
            fh.write(text)
    out = table_study(path, f)
    p = dorvantic("analyse", out, "--no-plots")
    assert "warning: f: " + warning in p.stdout
    assert ("driver:" in p.stdout) == (f is ishigami_of)
    head, rows = read_table(os.path.join(out, "analysis", "sensitivity.csv"))
    assert any(warning in n for n in head["note"])
    chaos = [r for r in rows if r["method"] == "chaos"]
    if change:
        assert not chaos
    else:
        assert chaos and all(float(r["q2"]) < 0.9 for r in chaos)
    assert len([r for r in rows if r["method"] == "spearman"]) == 3


# (n, p, the 1-based order statistics of the 95 % interval; 0: none)
ORDER_STATISTICS = [
    (100, 0.5, 40, 61),        # the textbook interval of the median of 100
    (20, 0.5, 6, 15),          # and of 20
    (71, 0.95, None, 0),       # 0.95**71 > 0.025: no upper bound from 71 runs
    (72, 0.95, None, 72),      # 0.95**72 < 0.025: the largest value
    (10, 0.05, 0, None),       # no lower bound from 10 runs
    (1000, 0.05, None, None),
    (1000, 0.95, None, None),
]


@pytest.mark.parametrize("n, p, lo, hi", ORDER_STATISTICS)
def test_quantile_intervals_are_the_narrowest_order_statistics_that_cover(n, p, lo, hi):
    y = np.arange(1.0, n + 1)[::-1]         # the value k is the k-th order statistic
    est, low, high = sens.quantile(y, p, 0.95)
    assert est == pytest.approx(np.quantile(y, p))
    for got, want in ((low, lo), (high, hi)):
        if want == 0:
            assert math.isnan(got)
        elif want is not None:
            assert got == want
    # B ~ Binomial(n, p), the count below the true quantile: each tail of
    # [y(low), y(high)] misses with at most 2.5 %, and one step inwards more
    b = stats.binom(n, p)
    if not math.isnan(low):
        assert b.cdf(low - 1) <= 0.025 < b.cdf(low)
    if not math.isnan(high):
        assert b.sf(high - 1) <= 0.025 < b.sf(high - 2)


def test_rank_correlations_against_scipy_and_the_partial_correlation_formula():
    rng = np.random.default_rng(0)
    x = rng.random((300, 3))
    y = np.exp(3 * x[:, 0]) + x[:, 1] + 0.1 * rng.random(300)
    rc = sens.rank_correlations(x, y, 0.95)
    rho, lo, hi = rc["spearman"]
    for k in range(3):
        assert rho[k] == pytest.approx(stats.spearmanr(x[:, k], y)[0], abs=1e-12)
        assert lo[k] < rho[k] < hi[k]
    # partial correlation of the ranks from the inverse of their correlation matrix
    r = np.corrcoef(np.column_stack([stats.rankdata(c) for c in x.T] + [stats.rankdata(y)]).T)
    pinv = np.linalg.inv(r)
    exact = [-pinv[k, 3] / math.sqrt(pinv[k, k] * pinv[3, 3]) for k in range(3)]
    assert rc["prcc"][0] == pytest.approx(exact, abs=1e-10)
    assert rc["prcc"][0][0] > rho[0] > 0.8 and abs(rc["prcc"][0][2]) < 0.2


def test_demo_study_names_D0_the_driver_of_icorr_at_one_year(demo1, tmp_path):
    d = str(tmp_path)
    with open(os.path.join(d, "base.in"), "w") as f:
        f.write("tEnd 4e7\nend\n")
    with open(os.path.join(d, "demo.toml"), "w") as f:
        f.write("""[study]
executable = "%s"
input = "base.in"
design = "lhs"
samples = 16
seed = 2
[parameters]
Cmed2 = { loguniform = [1e-4, 1e-3] }
D0 = { loguniform = [1e-9, 3e-9] }
[results]
icorr_1y = { column = 2, at = 3.1556926e7 }
code = { value = "code" }
""" % demo1)
    dorvantic("sweep", os.path.join(d, "demo.toml"), "--no-bar", "--workers", "4")
    p = dorvantic("analyse", os.path.join(d, "demo"), "--no-plots")
    assert "driver: D0" in p.stdout
    _, rows = read_table(os.path.join(d, "demo", "analysis", "sensitivity.csv"))
    rho = indices(rows, "spearman", "rho")
    assert abs(float(rho["D0"]["value"])) > 0.9 > abs(float(rho["Cmed2"]["value"]))
    assert {r["result"] for r in rows} == {"icorr_1y"}     # code is no result
    head, _ = read_table(os.path.join(d, "demo", "analysis", "quantiles.csv"))
    assert head["framework_version"] != ["unknown"] and "TOL=" in head["tolerances"][0]


@pytest.mark.parametrize("args, text", [
    (["nowhere"], "holds no study"),
    (["DIR", "--confidence", "1.5"], "--confidence must lie between 0 and 1"),
    (["DIR", "--degree", "0"], "--degree must be 1 or more"),
    (["DIR", "--bootstrap", "5"], "--bootstrap must be 10 or more"),
])
def test_analyse_stops_with_a_message(tmp_path, args, text):
    args = [str(tmp_path / "x") if a == "nowhere" else str(tmp_path) if a == "DIR" else a
            for a in args]
    p = dorvantic("analyse", *args, check=False)
    assert p.returncode == 1 and text in p.stderr and "Traceback" not in p.stderr


def test_quantile_convergence_from_independent_scrambled_replicates(tmp_path):
    d = str(tmp_path)
    path = write_ishigami(d, "sobol-qmc", 40, seed=2)
    with open(path) as f:
        text = f.read().replace("seed = 2", "seed = 2\nreplicates = 4")
    with open(path, "w") as f:
        f.write(text)
    dorvantic("sweep", path, "--no-bar", "--workers", "4")
    out = os.path.join(d, "ishigami")
    dorvantic("analyse", out, "--no-chaos", "--bootstrap", "10")
    with open(os.path.join(out, "results.csv"), newline="") as f:
        table = list(csv.DictReader(f))
    per = [np.array([float(r["f"]) for r in table if r["replicate"] == str(k)]) for k in (1, 2, 3, 4)]
    assert [len(v) for v in per] == [40] * 4
    _, conv = read_table(os.path.join(out, "analysis", "convergence.csv"))
    assert [int(r["samples"]) for r in conv if r["probability"] == "0.5"] == [40, 80, 160]
    t = stats.t.ppf(0.975, 3)
    for r in conv:
        n = int(r["samples"]) // 4
        est = np.array([np.quantile(v[:n], float(r["probability"])) for v in per])
        half = t * est.std(ddof=1) / 2
        assert r["interval"] == "replicates" and r["replicates"] == "4"
        assert float(r["value"]) == pytest.approx(est.mean(), rel=1e-9)
        assert float(r["ci_high"]) - float(r["value"]) == pytest.approx(half, rel=1e-6)


def test_chaos_indices_of_an_additive_function_of_every_distribution():
    """y = x1 + 2 x2 + ln x3 + 0.5 x4 + ln x5 lies in the expansion's first
    degree (ln x for the log-scaled inputs): every index is its term's
    share of the variance, S1 = ST, from the distributions' own variances."""
    from dorvantic import surrogate
    entries = [{"normal": {"mean": 1.0, "sd": 0.5}},
               {"triangular": {"lower": 0.0, "mode": 0.3, "upper": 1.0}},
               {"loguniform": {"lower": 1e-9, "upper": 1e-6}},
               {"truncnormal": {"mean": 0.0, "sd": 1.0, "lower": -0.5, "upper": 2.0}},
               {"lognormal": {"mu_log": -3.0, "sigma_log": 0.4}}]
    a, m, b = 0.0, 0.3, 1.0
    tn = stats.truncnorm(-0.5, 2.0)
    var = np.array([0.25, 4 * (a * a + b * b + m * m - a * b - a * m - b * m) / 18,
                    math.log(1e3) ** 2 / 12, 0.25 * tn.var(), 0.16])
    st = study_of(entries)
    runs = designmod.runs(st)
    x = np.array([[r[k] for k in st.parameters] for r in runs])
    y = x[:, 0] + 2 * x[:, 1] + np.log(x[:, 2]) + 0.5 * x[:, 3] + np.log(x[:, 4])
    got = surrogate.chaos_indices(x, y, entries, degree=3)
    # exact in the basis: only rounding stays
    assert got["first_order"] == pytest.approx(var / var.sum(), abs=1e-9)
    assert got["total"] == pytest.approx(var / var.sum(), abs=1e-9)
    assert got["q2"] > 0.9999


def study_of(entries):
    from types import SimpleNamespace
    return SimpleNamespace(design="lhs", samples=120, seed=5,
                           parameters={"x%d" % (k + 1): e for k, e in enumerate(entries)})
