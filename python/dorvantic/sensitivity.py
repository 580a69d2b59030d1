"""The estimators of a study's analysis, on plain arrays: first-order and
total Sobol indices from the A, B and AB blocks with bootstrap intervals,
Spearman and partial rank correlation, quantiles with distribution-free
intervals from order statistics. Called by analyse.py.
"""

import numpy as np
from scipy import stats


def sobol_indices(fa: np.ndarray, fb: np.ndarray, fab: np.ndarray) -> tuple:
    """First-order (Saltelli 2010) and total (Jansen 1999) indices.
    fa, fb: (N,) outputs of the A and B rows; fab: (..., N, d) outputs of
    the AB rows (leading axes: bootstrap replicates). The variance is that
    of the A and B outputs together."""
    fa = np.asarray(fa, float)
    fb = np.asarray(fb, float)
    fab = np.asarray(fab, float)
    y = np.concatenate([fa, fb], axis=-1)
    f0 = y.mean(axis=-1, keepdims=True)
    var = y.var(axis=-1)[..., None]
    # centring fB by the mean leaves the estimator unbiased and lowers its variance
    s1 = np.mean((fb - f0)[..., None] * (fab - fa[..., None]), axis=-2) / var
    st = 0.5 * np.mean((fa[..., None] - fab) ** 2, axis=-2) / var
    return s1, st


def sobol_bootstrap(fa: np.ndarray, fb: np.ndarray, fab: np.ndarray, n_boot: int,
                    rng: np.random.Generator, confidence: float) -> tuple:
    """Percentile intervals of the indices: base rows resampled with
    replacement, each with its A, B and AB runs together.
    Returns (s1_low, s1_high, st_low, st_high), each (d,)."""
    n = len(fa)
    fa, fb, fab = (np.asarray(v, float) for v in (fa, fb, fab))
    # resamples at a time: about 2e7 values (160 MB) however large the study
    chunk = max(1, min(n_boot, int(2e7 // (n * (fab.shape[1] + 2)))))
    s1s, sts = [], []
    left = n_boot
    while left > 0:
        m = min(chunk, left)
        idx = rng.integers(0, n, size=(m, n))
        s1, st = sobol_indices(fa[idx], fb[idx], fab[idx])
        s1s.append(s1)
        sts.append(st)
        left -= m
    s1s, sts = np.concatenate(s1s), np.concatenate(sts)
    q = [(1 - confidence) / 2, (1 + confidence) / 2]
    lo1, hi1 = np.nanquantile(s1s, q, axis=0)
    lot, hit = np.nanquantile(sts, q, axis=0)
    return lo1, hi1, lot, hit


def _ranks(a):
    return np.apply_along_axis(stats.rankdata, 0, a)


def rank_correlations(x: np.ndarray, y: np.ndarray, confidence: float) -> dict:
    """Spearman's rho and the partial rank correlation (PRCC: the correlation
    of the ranks of x_i and y once the ranks of the other parameters are
    regressed out) of each column of x (n, d) with y (n,), with intervals
    from Fisher's z (variance 1.06 / (n - 3 - k), k parameters held).
    Returns dict name -> (value, low, high), each (d,)."""
    x = np.asarray(x, float)
    y = np.asarray(y, float)
    n, d = x.shape
    nan = np.full(d, np.nan)
    if n < 4 or np.ptp(y) == 0:
        return {"spearman": (nan, nan, nan), "prcc": (nan, nan, nan)}
    rx, ry = _ranks(x), stats.rankdata(y)
    rho = np.array([_corr(rx[:, i], ry) for i in range(d)])
    prcc = np.empty(d)
    for i in range(d):
        z = np.column_stack([np.ones(n), np.delete(rx, i, axis=1)])
        ex = rx[:, i] - z @ np.linalg.lstsq(z, rx[:, i], rcond=None)[0]
        ey = ry - z @ np.linalg.lstsq(z, ry, rcond=None)[0]
        prcc[i] = _corr(ex, ey)
    zq = stats.norm.ppf((1 + confidence) / 2)
    out = {}
    for name, r, k in (("spearman", rho, 0), ("prcc", prcc, d - 1)):
        dof = n - 3 - k
        if dof <= 0:
            out[name] = (r, nan, nan)
            continue
        half = zq * np.sqrt(1.06 / dof)
        zr = np.arctanh(np.clip(r, -1 + 1e-15, 1 - 1e-15))
        out[name] = (r, np.tanh(zr - half), np.tanh(zr + half))
    return out


def _corr(a, b):
    sa, sb = np.std(a), np.std(b)
    if sa == 0 or sb == 0:
        return np.nan
    return float(np.mean((a - a.mean()) * (b - b.mean())) / (sa * sb))


def quantile(y: np.ndarray, p: float, confidence: float) -> tuple:
    """The p-quantile of the sample y with a distribution-free interval
    [y_(l), y_(u)] of order statistics: P(l <= B < u) >= confidence for
    B ~ Binomial(n, p), the count of values below the true quantile.
    A bound that n values cannot give is NaN."""
    y = np.sort(np.asarray(y, float))
    n = y.size
    if n == 0:
        return np.nan, np.nan, np.nan
    est = float(np.quantile(y, p))
    a = (1 - confidence) / 2
    # 1-based order statistics: P(B < lo) < a and P(B >= hi) <= a
    lo = int(stats.binom.ppf(a, n, p))
    hi = int(stats.binom.ppf(1 - a, n, p)) + 1
    low = float(y[lo - 1]) if lo >= 1 else np.nan
    high = float(y[hi - 1]) if hi <= n else np.nan
    return est, low, high


def sample_ladder(n: int, first: int = 10) -> list:
    """The sample counts of a convergence table: doubling from first, and n."""
    out, k = [], first
    while k < n:
        out.append(k)
        k *= 2
    if n > 0:
        out.append(n)
    return out
