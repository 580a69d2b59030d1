"""Sobol indices from a polynomial-chaos surrogate (OpenTURNS' functional
chaos, sparse by LARS with corrected leave-one-out selection) fitted to any
sample of a study's runs, with its leave-one-out validation Q2. Called by
analyse.py.
"""

import math

import numpy as np

from . import design as designmod

Q2_WARNING = 0.9        # below this the surrogate's indices are not to be trusted
MAX_TERMS = 2000        # candidate terms: the degree is lowered to stay below


def _marginal(ot, entry):
    """(OpenTURNS marginal, map of the parameter's values onto it). Log-scaled
    distributions are expanded in ln x (a bijection leaves Sobol indices
    unchanged, and polynomials in ln x fit quantities spanning decades)."""
    (kind, _), = entry.items()
    a = designmod.arguments(entry)
    if kind == "uniform":
        return ot.Uniform(a["lower"], a["upper"]), None
    if kind == "loguniform":
        return ot.Uniform(math.log(a["lower"]), math.log(a["upper"])), np.log
    if kind == "normal":
        return ot.Normal(a["mean"], a["sd"]), None
    if kind == "lognormal":
        return ot.Normal(a["mu_log"], a["sigma_log"]), np.log
    if kind == "truncnormal":
        return ot.TruncatedNormal(a["mean"], a["sd"], a["lower"], a["upper"]), None
    return ot.Triangular(a["lower"], a["mode"], a["upper"]), None


def chaos_indices(x: np.ndarray, y: np.ndarray, entries: list, degree: int = 8) -> dict:
    """Fits the expansion to x (n, d) and y (n,); entries: the parameters'
    distribution entries in column order. Returns dict with first_order,
    total (d,), q2 (leave-one-out), degree, terms."""
    import openturns as ot
    x = np.array(x, float)
    y = np.asarray(y, float)
    n, d = x.shape
    marginals = []
    for k, e in enumerate(entries):
        m, f = _marginal(ot, e)
        marginals.append(m)
        if f is not None:
            x[:, k] = f(x[:, k])
    enum = ot.LinearEnumerateFunction(d)
    while degree > 1 and enum.getStrataCumulatedCardinal(degree) > MAX_TERMS:
        degree -= 1
    basis = ot.OrthogonalProductPolynomialFactory(
        [ot.StandardDistributionPolynomialFactory(m) for m in marginals], enum)
    strategy = ot.FixedStrategy(basis, enum.getStrataCumulatedCardinal(degree))
    selection = ot.LeastSquaresStrategy(
        ot.LeastSquaresMetaModelSelectionFactory(ot.LARS(), ot.CorrectedLeaveOneOut()))
    algo = ot.FunctionalChaosAlgorithm(ot.Sample(x), ot.Sample(y[:, None]),
                                       ot.ComposedDistribution(marginals), strategy, selection)
    algo.run()
    res = algo.getResult()
    sob = ot.FunctionalChaosSobolIndices(res)
    s1 = np.array([sob.getSobolIndex(i) for i in range(d)])
    st = np.array([sob.getSobolTotalIndex(i) for i in range(d)])
    return {"first_order": s1, "total": st, "q2": _q2(ot, res, x, y),
            "degree": degree, "terms": len(res.getReducedBasis())}


def _q2(ot, res, x, y):
    """Leave-one-out Q2 of the least-squares fit on the selected terms:
    residual i left out is r_i / (1 - h_ii), h the hat matrix."""
    z = ot.Sample(np.array(res.getTransformation()(ot.Sample(x))))
    psi = np.column_stack([np.array(f(z)).ravel() for f in res.getReducedBasis()])
    pinv = np.linalg.pinv(psi)
    h = np.einsum("ij,ji->i", psi, pinv)
    r = y - psi @ (pinv @ y)
    with np.errstate(divide="ignore", invalid="ignore"):
        loo = r / (1 - h)
    var = np.var(y)
    if var == 0 or not np.all(np.isfinite(loo)):
        return float("nan")
    return float(1 - np.mean(loo ** 2) / var)
