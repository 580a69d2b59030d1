"""One Dataset per study and per run (open_study, open_run), the study's
results.nc and a run's ROOT.nc as CF files: each rule checked on the file
itself (with netCDF4, below xarray's decoding) and against the runs' text
files read independently."""

import csv
import math
import os
import warnings

import numpy as np
import pytest

from conftest import SHORT, dorvantic, plain_tdep, run_by_hand
import dorvantic as dv
from dorvantic import dataset

YEAR = 31556926.0


def read_csv(path):
    with open(path, newline="") as f:
        return list(csv.DictReader(f))


def ok_runs(out):
    return [r for r in read_csv(os.path.join(out, "results.csv")) if r["status"] == "0"]


def tdep_of(out, run):
    return plain_tdep(os.path.join(out, "runs", "run-%05d" % int(run), "run.tdep"))


@pytest.mark.parametrize("t, y, grid, want", [
    ([1.0, 10.0], [0.0, 2.0], [1.0, math.sqrt(10.0), 10.0], [0.0, 1.0, 2.0]),
    ([1.0, 10.0], [5.0, 7.0], [0.5, 20.0], [np.nan, np.nan]),          # outside the span
    ([1.0, 10.0, 100.0], [-np.inf, 3.0, 4.0], [1.0, 2.0, 10.0, 50.0],
     [-np.inf, -np.inf, 3.0, 3.0 + math.log(5.0) / math.log(10.0)]),
    ([4.0], [9.0], [3.0, 4.0, 5.0], [np.nan, 9.0, np.nan]),           # one line
])
def test_interpolation_in_ln_t(t, y, grid, want):
    got = dataset.interp_ln_t(np.array(t), np.array(y), np.array(grid))
    np.testing.assert_allclose(got, want, rtol=1e-14)


def test_log_grid_holds_both_ends_and_the_twentieths_of_decades_between():
    g = dataset.log_grid(9e-4, 1.6e16)
    assert g[0] == 9e-4 and g[-1] == 1.6e16 and (np.diff(g) > 0).all()
    inner = np.log10(g[1:-1]) * 20
    np.testing.assert_allclose(inner, np.round(inner), atol=1e-9)
    assert np.round(inner[0]) == math.floor(math.log10(9e-4) * 20) + 1
    assert len(g) == 2 + np.round(inner[-1]) - np.round(inner[0]) + 1


@pytest.fixture(scope="module")
def study_ds(small_study):
    return dv.open_study(small_study[0])


def test_open_study_holds_the_table_with_units(study_ds, small_study):
    out = small_study[0]
    table = read_csv(os.path.join(out, "results.csv"))
    ds = study_ds
    assert [int(r["run"]) for r in table] == list(ds.run.values)
    for name in ("Cmed2", "D0", "tEnd", "icorr_end", "ecorr_min", "charge_end", "status"):
        np.testing.assert_array_equal(ds[name].values, [float(r[name]) for r in table])
    assert list(ds.message.values) == [r["message"] for r in table]
    units = {"Cmed2": "mol/m^3", "D0": "m^2/s", "tEnd": "sec", "icorr_end": "microA/m^2",
             "ecorr_min": "V", "charge_end": "C/m^2", "code": "1", "cpu": "s", "status": "1",
             "icorr": "microA/m^2", "Ecorr": "V", "Int_icorr": "C/m^2", "time": "s"}
    assert {k: ds[k].attrs["units"] for k in units} == units


def test_every_runs_tdep_on_the_common_axis(study_ds, small_study):
    """Inside each run's span every point is its .tdep interpolated in
    ln t; outside, and for a run without a .tdep, NaN."""
    out = small_study[0]
    ds = study_ds
    assert ds.icorr.dims == ("run", "time")
    t = ds.time.values
    for r in ds.run.values:
        row = ds.sel(run=r)
        if int(row.status) != 0:
            assert row.icorr.isnull().all() and np.isnan(float(row.span_end))
            continue
        ref = tdep_of(out, r)
        ref = ref[ref[:, 0] > 0]
        ts = ref[:, 0] * YEAR
        assert float(row.span_start) == ts[0] and float(row.span_end) == ts[-1]
        inside = (t >= ts[0]) & (t <= ts[-1])
        assert inside.sum() > 100 and not row.icorr.isnull()[inside].any()
        assert row.icorr.isnull()[~inside].all()
        for j, name in ((1, "icorr"), (2, "Ecorr"), (3, "Int_icorr")):
            want = np.interp(np.log(t[inside]), np.log(ts), ref[:, j])
            np.testing.assert_allclose(row[name].values[inside], want, rtol=1e-12)
    q = ds.icorr.quantile([0.05, 0.5, 0.95], dim="run")
    assert q.dims == ("quantile", "time")
    ok = ds.status == 0
    np.testing.assert_allclose(q.sel(quantile=0.5), ds.icorr.where(ok, drop=True).median("run"))


def _nc_attrs(path):
    """{variable: its attributes} and the global attributes, as stored."""
    import netCDF4
    with netCDF4.Dataset(path) as nc:
        return ({k: {a: v.getncattr(a) for a in v.ncattrs()} for k, v in nc.variables.items()},
                {a: nc.getncattr(a) for a in nc.ncattrs()},
                {k: v.dtype for k, v in nc.variables.items()})


def _opens_without_a_warning(path):
    import xarray as xr
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        with xr.open_dataset(path) as ds:
            ds.load()
    assert [str(w.message) for w in caught] == []


def _cf_time(attrs):
    assert attrs["units"] == "s" and attrs["standard_name"] == "time" and attrs["axis"] == "T"


def test_results_nc_is_cf(small_study, study_ds):
    import xarray as xr
    out = small_study[0]
    path = os.path.join(out, "results.nc")
    var, glob, dtypes = _nc_attrs(path)
    assert glob["Conventions"] == "CF-1.8" and "dorvantic" in glob["history"]
    _cf_time(var["time"])
    for coord in ("time", "run"):
        assert "_FillValue" not in var[coord]
    # units on every variable that holds numbers; texts carry a long_name
    for k, a in var.items():
        if dtypes[k] is str:
            assert k in ("message", "reason") and a["long_name"]
        else:
            assert a.get("units"), k
    _opens_without_a_warning(path)
    with xr.open_dataset(path) as ds:
        xr.testing.assert_identical(ds.assign_attrs(history=""),
                                    study_ds.assign_attrs(history=""))


@pytest.fixture(scope="module")
def runs(demo1, tmp_path_factory):
    """Two exported runs: the short run, and one without oxygen, whose
    Ecorr is minus infinity throughout (demo1 writes -1e25)."""
    d = str(tmp_path_factory.mktemp("cf"))
    run_by_hand(demo1, d, "out", SHORT)
    run_by_hand(demo1, d, "dry", SHORT + "Cmed1 0\nCmed2 0\n")
    for root in ("out", "dry"):
        dorvantic("export", root, cwd=d)
    return d


def test_run_netcdf_is_cf(runs):
    import xarray as xr
    root = os.path.join(runs, "out")
    var, glob, _ = _nc_attrs(root + ".nc")
    assert glob["Conventions"] == "CF-1.8" and "dorvantic export" in glob["history"]
    for coord in ("time", "tdep_time"):
        _cf_time(var[coord])
        assert var[coord]["tStart"] == 0.0
    for coord in ("time", "tdep_time", "x"):
        assert "_FillValue" not in var[coord]
    assert all(a.get("units") for a in var.values())
    # the parameters are a prefixed group: none stands beside title, source, history
    from dorvantic import outputs
    par, units = outputs.read_par(root + ".par")
    own = {"Conventions", "title", "source", "history", "termination_code",
           "termination_message", "cpu_time_seconds", "job_started", "job_terminated"}
    assert set(glob) == own | {"par_" + k for k in par} | {"units_par_" + k for k in units}
    assert glob["par_D0"] == 1.7e-9 and glob["units_par_D0"] == "m^2/s"
    _opens_without_a_warning(root + ".nc")
    with xr.open_dataset(root + ".nc") as ds:
        # both time axes in s: the .tdep's years and the profiles' seconds
        np.testing.assert_array_equal(ds.tdep_time.values, plain_tdep(root + ".tdep")[:, 0] * YEAR)
        heads = [l for k in range(1, 6) for l in open("%s.%d" % (root, k))
                 if "Transient results for t = " in l]
        np.testing.assert_array_equal(ds.time.values, [float(l.split()[6]) for l in heads])
        assert ds.time.values[-1] == 1e7


def test_minus_infinity_is_ieee_only_where_the_model_documents_it(runs):
    import xarray as xr
    root = os.path.join(runs, "dry")
    text = plain_tdep(root + ".tdep")
    assert (text[:, 2] == -1e25).all() and (text[:, 1] == 0).all()
    with xr.open_dataset(root + ".nc") as ds:
        assert np.isneginf(ds.tdep_Ecorr.values).all()
        np.testing.assert_array_equal(ds.tdep_icorr.values, text[:, 1])
        np.testing.assert_array_equal(ds.tdep_Int_icorr.values, text[:, 3])


def test_open_study_reads_every_column_of_the_table_form(tmp_path):
    """The shared table's form: 1-based runs, Sobol block columns, empty
    results of a failed run, its reason, a parameter given as texts."""
    import json
    (tmp_path / "study.json").write_text(json.dumps({
        "study": "s.toml", "executable": "model", "parameters": ["a", "mode"],
        "results": ["r", "e_min"], "definitions": {"design": "sobol", "parameters": {
            "a": {"uniform": [0, 1]}, "mode": ["fast", "slow"]},
            "results": {"r": {"value": "steps"}, "e_min": {"column": 3, "stat": "min"}}}}))
    (tmp_path / "results.csv").write_text(
        "run,block,base_row,a,mode,r,e_min,status,message,reason\n"
        "1,A,1,0.1,fast,12,-1e+25,0,Completed successfully,\n"
        "2,B,1,0.30000000000000004,slow,,,254,\"Correct the illegal input value(s), rerun\","
        "\"Required: a > 0\"\n")
    # run 1's .tdep: demo1's heading, Ecorr at its stand-in for minus infinity
    os.makedirs(tmp_path / "runs" / "run-00001")
    (tmp_path / "runs" / "run-00001" / "run.tdep").write_text(
        "#time (years)  icorr (microA/m^2)  Ecorr (V)  Int_icorr (C/m^2)\n"
        "# 0 0 -1e+25 0\n 1 0 -1e+25 0\n 2 1e-3 -0.5 1\n")
    ds = dv.open_study(str(tmp_path))
    assert ds.e_min.attrs["units"] == "V"
    np.testing.assert_array_equal(ds.e_min.values, [-np.inf, np.nan])
    np.testing.assert_array_equal(ds.Ecorr.sel(run=1).values[[0, -1]], [-np.inf, -0.5])
    assert (ds.Ecorr.sel(run=1).values[:-1] == -np.inf).all()
    assert list(ds.run.values) == [1, 2] and list(ds.block.values) == ["A", "B"]
    assert ds.a.values[1] == 0.30000000000000004
    assert list(ds["mode"].values) == ["fast", "slow"]
    np.testing.assert_array_equal(ds.r.values, [12.0, np.nan])
    assert ds.r.attrs["units"] == "1" and ds.a.attrs["units"] == "1"
    assert list(ds.reason.values) == ["", "Required: a > 0"]
    assert list(ds.message.values)[1] == "Correct the illegal input value(s), rerun"
    assert ds.attrs["design"] == "sobol" and ds.time.values[-1] == 2 * YEAR
    path = dataset.write_results_nc(str(tmp_path))
    _opens_without_a_warning(path)


def test_the_stand_in_is_mapped_only_in_its_documented_column():
    from dorvantic import export
    v = [-1e25, -0.7]
    np.testing.assert_array_equal(export.minus_infinity("Ecorr", "V", v), [-np.inf, -0.7])
    for column, unit in (("Ecorr", "mV"), ("icorr", "microA/m^2"), ("E", "V")):
        np.testing.assert_array_equal(export.minus_infinity(column, unit, v), v)
