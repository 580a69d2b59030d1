"""The design module: the generator a study folder made before the library
designs keeps its values exactly (one numpy stream per parameter), and
every design names its algorithm and version."""

import math
import statistics
from types import SimpleNamespace

import numpy as np
import pytest

from dorvantic import design as designmod


def study(design, samples, seed, parameters):
    return SimpleNamespace(design=design, samples=samples, seed=seed, parameters=parameters)


PARAMS = {"a": {"uniform": [2.0, 5.0]},
          "b": {"loguniform": [1e-9, 3e-9]},
          "c": {"normal": [1.0, 0.25]},
          "d": [10, 20, 30]}


def streams_reference(design, n, seed, k):
    """The unit draws of parameter k: numpy's generator seeded [seed, k]."""
    rng = np.random.default_rng([seed, k])
    u = (rng.permutation(n) + rng.random(n)) / n if design == "lhs" else rng.random(n)
    return np.clip(u, 1e-12, 1 - 1e-12)


@pytest.mark.parametrize("design", ["random", "lhs"])
def test_streams_generator_gives_the_values_of_one_stream_per_parameter(design):
    n, seed = 9, 7
    runs = designmod.runs(study(design, n, seed, PARAMS), designmod.STREAMS)
    assert len(runs) == n
    u = [streams_reference(design, n, seed, k) for k in range(4)]
    for i, r in enumerate(runs):
        assert list(r) == list(PARAMS)
        assert r["a"] == pytest.approx(2 + 3 * u[0][i], rel=1e-15)
        assert r["b"] == pytest.approx(1e-9 * 3 ** u[1][i], rel=1e-13)
        assert r["c"] == pytest.approx(statistics.NormalDist(1, 0.25).inv_cdf(u[2][i]), rel=1e-14)
        assert r["d"] == [10, 20, 30][min(int(3 * u[3][i]), 2)]


def test_streams_extension_keeps_the_earlier_values():
    short = designmod.runs(study("random", 5, 3, PARAMS), designmod.STREAMS)
    long = designmod.runs(study("random", 12, 3, PARAMS), designmod.STREAMS)
    assert long[:5] == short


def test_every_design_names_its_algorithm_and_version():
    for d in designmod.DESIGNS:
        rec = designmod.algorithm(study(d, 4, 1, PARAMS))
        assert isinstance(rec["algorithm"], str) and rec["algorithm"]
        assert isinstance(rec["version"], int)


def test_a_folder_without_a_design_record_resumes_with_the_streams_generator(tmp_path):
    assert designmod.recorded(str(tmp_path)) is None
    (tmp_path / "study.json").write_text('{"runs": 4}')
    assert designmod.recorded(str(tmp_path)) == designmod.STREAMS
    st = study("random", 6, 5, {"a": {"uniform": [0.0, 1.0]}, "b": {"uniform": [0.0, 1.0]}})
    old = designmod.runs(st, designmod.recorded(str(tmp_path)))
    new = designmod.runs(st)
    assert [r["b"] for r in old] == pytest.approx(list(streams_reference("random", 6, 5, 1)))
    assert [r["b"] for r in old] != [r["b"] for r in new]
    with pytest.raises(ValueError, match="algorithm 'later' version 9"):
        designmod.runs(st, {"algorithm": "later", "version": 9})


def _phi(z):
    return 0.5 * (1 + math.erf(z / math.sqrt(2)))


# Each distribution in its named form with its CDF written out by hand.
CDFS = [
    ({"uniform": {"lower": 2.0, "upper": 6.0}}, lambda x: (x - 2) / 4),
    ({"loguniform": {"lower": 1e-9, "upper": 1e-6}}, lambda x: math.log(x / 1e-9) / math.log(1e3)),
    ({"normal": {"mean": 3.0, "sd": 0.5}}, lambda x: _phi((x - 3) / 0.5)),
    ({"lognormal": {"mu_log": -20.0, "sigma_log": 0.7}},
     lambda x: _phi((math.log(x) + 20) / 0.7)),
    ({"truncnormal": {"mean": 1.0, "sd": 2.0, "lower": 0.0, "upper": 2.5}},
     lambda x: (_phi((x - 1) / 2) - _phi(-0.5)) / (_phi(0.75) - _phi(-0.5))),
    ({"triangular": {"lower": 1.0, "mode": 2.0, "upper": 5.0}},
     lambda x: (x - 1) ** 2 / 4 if x <= 2 else 1 - (5 - x) ** 2 / 12),
    ({"normal": [3.0, 0.5]}, lambda x: _phi((x - 3) / 0.5)),
    ([10, 20, 30, 40], lambda x: (x - 5) / 40),
]


@pytest.mark.parametrize("entry, cdf", CDFS)
def test_latin_hypercube_puts_one_run_in_each_stratum_of_the_distribution(entry, cdf):
    n = 200 if not isinstance(entry, list) else 8
    designmod.check_entry(entry)
    runs = designmod.runs(study("lhs", n, 11, {"p": entry, "q": {"uniform": [0, 1]}}))
    p = sorted(cdf(r["p"]) for r in runs)
    for i, v in enumerate(p):
        # stratum i is [i/n, (i+1)/n); the CDF's rounding is far below 1e-9
        assert i / n - 1e-9 <= v < (i + 1) / n + 1e-9, (i, v)


@pytest.mark.parametrize("design", ["random", "halton", "sobol-qmc", "sobol"])
def test_raising_samples_keeps_the_earlier_runs(design):
    params = {"a": {"normal": {"mean": 0.0, "sd": 1.0}}, "b": {"loguniform": [1.0, 10.0]}}
    short = designmod.runs(study(design, 8, 2, params))
    long = designmod.runs(study(design, 32, 2, params))
    assert designmod.extends(study(design, 8, 2, params))
    assert long[:len(short)] == short and len(long) > len(short)
    assert designmod.runs(study(design, 8, 3, params)) != short


def test_sobol_design_blocks_copy_one_column_of_b_into_a():
    params = {"x1": {"uniform": [-1, 1]}, "x2": {"normal": [0, 1]}, "x3": {"triangular": [0, 1, 3]}}
    st = study("sobol", 16, 4, params)
    runs = designmod.runs(st)
    assert len(runs) == 16 * 5
    names = list(params)
    for j in range(16):
        rows = {r["block"]: r for r in runs if r["base_row"] == j + 1}
        assert list(rows) == ["A", "B", "AB:x1", "AB:x2", "AB:x3"]
        for k in names:
            assert rows["A"][k] != rows["B"][k]
            for m in names:
                assert rows["AB:" + k][m] == (rows["B"] if m == k else rows["A"])[m]


BAD = [
    ({"triangular": {"lower": 1, "mode": 4, "upper": 3}}, "lower <= mode <= upper"),
    ({"truncnormal": {"mean": 0, "sd": 1, "lower": 50, "upper": 60}}, "holds no probability"),
    ({"truncnormal": {"mean": 0, "sd": 1, "lower": 1}}, "truncnormal needs { mean = ..., sd = ..., lower = ..., upper = ... }"),
    ({"lognormal": {"mu_log": 0, "sigma_log": 0}}, "sigma_log > 0"),
    ({"normal": {"mean": 0, "sd": -1}}, "sd > 0"),
    ({"uniform": {"lower": 0, "upper": math.inf}}, "finite numbers"),
    ({"loguniform": {"lower": -1, "upper": 2}}, "positive low end"),
    ({"beta": [1, 2]}, "unknown kind 'beta'"),
]


@pytest.mark.parametrize("entry, text", BAD)
def test_distributions_without_a_proper_support_are_refused(entry, text):
    with pytest.raises(ValueError) as e:
        designmod.check_entry(entry)
    assert text in str(e.value)


def test_sobol_design_needs_a_distribution_for_every_parameter():
    st = study("sobol", 8, 1, {"a": {"uniform": [0, 1]}, "b": [1, 2, 3]})
    with pytest.raises(ValueError, match="needs a distribution for every parameter; b is a list"):
        designmod.check_study(st)


def test_replicates_are_independent_scrambles_interleaved_in_run_order():
    params = {"a": {"uniform": [0.0, 1.0]}, "b": {"normal": [0.0, 1.0]}}
    one = designmod.runs(study("sobol-qmc", 8, 4, params))
    st = study("halton", 8, 4, params)
    st.replicates = 3
    runs = designmod.runs(st)
    assert len(runs) == 24 and [r["replicate"] for r in runs[:6]] == [1, 2, 3, 1, 2, 3]
    st.design = "sobol-qmc"
    runs = designmod.runs(st)
    assert [{k: r[k] for k in params} for r in runs[0::3]] == one     # replicate 1: the plain design
    assert runs[1]["a"] != runs[0]["a"] != runs[2]["a"]
    longer = study("sobol-qmc", 16, 4, params)
    longer.replicates = 3
    assert designmod.runs(longer)[:24] == runs
    for design, reps, text in (("lhs", 2, "replicates are for the quasi-random designs"),
                               ("halton", 0, "replicates must be a whole number >= 1")):
        bad = study(design, 8, 1, params)
        bad.replicates = reps
        with pytest.raises(ValueError, match=text):
            designmod.check_study(bad)


def test_a_folder_of_the_streams_generator_is_extended_with_its_own_values(demo1, tmp_path):
    """A study folder from before the library designs (study.json with no
    format and no design record) keeps drawing from one stream per
    parameter when its samples are raised: its runs are not repeated."""
    import json
    import os
    from conftest import SHORT
    from dorvantic import study as studymod
    d = str(tmp_path)
    with open(os.path.join(d, "base.in"), "w") as f:
        f.write(SHORT + "end\n")
    text = ('[study]\nexecutable = "%s"\ninput = "base.in"\ndesign = "random"\nsamples = %d\n'
            'seed = 9\n[parameters]\nCmed2 = { uniform = [1e-4, 1e-3] }\n'
            'D0 = { loguniform = [1e-9, 3e-9] }\n[results]\nicorr = { column = 2, at = "end" }\n')
    path = os.path.join(d, "study.toml")
    out = os.path.join(d, "study")
    os.makedirs(out)
    with open(path, "w") as f:
        f.write(text % (demo1, 3))
    st = studymod.load_study(path)
    with open(os.path.join(out, "study.json"), "w") as f:
        json.dump({"study": st.path, "executable": st.executable, "parameters": list(st.parameters),
                   "results": list(st.results), "runs": 0}, f)
    first = studymod.sweep(st, out, bar=False)
    with open(path, "w") as f:
        f.write(text % (demo1, 5))
    made = []
    rows = studymod.sweep(studymod.load_study(path), out, bar=False,
                          on_result=lambda i, r: made.append(i))
    assert sorted(made) == [4, 5] and rows[:3] == first
    u = [streams_reference("random", 5, 9, k) for k in (0, 1)]
    assert [r["Cmed2"] for r in rows] == pytest.approx(list(1e-4 + 9e-4 * u[0]), rel=1e-14)
    assert [r["D0"] for r in rows] == pytest.approx(list(1e-9 * 3 ** u[1]), rel=1e-12)
    with open(os.path.join(out, "study.json")) as f:
        assert json.load(f)["design"] == designmod.STREAMS
