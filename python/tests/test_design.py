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
    runs = designmod.runs(study(design, n, seed, PARAMS))
    assert len(runs) == n
    u = [streams_reference(design, n, seed, k) for k in range(4)]
    for i, r in enumerate(runs):
        assert list(r) == list(PARAMS)
        assert r["a"] == pytest.approx(2 + 3 * u[0][i], rel=1e-15)
        assert r["b"] == pytest.approx(1e-9 * 3 ** u[1][i], rel=1e-13)
        assert r["c"] == pytest.approx(statistics.NormalDist(1, 0.25).inv_cdf(u[2][i]), rel=1e-14)
        assert r["d"] == [10, 20, 30][min(int(3 * u[3][i]), 2)]


def test_streams_extension_keeps_the_earlier_values():
    short = designmod.runs(study("random", 5, 3, PARAMS))
    long = designmod.runs(study("random", 12, 3, PARAMS))
    assert long[:5] == short


def test_every_design_names_its_algorithm_and_version():
    for d in designmod.DESIGNS:
        rec = designmod.algorithm(study(d, 4, 1, PARAMS))
        assert isinstance(rec["algorithm"], str) and rec["algorithm"]
        assert isinstance(rec["version"], int)
