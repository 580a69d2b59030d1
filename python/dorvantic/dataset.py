"""One xarray Dataset per run or per study: dorvantic.open_run(ROOT) and
dorvantic.open_study(DIR), and the study's results.nc, which the sweep
writes through write_results_nc after each table it writes.

A study's Dataset has a dimension `run` (the table's run numbers) and
holds the table (the parameters, the results, status, message, ...) as
variables with their units (the parameters' from the runs' .par record,
the results' from the .tdep heading or the run value they take), and
every run's .tdep quantities over (run, time) on one common time axis.
That axis (in s) is a fixed log grid, TIMES_PER_DECADE points a decade at
the powers 10^(k/20) s, from the earliest first positive time of any run
to the latest last time, both ends included. Each run's values are
interpolated linearly in ln t between its two .tdep lines around each
point (a point on a line takes that line); outside a run's own span
(span_start to span_end) they are NaN. The line at t = 0, the start
values, has no place on a log axis and is left out.
"""

import json
import os
import tomllib

import numpy as np

from . import export, outputs, study as studymod
from .timeunits import TIME_UNITS

TIMES_PER_DECADE = 20

# Units of the results a run's .stat gives (`value = ...`).
RUN_VALUE_UNITS = {"code": "1", "cpu_time": "s", "steps": "1", "iterations": "1"}
# Columns of the table beside the parameters and results.
TEXT_COLUMNS = ("message", "reason", "block")
TABLE_ATTRS = {
    "status": {"long_name": "exit status of the run (negative: the tool could not run it)",
               "units": "1"},
    "message": {"long_name": "termination message"},
    "reason": {"long_name": "the program's whole reason for a failed run"},
    "block": {"long_name": "block of the Sobol design (A, B or AB:NAME)"},
    "base_row": {"long_name": "row of the base sample the run belongs to", "units": "1"},
}


def open_run(root):
    """One run's Dataset (as `dorvantic export` writes it), from its files."""
    return export.to_dataset(outputs.load_run(root, warn=False))


def open_study(study_dir, times=None):
    """The study's Dataset, read from its folder (results.csv, study.json
    and each run's files). times: the common time axis in s instead of
    the log grid."""
    return study_dataset(study_dir, times)


def _definitions(meta):
    """The study file's design, samples, seed and its [parameters] and
    [results] entries: as the sweep recorded them in study.json, else from
    the study file itself."""
    defs = meta.get("definitions")
    if defs is not None:
        return defs
    try:
        with open(meta["study"], "rb") as f:
            doc = tomllib.load(f)
    except (OSError, KeyError, tomllib.TOMLDecodeError):
        return {}
    return dict(doc.get("study", {}), parameters=doc.get("parameters", {}),
                results=doc.get("results", {}))


def log_grid(first, last, per_decade=TIMES_PER_DECADE):
    """Points 10^(k/per_decade) strictly between first and last, and both ends."""
    k0 = int(np.floor(np.log10(first) * per_decade)) + 1
    k1 = int(np.ceil(np.log10(last) * per_decade)) - 1
    inner = 10.0 ** (np.arange(k0, k1 + 1) / per_decade)
    inner = inner[(inner > first) & (inner < last)]
    return np.unique(np.r_[first, inner, last])


def interp_ln_t(t, y, grid):
    """y(t) at the grid times, linear in ln t between neighbouring lines;
    NaN outside [t[0], t[-1]]. A -inf neighbour (minus infinity) gives
    -inf between it and the next line; t holds increasing positive times."""
    out = np.full(grid.shape, np.nan)
    lt, lg = np.log(t), np.log(grid)
    inside = (lg >= lt[0]) & (lg <= lt[-1])
    if lt.size == 1:
        out[inside] = y[0]
        return out
    j = np.clip(np.searchsorted(lt, lg[inside], side="right"), 1, lt.size - 1)
    a, b = y[j - 1], y[j]
    w = (lg[inside] - lt[j - 1]) / (lt[j] - lt[j - 1])
    with np.errstate(invalid="ignore"):
        v = np.where(np.isinf(a) | np.isinf(b), np.minimum(a, b), a + w * (b - a))
    v = np.where(w == 0, a, np.where(w == 1, b, v))
    out[inside] = v
    return out


def _positive_lines(table):
    """Times in s and values of a .tdep table's lines at t > 0, increasing
    in t (of lines at the same time the last one)."""
    t = table.data[:, 0] * TIME_UNITS[table.units[0]]
    keep = t > 0
    t, data = t[keep], table.data[keep, 1:]
    # the last of equal times: unique on the reversed order
    rt = t[::-1]
    _, first = np.unique(rt, return_index=True)
    idx = (t.size - 1 - first)
    return t[idx], data[idx]


def _read_table(study_dir):
    import pandas as pd
    df = pd.read_csv(os.path.join(study_dir, "results.csv"),
                     dtype={c: str for c in TEXT_COLUMNS}, keep_default_na=False,
                     float_precision="round_trip",
                     na_values={c: ["nan", "NaN", ""] for c in ("run",)})
    for c in df.columns:
        # a column with empty cells (a failed run's results) is read as
        # text: numbers again when every other cell is one
        if c not in TEXT_COLUMNS and df[c].dtype == object:
            cells = [v.strip() for v in df[c]]
            if all(v == "" or outputs.is_number(v) for v in cells):
                df[c] = [float(v) if v else np.nan for v in cells]
    return df


def _result_unit(entry, tdep_heads):
    """A result's unit: its .tdep column's, or that of the run value."""
    if "value" in entry:
        return RUN_VALUE_UNITS.get(entry["value"], "1")
    column = _result_column(entry, tdep_heads)
    return (column[1] or "1") if column else None


def _result_column(entry, tdep_heads):
    """(name, unit) of the .tdep column a result is taken from, or None."""
    col = entry.get("column")
    if tdep_heads is None or col is None:
        return None
    names, units = tdep_heads
    i = col - 1 if isinstance(col, int) else (names.index(col) if col in names else -1)
    return (names[i], units[i]) if 0 <= i < len(names) else None


def study_dataset(study_dir, times=None):
    """The Dataset of open_study (see the module's text)."""
    import xarray as xr
    meta = studymod.read_meta(study_dir)
    defs = _definitions(meta)
    par_defs, res_defs = defs.get("parameters", {}), defs.get("results", {})
    df = _read_table(study_dir)
    runs = df["run"].astype(int).to_numpy()
    tables, par_units = {}, None
    for r in runs:
        root = os.path.join(study_dir, "runs", studymod.run_dir_name(int(r)), studymod.ROOT)
        if os.path.exists(root + ".tdep"):
            tab = outputs.read_tdep(root + ".tdep")
            if tab.data.size and tab.units[0] in TIME_UNITS:
                tables[r] = tab
        if par_units is None and os.path.exists(root + ".par"):
            par_units = outputs.read_par(root + ".par")[1]
    ref = next(iter(tables.values()), None)
    tdep_heads = (ref.columns, ref.units) if ref is not None else None

    ds = xr.Dataset(coords={"run": ("run", runs, {"long_name": "run number (runs/run-NNNNN)",
                                                  "units": "1"})})
    params = meta.get("parameters", [])
    results = meta.get("results", [])
    for c in df.columns:
        if c == "run":
            continue
        vals = df[c].to_numpy()
        attrs = dict(TABLE_ATTRS.get(c, {}))
        if c in TEXT_COLUMNS or vals.dtype == object:
            vals = np.array([str(v) for v in vals], dtype=object)
        if c in params:
            attrs["long_name"] = "input parameter %s" % c
            attrs["units"] = (par_units or {}).get(c) or "1"
            if c in par_defs:
                attrs["varied_as"] = json.dumps(par_defs[c])
        elif c in results:
            entry = res_defs.get(c, {})
            attrs["long_name"] = "result %s" % c
            attrs["units"] = _result_unit(entry, tdep_heads) or "1"
            attrs["definition"] = json.dumps(entry)
            column = _result_column(entry, tdep_heads)
            if column is not None and vals.dtype.kind == "f":
                vals = export.minus_infinity(*column, vals)
        elif "units" not in attrs and vals.dtype != object:
            attrs["units"] = "1"
        ds[c] = ("run", vals, attrs)

    lines = {r: _positive_lines(t) for r, t in tables.items()}
    lines = {r: v for r, v in lines.items() if v[0].size}
    if lines:
        if times is None:
            first = min(t[0] for t, _ in lines.values())
            last = max(t[-1] for t, _ in lines.values())
            times = log_grid(first, last)
        times = np.asarray(times, float)
        ds.coords["time"] = ("time", times, {
            "long_name": "simulated time t (common axis of the runs' .tdep lines)",
            "units": "s", "standard_name": "time", "axis": "T"})
        start = np.full(runs.size, np.nan)
        end = np.full(runs.size, np.nan)
        taken = set(ds.variables)
        tnames = export.names(ref.columns)
        for j in range(1, len(ref.columns)):
            name = tnames[j] if tnames[j] not in taken else "tdep_" + tnames[j]
            arr = np.full((runs.size, times.size), np.nan)
            for i, r in enumerate(runs):
                if r in lines and lines[r][1].shape[1] >= j:
                    t, data = lines[r]
                    y = export.minus_infinity(ref.columns[j], ref.units[j], data[:, j - 1])
                    arr[i] = interp_ln_t(t, y, times)
                    start[i], end[i] = t[0], t[-1]
            attrs = {"long_name": "%s (.tdep), interpolated in ln t" % ref.columns[j],
                     "units": ref.units[j] or "1"}
            ds[name] = (("run", "time"), arr, attrs)
        ds["span_start"] = ("run", start, {"long_name": "first time > 0 of the run's .tdep lines",
                                           "units": "s"})
        ds["span_end"] = ("run", end, {"long_name": "last time of the run's .tdep lines",
                                       "units": "s"})
    ds.attrs["Conventions"] = "CF-1.8"
    ds.attrs["title"] = "DORVANTIC study %s" % os.path.basename(os.path.abspath(study_dir))
    ds.attrs["source"] = meta.get("executable", "")
    ds.attrs["study"] = meta.get("study", "")
    for k in ("design", "samples", "seed"):
        if k in defs:
            ds.attrs[k] = defs[k]
    if isinstance(meta.get("design"), dict):
        ds.attrs["design_algorithm"] = json.dumps(meta["design"])
    ds.attrs["history"] = export.history("dorvantic: the table %s with the runs' .tdep files"
                                         % os.path.join(study_dir, "results.csv"))
    return ds


def write_results_nc(study_dir, path=None):
    """The study's results.nc (written atomically): its Dataset with CF
    content. Called by the sweep after each results.csv it writes."""
    path = path or os.path.join(study_dir, "results.nc")
    ds = study_dataset(study_dir)
    tmp = path + ".tmp"
    ds.to_netcdf(tmp, engine="netcdf4", encoding=export.no_coordinate_fill(ds))
    os.replace(tmp, path)
    return path
