"""`dorvantic export ROOT --to netcdf|csv`: one run's results as one
self-describing NetCDF file (ROOT.nc) or as tidy CSV files
(ROOT_profiles.csv, ROOT_tdep.csv). Called by __main__; to_dataset is
also used by the tests to compare with the text files.
"""

import csv
import re

import numpy as np

from . import outputs

MINUS_INFINITY = -1e25   # how the files write minus infinity


def var_name(name):
    """A NetCDF/CF variable name for a column name such as '[Cu(I)_s]'."""
    s = re.sub(r"_+", "_", re.sub(r"[^A-Za-z0-9_]+", "_", name)).strip("_")
    if not s or not s[0].isalpha():
        s = "v_" + s
    return s


def _names(columns):
    out, seen = [], set()
    for c in columns:
        n = var_name(c)
        while n in seen:
            n += "_"
        seen.add(n)
        out.append(n)
    return out


def _attr(value):
    return value if isinstance(value, (int, float, str)) else str(value)


def to_dataset(run):
    """The run as an xarray Dataset (dimensions time and x for the
    profiles, tdep_time for the .tdep quantities)."""
    import xarray as xr
    ds = xr.Dataset()
    transient = [b for b in run.profiles if b.kind == "transient"]
    steady = [b for b in run.profiles if b.kind == "steady"]
    ref = (transient or steady or ([run.initial] if run.initial else [None]))[0]
    if ref is not None:
        names = _names(ref.columns)
        x = ref.data[:, 0]
        ds.coords["x"] = ("x", x, {"long_name": ref.columns[0], "units": ref.units[0] or "",
                                   "axis": "X"})
        if transient:
            unit = transient[0].time_unit
            ds.coords["time"] = ("time", np.array([b.time for b in transient]),
                                 {"long_name": "simulated time", "units": unit, "axis": "T"})
            for j in range(1, len(ref.columns)):
                arr = np.stack([b.data[:, j] for b in transient])
                ds[names[j]] = (("time", "x"), arr,
                                {"long_name": ref.columns[j], "units": ref.units[j] or ""})
        for tag, blocks in (("steady", steady[:1]), ("initial", [run.initial] if run.initial else [])):
            for b in blocks:
                for j in range(1, len(ref.columns)):
                    ds[names[j] + "_" + tag] = ("x", b.data[:, j], {
                        "long_name": "%s (%s)" % (ref.columns[j], "steady state" if tag == "steady"
                                                  else "initial profiles"),
                        "units": ref.units[j] or ""})
    if run.tdep is not None and run.tdep.data.size:
        t = run.tdep
        names = _names(t.columns)
        ds.coords["tdep_time"] = ("tdep_time", t.data[:, 0],
                                  {"long_name": t.columns[0], "units": t.units[0] or ""})
        for j in range(1, len(t.columns)):
            ds["tdep_" + names[j]] = ("tdep_time", t.data[:, j],
                                      {"long_name": t.columns[j], "units": t.units[j] or "",
                                       "comment": "%g stands for minus infinity" % MINUS_INFINITY})
        ds["tdep_commented"] = ("tdep_time", t.commented.astype("i1"),
                                {"long_name": "line written as a comment (the start values)"})
    ds.attrs["Conventions"] = "CF-1.8"
    ds.attrs["title"] = "DORVANTIC run %s" % run.name
    ds.attrs["source"] = " ".join(run.files)
    st = run.stat
    ds.attrs["termination_code"] = st.code if st.code is not None else -999
    ds.attrs["termination_message"] = st.message
    ds.attrs["cpu_time_seconds"] = float(st.cpu_time)
    ds.attrs["job_started"] = st.started
    ds.attrs["job_terminated"] = st.terminated
    for k, v in run.par.items():
        ds.attrs[k] = _attr(v)
        if k in run.par_units:
            ds.attrs[k + "_units"] = run.par_units[k]
    return ds


def write_netcdf(run, path):
    to_dataset(run).to_netcdf(path, engine="netcdf4")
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
