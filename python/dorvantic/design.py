"""A study's design: the runs' parameter values, from the [study] design
and the [parameters] entries (lists, ranges, distributions). Called by
study.py (the sweep) and the analysis tools.

Each design names its algorithm and that algorithm's version
(algorithm(study)); the study folder records it, so that a folder resumes
with the generator that made it.
"""

import itertools
import math
import statistics

import numpy as np

DISTRIBUTIONS = ("uniform", "loguniform", "normal")
RANGES = ("linspace", "logspace", "range")
DESIGNS = ("grid", "random", "lhs")

# One random stream per parameter (numpy's default_rng([seed, k]), k the
# parameter's place in [parameters]): a study extended to more samples
# keeps its earlier runs' values.
STREAMS = {"algorithm": "streams", "version": 1}


def algorithm(study) -> dict:
    """The algorithm and its version that make this study's runs."""
    return dict(STREAMS)


def is_drawn(entry) -> bool:
    """Whether a [parameters] entry is a distribution (not a list or range)."""
    return isinstance(entry, dict) and next(iter(entry)) in DISTRIBUTIONS


def values(entry) -> list:
    """The values of a list or range."""
    if isinstance(entry, list):
        return list(entry)
    (kind, (a, b, c)), = entry.items()
    if kind == "linspace":
        return [float(v) for v in np.linspace(a, b, c)]
    if kind == "logspace":
        return [float(v) for v in np.geomspace(a, b, c)]
    n = int(math.floor((b - a) / c * (1 + 1e-12))) + 1
    vals = [a + i * c for i in range(n)]
    return [v if isinstance(v, int) else float(v) for v in vals]


def _from_unit(entry, u):
    """The value at probability u in (0, 1) of a distribution, list or range."""
    if isinstance(entry, dict):
        (kind, args), = entry.items()
        if kind == "uniform":
            return args[0] + u * (args[1] - args[0])
        if kind == "loguniform":
            return math.exp(math.log(args[0]) + u * math.log(args[1] / args[0]))
        if kind == "normal":
            return statistics.NormalDist(args[0], args[1]).inv_cdf(u)
    vals = values(entry)
    return vals[min(int(u * len(vals)), len(vals) - 1)]


def _draws(study, names, n):
    """n values of each named parameter, random or Latin hypercube."""
    cols = {}
    for name in names:
        k = list(study.parameters).index(name)
        rng = np.random.default_rng([study.seed, k])
        if study.design == "lhs":
            u = (rng.permutation(n) + rng.random(n)) / n
        else:
            u = rng.random(n)
        u = np.clip(u, 1e-12, 1 - 1e-12)
        cols[name] = [_from_unit(study.parameters[name], float(x)) for x in u]
    return [{name: cols[name][i] for name in names} for i in range(n)]


def runs(study, recorded=None) -> list:
    """The runs: a list of {parameter: value} in run order. grid: every
    combination of the lists and ranges, each with the same `samples`
    random draws of the distributions (when there are any); random and
    lhs: `samples` runs, lists and ranges sampled like the rest.
    recorded: the algorithm a study folder records (None: this study's)."""
    names = list(study.parameters)
    if study.design != "grid":
        return _draws(study, names, study.samples)
    fixed = [n for n in names if not is_drawn(study.parameters[n])]
    drawn = [n for n in names if n not in fixed]
    draws = _draws(study, drawn, study.samples) if drawn else [{}]
    out = []
    for combo in itertools.product(*[values(study.parameters[n]) for n in fixed]):
        for d in draws:
            vals = dict(zip(fixed, combo), **d)
            out.append({n: vals[n] for n in names})
    return out
