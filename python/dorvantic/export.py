"""`dorvantic export ROOT --to netcdf|csv`: one run's results as one
self-describing NetCDF file (ROOT.nc, CF conventions) or as tidy CSV files
(ROOT_profiles.csv, ROOT_tdep.csv). Called by __main__; to_dataset is the
run's Dataset behind dorvantic.open_run, and the study's results.nc uses
the same CF helpers.

CF rules kept here: every time in s (units "s", standard_name "time",
axis "T", the run's tStart as an attribute; a model's time is no calendar
date, so there is no epoch), coordinates without a fill value, minus
infinity as IEEE -inf where a model documents a stand-in for it, the
input parameters as attributes named par_NAME (their units in
units_par_NAME) so that none can overwrite title, source or history.
"""

import csv
import datetime
import re
import warnings

import numpy as np

from . import outputs
from .timeunits import TIME_UNITS

# .tdep columns (name, unit) whose model writes a stand-in for minus
# infinity, and that value: demo1's Ecorr (V) is -1e25 when there is no
# current at all (demo1_output.h). Only exactly that value in such a column
# is mapped.
MINUS_INFINITY_STAND_INS = {("Ecorr", "V"): -1e25}

PARAMETER_PREFIX = "par_"
UNITS_PREFIX = "units_par_"


def var_name(name):
    """A NetCDF/CF variable name for a column name such as '[Cu(I)_s]'."""
    s = re.sub(r"_+", "_", re.sub(r"[^A-Za-z0-9_]+", "_", name)).strip("_")
    if not s or not s[0].isalpha():
        s = "v_" + s
    return s


def names(columns):
    """Distinct variable names for a heading's column names."""
    out, seen = [], set()
    for c in columns:
        n = var_name(c)
        while n in seen:
            n += "_"
        seen.add(n)
        out.append(n)
    return out


def stand_in(column, unit):
    """The documented stand-in for minus infinity of a .tdep column, or None."""
    return MINUS_INFINITY_STAND_INS.get((column, unit))


def minus_infinity(column, unit, values):
    """The column's values with the model's documented stand-in for minus
    infinity (if it has one) as -inf."""
    v = np.array(values, float)
    stand_in = MINUS_INFINITY_STAND_INS.get((column, unit))
    if stand_in is not None:
        v[v == stand_in] = -np.inf
    return v


def time_seconds(values, unit, what):
    """(times in s, CF attributes) of a time axis in the files' unit."""
    v = np.asarray(values, float)
    attrs = {"long_name": what}
    if unit in TIME_UNITS:
        attrs.update(units="s", standard_name="time", axis="T")
        return v * TIME_UNITS[unit], attrs
    warnings.warn("unknown time unit %r: %s kept in it" % (unit, what))
    attrs["units"] = unit or "1"
    return v, attrs


def utc_now():
    return datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ")


def history(command):
    """A CF history line: when and by what the file was made."""
    return "%s: %s" % (utc_now(), command)


def no_coordinate_fill(ds):
    """Encodings that write the coordinates without a _FillValue."""
    return {c: {"_FillValue": None} for c in ds.coords}


def _attr(value):
    return value if isinstance(value, (int, float, str)) else str(value)


def _t_start(run):
    t0 = run.par.get("tStart", run.stat.t_start)
    unit = run.par_units.get("tStart", run.stat.time_unit)
    if isinstance(t0, (int, float)) and unit in TIME_UNITS:
        return float(t0) * TIME_UNITS[unit]
    return np.nan


def to_dataset(run):
    """The run as an xarray Dataset: the profiles over (time, x), the
    steady state and initial profiles over x, the .tdep quantities over
    their own time axis tdep_time; both time axes in s."""
    import xarray as xr
    ds = xr.Dataset()
    t_start = _t_start(run)
    transient = [b for b in run.profiles if b.kind == "transient"]
    steady = [b for b in run.profiles if b.kind == "steady"]
    ref = (transient or steady or ([run.initial] if run.initial else [None]))[0]
    if ref is not None:
        vnames = names(ref.columns)
        ds.coords["x"] = ("x", ref.data[:, 0], {"long_name": ref.columns[0],
                                                "units": ref.units[0] or "1", "axis": "X"})
        if transient:
            t, attrs = time_seconds([b.time for b in transient],
                                    transient[0].time_unit or run.stat.time_unit,
                                    "simulated time t of the profiles")
            attrs["tStart"] = t_start
            ds.coords["time"] = ("time", t, attrs)
            for j in range(1, len(ref.columns)):
                arr = np.stack([b.data[:, j] for b in transient])
                ds[vnames[j]] = (("time", "x"), arr,
                                 {"long_name": ref.columns[j], "units": ref.units[j] or "1"})
        for tag, blocks in (("steady", steady[:1]), ("initial", [run.initial] if run.initial else [])):
            for b in blocks:
                for j in range(1, len(ref.columns)):
                    ds[vnames[j] + "_" + tag] = ("x", b.data[:, j], {
                        "long_name": "%s (%s)" % (ref.columns[j], "steady state" if tag == "steady"
                                                  else "initial profiles"),
                        "units": ref.units[j] or "1"})
    if run.tdep is not None and run.tdep.data.size:
        t = run.tdep
        tnames = names(t.columns)
        tt, attrs = time_seconds(t.data[:, 0], t.units[0], "simulated time t of the .tdep lines")
        attrs["tStart"] = t_start
        ds.coords["tdep_time"] = ("tdep_time", tt, attrs)
        for j in range(1, len(t.columns)):
            a = {"long_name": t.columns[j], "units": t.units[j] or "1"}
            if stand_in(t.columns[j], t.units[j]) is not None:
                a["comment"] = "-inf where the model wrote %g, its stand-in for minus infinity" % (
                    stand_in(t.columns[j], t.units[j]))
            ds["tdep_" + tnames[j]] = ("tdep_time", minus_infinity(t.columns[j], t.units[j],
                                                                   t.data[:, j]), a)
        ds["tdep_commented"] = ("tdep_time", t.commented.astype("i1"), {
            "long_name": "whether the .tdep line was written as a comment", "units": "1",
            "flag_values": np.array([0, 1], "i1"),
            "flag_meanings": "data_line comment_line_of_the_start_values"})
    ds.attrs["Conventions"] = "CF-1.8"
    ds.attrs["title"] = "DORVANTIC run %s" % run.name
    ds.attrs["source"] = " ".join(run.files)
    ds.attrs["history"] = history("dorvantic export %s" % run.root)
    st = run.stat
    ds.attrs["termination_code"] = st.code if st.code is not None else -999
    ds.attrs["termination_message"] = st.message
    ds.attrs["cpu_time_seconds"] = float(st.cpu_time)
    ds.attrs["job_started"] = st.started
    ds.attrs["job_terminated"] = st.terminated
    for k, v in run.par.items():
        ds.attrs[PARAMETER_PREFIX + k] = _attr(v)
        if k in run.par_units:
            ds.attrs[UNITS_PREFIX + k] = run.par_units[k]
    return ds


def write_netcdf(run, path):
    ds = to_dataset(run)
    ds.to_netcdf(path, engine="netcdf4", encoding=no_coordinate_fill(ds))
    return path


def _head(name, unit):
    return "%s (%s)" % (name, unit) if unit else name


def write_csv(run, prefix):
    """prefix_profiles.csv (one row per output and node) and prefix_tdep.csv."""
    written = []
    blocks = ([run.initial] if run.initial else []) + list(run.profiles)
    if blocks:
        p = prefix + "_profiles.csv"
        ref = blocks[0]
        with open(p, "w", newline="") as f:
            w = csv.writer(f)
            w.writerow(["output", "kind", _head("time", ref.time_unit or "sec")]
                       + [_head(c, u) for c, u in zip(ref.columns, ref.units)])
            for i, b in enumerate(blocks):
                for row in b.data:
                    w.writerow([i, b.kind, "" if np.isnan(b.time) else repr(b.time)]
                               + [repr(v) for v in row])
        written.append(p)
    if run.tdep is not None:
        p = prefix + "_tdep.csv"
        t = run.tdep
        with open(p, "w", newline="") as f:
            w = csv.writer(f)
            w.writerow([_head(c, u) for c, u in zip(t.columns, t.units)] + ["commented"])
            for row, c in zip(t.data, t.commented):
                w.writerow([repr(v) for v in row] + [int(c)])
        written.append(p)
    return written


def main(args):
    run = outputs.load_run(args.root)
    if args.to == "netcdf":
        files = [write_netcdf(run, args.root + ".nc")]
    else:
        files = write_csv(run, args.root)
    print("wrote %s" % " ".join(files))
    return 0
