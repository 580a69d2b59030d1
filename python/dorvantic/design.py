"""A study's design: the runs' parameter values, from the [study] design
and the [parameters] entries (lists, ranges, distributions). Called by
study.py (checking the study file, the sweep) and analyse.py (the
distributions, the Sobol blocks).

Each design names its algorithm and that algorithm's version
(algorithm(study)); the study folder records it, so that a folder resumes
with the generator that made it: a folder made before the library
generators (no record, or "streams") keeps one numpy stream per parameter.
"""

import itertools
import math
import os
import json
import statistics
import warnings

import numpy as np
import scipy
from scipy import stats
from scipy.stats import qmc

RANGES = ("linspace", "logspace", "range")
# Each distribution's named arguments, in the parameter's own units (the
# list form gives them in this order); mu_log and sigma_log are the mean
# and standard deviation of the natural logarithm.
DISTRIBUTIONS = {
    "uniform": ("lower", "upper"),
    "loguniform": ("lower", "upper"),
    "normal": ("mean", "sd"),
    "lognormal": ("mu_log", "sigma_log"),
    "truncnormal": ("mean", "sd", "lower", "upper"),
    "triangular": ("lower", "mode", "upper"),
}
# grid: all combinations of lists and ranges; random: independent draws;
# lhs: Latin hypercube; halton, sobol-qmc: scrambled quasi-random sequences
# (each run a prefix of a longer study's); sobol: base samples A and B with
# the AB blocks for first-order and total Sobol indices (`samples` base rows,
# each (number of parameters + 2) runs).
DESIGNS = ("grid", "random", "lhs", "halton", "sobol-qmc", "sobol")
# designs that may run `replicates` independent scrambles
REPLICATED = ("halton", "sobol-qmc")

# One random stream per parameter (numpy's default_rng([seed, k]), k the
# parameter's place in [parameters]): the generator of the folders made
# before the library designs.
STREAMS = {"algorithm": "streams", "version": 1}
_LIBRARY = {
    "grid": "numpy.random.default_rng",
    "random": "numpy.random.default_rng",
    "lhs": "scipy.stats.qmc.LatinHypercube",
    "halton": "scipy.stats.qmc.Halton(scramble)",
    "sobol-qmc": "scipy.stats.qmc.Sobol(scramble)",
    "sobol": "A, B, AB_i from scipy.stats.qmc.Sobol(scramble) of twice the dimension",
}
VERSION = 2
# unit draws stay inside (0, 1): the inverse CDFs are finite there
_EDGE = 1e-12


def algorithm(study) -> dict:
    """The algorithm and its version that make a new folder of this study."""
    return {"algorithm": _LIBRARY[study.design], "version": VERSION,
            "library": "scipy %s, numpy %s" % (scipy.__version__, np.__version__)}


def recorded(out) -> dict:
    """The algorithm a study folder records (STREAMS for a folder made
    before the record), or None when out holds no study yet."""
    try:
        with open(os.path.join(out, "study.json")) as f:
            meta = json.load(f)
    except (OSError, ValueError):
        return None
    return meta.get("design") or dict(STREAMS)


def extends(study, algo=None) -> bool:
    """Whether raising `samples` keeps the earlier runs' values."""
    algo = algo or algorithm(study)
    if algo["algorithm"] == STREAMS["algorithm"]:
        return study.design in ("random", "grid")
    return study.design in ("random", "grid", "halton", "sobol-qmc", "sobol")


# ---------------------------------------------------------------- entries

def is_drawn(entry) -> bool:
    """Whether a [parameters] entry is a distribution (not a list or range)."""
    return isinstance(entry, dict) and next(iter(entry)) in DISTRIBUTIONS


def _num(x):
    return isinstance(x, (int, float)) and not isinstance(x, bool)


def arguments(entry) -> dict:
    """A distribution's arguments by name (from the list or named form)."""
    (kind, args), = entry.items()
    names = DISTRIBUTIONS[kind]
    if isinstance(args, dict):
        return {k: float(args[k]) for k in names}
    return {k: float(v) for k, v in zip(names, args)}


def check_entry(entry) -> None:
    """Raises ValueError with the reason when a [parameters] entry is not a
    list, a range or a distribution with a proper support."""
    if isinstance(entry, list):
        if not entry:
            raise ValueError("empty list")
        if not all(_num(v) or isinstance(v, str) for v in entry):
            raise ValueError("a list holds numbers or texts")
        return
    kinds = RANGES + tuple(DISTRIBUTIONS)
    if not isinstance(entry, dict) or len(entry) != 1:
        raise ValueError("give a list, or one of %s" % ", ".join(
            "{ %s = [...] }" % k for k in kinds))
    (kind, args), = entry.items()
    if kind not in kinds:
        raise ValueError("unknown kind %r (one of %s)" % (kind, ", ".join(kinds)))
    if kind in RANGES:
        _check_range(kind, args)
    else:
        _check_distribution(kind, args)


def _check_range(kind, args):
    if not isinstance(args, list) or len(args) != 3 or not all(_num(a) for a in args):
        raise ValueError("%s needs 3 numbers, got %r" % (kind, args))
    if not all(math.isfinite(a) for a in args):
        raise ValueError("%s needs finite numbers" % kind)
    a, b, n = args
    if kind in ("linspace", "logspace"):
        if not isinstance(n, int) or n < 1:
            raise ValueError("%s needs a whole count >= 1 as its third number" % kind)
        if kind == "logspace" and (a <= 0 or b <= 0):
            raise ValueError("logspace needs positive ends")
    elif n == 0 or (b - a) * n < 0:
        raise ValueError("range [start, stop, step] needs a step towards stop")


def _check_distribution(kind, args):
    names = DISTRIBUTIONS[kind]
    form = "{ %s }" % ", ".join("%s = ..." % k for k in names)
    if isinstance(args, dict):
        if set(args) != set(names) or not all(_num(v) for v in args.values()):
            raise ValueError("%s needs %s, got %r" % (kind, form, args))
    elif not isinstance(args, list) or len(args) != len(names) or not all(_num(a) for a in args):
        raise ValueError("%s needs %d numbers, got %r (or %s)" % (kind, len(names), args, form))
    a = arguments({kind: args})
    if not all(math.isfinite(v) for v in a.values()):
        raise ValueError("%s needs finite numbers" % kind)
    if kind in ("uniform", "loguniform"):
        if not a["lower"] < a["upper"]:
            raise ValueError("%s needs [low, high] with low < high" % kind)
        if kind == "loguniform" and a["lower"] <= 0:
            raise ValueError("loguniform needs a positive low end")
    elif kind in ("normal", "truncnormal") and a["sd"] <= 0:
        raise ValueError("%s needs [mean, sd] with sd > 0" % kind)
    elif kind == "lognormal" and a["sigma_log"] <= 0:
        raise ValueError("lognormal needs sigma_log > 0")
    elif kind == "triangular" and not (a["lower"] <= a["mode"] <= a["upper"]
                                       and a["lower"] < a["upper"]):
        raise ValueError("triangular needs lower <= mode <= upper with lower < upper")
    if kind == "truncnormal":
        if not a["lower"] < a["upper"]:
            raise ValueError("truncnormal needs lower < upper")
        # the normal's probability inside [lower, upper]: the draws need some
        lo, hi = ((a[k] - a["mean"]) / a["sd"] for k in ("lower", "upper"))
        mass = max(stats.norm.cdf(hi) - stats.norm.cdf(lo), stats.norm.sf(lo) - stats.norm.sf(hi))
        if mass < 1e-12:
            raise ValueError("truncnormal: [lower, upper] holds no probability of the "
                             "normal (mean, sd)")
    d = distribution({kind: args})
    q = d.ppf([_EDGE, 0.5, 1 - _EDGE])
    if not np.all(np.isfinite(q)):
        raise ValueError("%s %r has no finite quantiles" % (kind, args))


def distribution(entry):
    """The scipy.stats distribution of a [parameters] distribution entry."""
    (kind, _), = entry.items()
    a = arguments(entry)
    if kind == "uniform":
        return stats.uniform(a["lower"], a["upper"] - a["lower"])
    if kind == "loguniform":
        return stats.loguniform(a["lower"], a["upper"])
    if kind == "normal":
        return stats.norm(a["mean"], a["sd"])
    if kind == "lognormal":
        return stats.lognorm(a["sigma_log"], scale=math.exp(a["mu_log"]))
    if kind == "truncnormal":
        return stats.truncnorm((a["lower"] - a["mean"]) / a["sd"],
                               (a["upper"] - a["mean"]) / a["sd"], a["mean"], a["sd"])
    lo, hi = a["lower"], a["upper"]
    return stats.triang((a["mode"] - lo) / (hi - lo), lo, hi - lo)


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


def replicates(study) -> int:
    return getattr(study, "replicates", 1)


def size(study) -> int:
    """The number of runs of a design other than grid."""
    if study.design == "sobol":
        return study.samples * (len(study.parameters) + 2)
    return study.samples * replicates(study)


def check_study(study) -> None:
    """Raises ValueError when the design and the parameters do not fit."""
    r = replicates(study)
    if not isinstance(r, int) or isinstance(r, bool) or r < 1:
        raise ValueError("replicates must be a whole number >= 1")
    if r > 1 and study.design not in REPLICATED:
        raise ValueError("replicates are for the quasi-random designs %s, not %s"
                         % (" and ".join(REPLICATED), study.design))
    if study.design == "sobol":
        listed = [n for n, e in study.parameters.items() if not is_drawn(e)]
        if listed:
            raise ValueError("design sobol needs a distribution for every parameter; "
                             "%s %s a list or range" % (", ".join(listed),
                                                        "is" if len(listed) == 1 else "are"))


# ---------------------------------------------------------------- runs

def _map(entry, u):
    """The values at probabilities u in (0, 1) of a distribution, list or range."""
    if is_drawn(entry):
        return [float(v) for v in distribution(entry).ppf(u)]
    vals = values(entry)
    return [vals[min(int(x * len(vals)), len(vals) - 1)] for x in u]


def unit_sample(design, d, n, seed):
    """n points of the design in the unit cube of dimension d, in (0, 1)."""
    rng = np.random.default_rng(seed)
    with warnings.catch_warnings():
        # Sobol' points balance best in powers of two; any n is a valid prefix
        warnings.simplefilter("ignore", UserWarning)
        if design in ("random", "grid"):
            # row by row from one stream: a longer study repeats these rows
            u = rng.random((n, d))
        elif design == "lhs":
            u = qmc.LatinHypercube(d, seed=rng).random(n)
        elif design == "halton":
            u = qmc.Halton(d, scramble=True, seed=rng).random(n)
        else:
            u = qmc.Sobol(d, scramble=True, seed=rng).random(n)
    return np.clip(u, _EDGE, 1 - _EDGE)


def _library_draws(study, names, n):
    d, reps = len(names), replicates(study)
    if reps == 1:
        u = unit_sample(study.design, d, n, study.seed) if d else np.zeros((n, 0))
    else:
        # replicate r (from 0) is run r, r + reps, ...: more samples append runs
        u = np.empty((n * reps, d))
        for r in range(reps):
            u[r::reps] = unit_sample(study.design, d, n, study.seed if r == 0 else [study.seed, r])
    cols = {name: _map(study.parameters[name], u[:, k]) for k, name in enumerate(names)}
    out = [{name: cols[name][i] for name in names} for i in range(len(u))]
    if reps > 1:
        out = [dict({"replicate": i % reps + 1}, **run) for i, run in enumerate(out)]
    return out


def _from_unit(entry, u):
    """The streams generator's value at probability u of an entry."""
    if isinstance(entry, dict) and next(iter(entry)) in ("uniform", "loguniform", "normal"):
        (kind, args), = entry.items()
        if kind == "uniform":
            return args[0] + u * (args[1] - args[0])
        if kind == "loguniform":
            return math.exp(math.log(args[0]) + u * math.log(args[1] / args[0]))
        return statistics.NormalDist(args[0], args[1]).inv_cdf(u)
    vals = values(entry)
    return vals[min(int(u * len(vals)), len(vals) - 1)]


def _stream_draws(study, names, n):
    """n values of each named parameter, random or Latin hypercube, one
    stream per parameter."""
    for name in names:
        e = study.parameters[name]
        if is_drawn(e) and (isinstance(e[next(iter(e))], dict) or
                            next(iter(e)) not in ("uniform", "loguniform", "normal")):
            raise ValueError("the folder's generator (streams) knows only the list forms of "
                             "uniform, loguniform and normal; parameter %s is %r" % (name, e))
    cols = {}
    for name in names:
        k = list(study.parameters).index(name)
        rng = np.random.default_rng([study.seed, k])
        if study.design == "lhs":
            u = (rng.permutation(n) + rng.random(n)) / n
        else:
            u = rng.random(n)
        u = np.clip(u, _EDGE, 1 - _EDGE)
        cols[name] = [_from_unit(study.parameters[name], float(x)) for x in u]
    return [{name: cols[name][i] for name in names} for i in range(n)]


def _sobol_runs(study):
    names = list(study.parameters)
    d, n = len(names), study.samples
    u = unit_sample("sobol", 2 * d, n, study.seed)
    ppf = [distribution(study.parameters[k]).ppf for k in names]
    a = np.column_stack([ppf[k](u[:, k]) for k in range(d)])
    b = np.column_stack([ppf[k](u[:, d + k]) for k in range(d)])
    labels = ["A", "B"] + ["AB:%s" % k for k in names]
    out = []
    for j in range(n):
        rows = [a[j], b[j]]
        for k in range(d):
            ab = a[j].copy()
            ab[k] = b[j, k]
            rows.append(ab)
        for label, r in zip(labels, rows):
            run = {"block": label, "base_row": j + 1}
            run.update((name, float(r[k])) for k, name in enumerate(names))
            out.append(run)
    return out


def runs(study, recorded=None) -> list:
    """The runs: a list of {parameter: value} in run order. grid: every
    combination of the lists and ranges, each with the same `samples`
    draws of the distributions (when there are any); random, lhs, halton,
    sobol-qmc: `samples` runs, lists and ranges sampled like the rest;
    halton and sobol-qmc with `replicates` R: R independent scrambles of
    `samples` points each, interleaved (run i is of replicate i mod R, from
    1 in its "replicate" key); sobol: per base row its runs A, B and AB:NAME (the A row with NAME's
    value from B), each run's dict starting with its "block" and
    "base_row" (1-based).
    recorded: the algorithm a study folder records (None: a new folder's)."""
    algo = recorded or algorithm(study)
    if algo["algorithm"] == STREAMS["algorithm"] and algo["version"] == STREAMS["version"]:
        if replicates(study) > 1 or study.design not in ("grid", "random", "lhs"):
            raise ValueError("the study folder's generator (streams) makes no %s design%s"
                             % (study.design, " with replicates" if replicates(study) > 1 else ""))
        draws = _stream_draws
    elif algo["algorithm"] == _LIBRARY.get(study.design) and algo["version"] == VERSION:
        draws = _library_draws
    else:
        raise ValueError("the study folder was made by design algorithm %r version %r, "
                         "which this version does not make for design %s"
                         % (algo["algorithm"], algo["version"], study.design))
    if study.design == "sobol":
        return _sobol_runs(study)
    names = list(study.parameters)
    if study.design != "grid":
        return draws(study, names, study.samples)
    fixed = [n for n in names if not is_drawn(study.parameters[n])]
    drawn = [n for n in names if n not in fixed]
    dr = draws(study, drawn, study.samples) if drawn else [{}]
    out = []
    for combo in itertools.product(*[values(study.parameters[n]) for n in fixed]):
        for d in dr:
            vals = dict(zip(fixed, combo), **d)
            out.append({n: vals[n] for n in names})
    return out
