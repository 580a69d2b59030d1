"""A study's row of one finished run, from its files alone: the chosen
results (a .tdep column at the end, at a time, or its max/min; a value of
the .stat), its status, the termination message and, for a failed run,
the program's whole reason. Called by study.sweep for local runs and by
the Dask task on a worker (this module travels to the workers by value).
"""

import math
import os
import re

import numpy as np

from . import outputs
from .timeunits import TIME_UNITS

ROOT = "run"                     # output root of every run in its folder
LOG = ROOT + ".log"


# The lines of a program's log that say what was wrong with its input.
_WARNING_RE = re.compile(r"^\s*(Unknown input parameter|The input value of|Required:|"
                         r"The .* cannot be|.*WARNING)")


def _seconds(unit):
    if unit is None:
        raise ValueError("the .tdep time column has no unit")
    if unit not in TIME_UNITS:
        raise ValueError("unknown time unit %r of the .tdep time column" % unit)
    return TIME_UNITS[unit]


def column_problem(tdep, results):
    """Why a [results] column cannot be taken from this .tdep (or None)."""
    for name, entry in results.items():
        col = entry.get("column")
        if col is None:
            continue
        if isinstance(col, int):
            if col > len(tdep.columns):
                return "result %s: column %d, but the .tdep has %d columns (%s)" % (
                    name, col, len(tdep.columns), ", ".join(tdep.columns))
        elif col not in tdep.columns:
            return "result %s: no column %r in the .tdep heading (its columns: %s)" % (
                name, col, ", ".join(tdep.columns))
    return None


def tdep_value(tdep, entry):
    """One result from a .tdep table: a column at the end, at a time (in
    seconds; the line at it, or interpolated in ln t), or its max/min. A
    time outside the run's lines is an error, not a NaN."""
    col = tdep.column(entry["column"])
    if col.size == 0:
        raise ValueError("the .tdep holds no line")
    if "stat" in entry:
        return float(np.max(col) if entry["stat"] == "max" else np.min(col))
    if entry["at"] == "end":
        return float(col[-1])
    t = tdep.data[:, 0] * _seconds(tdep.units[0])
    at = float(entry["at"])
    near = np.nonzero(np.abs(t - at) <= 1e-7 * abs(at))[0]
    if near.size:
        return float(col[near[-1]])
    if not t[0] < at < t[-1]:
        raise ValueError("at = %g s lies outside the run's times, %g s to %g s" % (
            at, t[0], t[-1]))
    pos = t > 0
    if at > t[pos][0]:
        return float(np.interp(math.log(at), np.log(t[pos]), col[pos]))
    return float(np.interp(at, t, col))


def reason(run_dir, stat=None, log=LOG):
    """The program's own account of what went wrong: the lines its .stat
    holds before the job's dates (the Required: lines, an illegal value)
    and the warnings of its log, each once, in order."""
    lines = []
    if stat is not None:
        # what the program wrote before the file's header and table
        for line in stat.lines:
            if line.startswith(("#", "Job started on")) or "simulated" in line:
                break
            if line.strip():
                lines.append(line.strip())
        if stat.terminated_at:
            lines.append(stat.terminated_at)
    try:
        with open(os.path.join(run_dir, log), errors="replace") as f:
            for line in f:
                if _WARNING_RE.match(line):
                    lines.append(line.strip())
    except OSError:
        pass
    return "; ".join(dict.fromkeys(lines))


def collect(run_dir, status, results):
    """The row of one finished run: its results, status, message and
    reason (from its .stat, .tdep and log)."""
    root = os.path.join(run_dir, ROOT)
    row = {}
    try:
        st = outputs.read_stat(root + ".stat")
    except OSError:
        st = None
    if st is None:
        msg = "no %s.stat" % ROOT
        log = root + ".log"
        if os.path.exists(log):
            with open(log, errors="replace") as f:
                tail = [l.strip() for l in f.read().splitlines() if l.strip()]
            if tail:
                msg += "; " + tail[-1]
        for name in results:
            row[name] = math.nan
        row["status"], row["message"] = status, msg
        row["reason"] = reason(run_dir)
        return row
    tdep = None
    if st.steady != 1 and os.path.exists(root + ".tdep"):
        tdep = outputs.read_tdep(root + ".tdep")
    notes = []
    for name, entry in results.items():
        try:
            if "value" in entry:
                v = {"code": st.code, "cpu_time": st.cpu_time,
                     "steps": st.totals.get("steps"),
                     "iterations": st.totals.get("iterations")}[entry["value"]]
                row[name] = math.nan if v is None else v
            elif tdep is None:
                row[name] = math.nan
                if status == 0:
                    notes.append("%s: the run wrote no .tdep" % name)
            else:
                row[name] = tdep_value(tdep, entry)
        except (ValueError, IndexError, KeyError) as e:
            row[name] = math.nan
            if status == 0:     # a failed run's missing results need no note
                notes.append("%s: %s" % (name, e))
    row["status"] = status
    row["message"] = st.message or ("exit status %d" % status)
    if notes:
        row["message"] += " (" + "; ".join(notes) + ")"
    if status == 0:
        row["reason"] = "; ".join(notes)
    else:
        row["reason"] = reason(run_dir, st)
    return row


def timed_out(row, seconds):
    """The row of a run that the sweep ended at its timeout: status -2, the
    program's own end in the reason."""
    row = dict(row)
    row["reason"] = "; ".join(x for x in (row["message"], row.get("reason")) if x)
    row["status"] = -2
    row["message"] = "over its timeout of %g s" % seconds
    return row


def failed(row):
    """A row that counts as failed: the program failed, or a result could
    not be taken from its files."""
    return row["status"] != 0 or bool(row.get("reason"))
