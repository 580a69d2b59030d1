"""`dorvantic sweep STUDY.toml`: a parameter study. Reads and checks the
study file (before any run), builds the design (grid, random, Latin
hypercube), writes each run's input into its own folder, runs them on a
local process pool or on a Dask cluster, collects the chosen results and
writes the table (results.csv, results.nc). Called by __main__; plot.py
reads the table and the study's meta file.

A run is complete when its folder holds done.json, written atomically
once its results are collected; a resumed or extended study skips every
run whose done.json records the same input.
"""

import concurrent.futures
import csv
import hashlib
import json
import math
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import tomllib
import uuid
from dataclasses import dataclass

import numpy as np

from . import design as designmod
from . import outputs
from . import run as runmod
from .timeunits import TIME_UNITS

STATS = ("max", "min")
RUN_VALUES = ("code", "cpu_time", "steps", "iterations")
ROOT = "run"                     # output root of every run in its folder
INPUT = "run.in"
MARKER = "done.json"


class StudyError(SystemExit):
    def __init__(self, path, text):
        super().__init__("dorvantic: study file %s: %s" % (path, text))


@dataclass
class Study:
    path: str
    executable: str
    input: str
    design: str
    samples: int
    seed: int
    parameters: dict        # name -> entry (list or dict)
    results: dict           # name -> entry dict


def _num(x):
    return isinstance(x, (int, float)) and not isinstance(x, bool)


def model_parameters(exe):
    """The names the executable knows: its listing of defaults (-d)."""
    with tempfile.TemporaryDirectory() as d:
        p = subprocess.run([exe, "-d"], cwd=d, stdin=subprocess.DEVNULL,
                           capture_output=True, text=True, errors="replace", timeout=60)
    names = set(outputs.parse_listing((p.stderr + p.stdout).splitlines()))
    names.update(re.findall(r"^(\w+) =", p.stderr, re.M))
    return names


def load_study(path, check_names=True):
    """Reads and checks a study file; every fault is a StudyError."""
    path = os.path.abspath(path)
    try:
        with open(path, "rb") as f:
            doc = tomllib.load(f)
    except OSError as e:
        raise SystemExit("dorvantic: cannot read study file %s: %s" % (path, e.strerror))
    except tomllib.TOMLDecodeError as e:
        raise StudyError(path, "not valid TOML: %s" % e)
    here = os.path.dirname(path)
    st = doc.get("study")
    if not isinstance(st, dict):
        raise StudyError(path, "no [study] table")
    for k in st:
        if k not in ("executable", "input", "design", "samples", "seed"):
            raise StudyError(path, "unknown key %r in [study]" % k)
    if "executable" not in st:
        raise StudyError(path, "[study] names no executable")
    exe = os.path.normpath(os.path.join(here, str(st["executable"])))
    if not os.path.isfile(exe):
        raise StudyError(path, "executable %s does not exist" % exe)
    if not os.access(exe, os.X_OK):
        raise StudyError(path, "executable %s is not executable" % exe)
    if "input" not in st:
        raise StudyError(path, "[study] names no input file")
    inp = os.path.normpath(os.path.join(here, str(st["input"])))
    if not os.path.isfile(inp):
        raise StudyError(path, "input file %s does not exist" % inp)
    design = st.get("design", "grid")
    if design not in designmod.DESIGNS:
        raise StudyError(path, "design %r is not one of %s" % (design, ", ".join(designmod.DESIGNS)))
    samples = st.get("samples", 0)
    seed = st.get("seed", 0)
    if not isinstance(seed, int) or isinstance(seed, bool):
        raise StudyError(path, "seed must be a whole number")
    params = doc.get("parameters")
    if not isinstance(params, dict) or not params:
        raise StudyError(path, "no [parameters] to vary")
    for name, entry in params.items():
        _check_param(path, name, entry, design)
    drawn = [n for n, v in params.items() if designmod.is_drawn(v)]
    if ((design != "grid" or drawn) and
            (not isinstance(samples, int) or isinstance(samples, bool) or samples < 1)):
        raise StudyError(path, "design %s%s needs samples, a whole number >= 1" % (
            design, " with distributions" if design == "grid" else ""))
    try:
        designmod.check_study(Study(path, exe, None, design, samples, seed, params, {}))
    except ValueError as e:
        raise StudyError(path, str(e))
    if check_names:
        known = model_parameters(exe)
        unknown = [n for n in params if n not in known]
        if unknown:
            raise StudyError(path, "unknown parameter(s) %s: %s does not list them "
                             "(see %s -d)" % (", ".join(unknown), os.path.basename(exe),
                                              os.path.basename(exe)))
    results = doc.get("results", {})
    if not isinstance(results, dict):
        raise StudyError(path, "[results] must be a table")
    for name, entry in results.items():
        _check_result(path, name, entry)
    for k in doc:
        if k not in ("study", "parameters", "results"):
            raise StudyError(path, "unknown table [%s]" % k)
    clash = set(params) & set(results) | ({"run", "block", "base_row", "status", "message"}
                                           & (set(params) | set(results)))
    if clash:
        raise StudyError(path, "names used twice: %s" % ", ".join(sorted(clash)))
    return Study(path, exe, inp, design, samples, seed, params, results)


def _check_param(path, name, entry, design):
    try:
        designmod.check_entry(entry)
    except ValueError as e:
        raise StudyError(path, "parameter %s: %s" % (name, e))


def _check_result(path, name, entry):
    where = "result %s" % name
    if not isinstance(entry, dict):
        raise StudyError(path, "%s: give a table such as { column = 2, at = \"end\" }" % where)
    if "value" in entry:
        if entry["value"] not in RUN_VALUES or len(entry) != 1:
            raise StudyError(path, "%s: value is one of %s" % (where, ", ".join(RUN_VALUES)))
        return
    col = entry.get("column")
    if not ((isinstance(col, int) and not isinstance(col, bool) and col >= 1)
            or isinstance(col, str)):
        raise StudyError(path, "%s: column is a .tdep column number (from 1) or name" % where)
    rest = set(entry) - {"column"}
    if rest == {"at"}:
        at = entry["at"]
        if not (at == "end" or (_num(at) and math.isfinite(at))):
            raise StudyError(path, "%s: at is \"end\" or a time in seconds" % where)
    elif rest == {"stat"}:
        if entry["stat"] not in STATS:
            raise StudyError(path, "%s: stat is max or min" % where)
    else:
        raise StudyError(path, "%s: give column with at or stat" % where)


def _fmt(v):
    if isinstance(v, float):
        return repr(v)
    return str(v)


def input_name(line, cmnt="#"):
    """The parameter name an input line assigns, or None."""
    s = line.lstrip(" \t\r\v\f" + cmnt)
    m = re.match(r"^([^\s=]+)", s)
    return m.group(1) if m else None


def make_input(base_text, overrides):
    """The base input with the overrides applied: a line that sets a varied
    parameter is replaced, the others are added before the line "end"."""
    lines = base_text.splitlines(keepends=True)
    out, done, ended = [], set(), False
    for line in lines:
        name = None if ended else input_name(line)
        if name == "end":
            for k, v in overrides.items():
                if k not in done:
                    out.append("%s %s\n" % (k, _fmt(v)))
                    done.add(k)
            ended = True
            out.append(line)
        elif name in overrides:
            out.append("%s %s\n" % (name, _fmt(overrides[name])))
            done.add(name)
        else:
            out.append(line)
    if not ended:
        if out and not out[-1].endswith("\n"):
            out[-1] += "\n"
        for k, v in overrides.items():
            if k not in done:
                out.append("%s %s\n" % (k, _fmt(v)))
    return "".join(out)


def run_dir_name(i):
    return "run-%05d" % i


# ---------------------------------------------------------------- results

def _seconds(unit):
    if unit is None:
        raise ValueError("the .tdep time column has no unit")
    if unit not in TIME_UNITS:
        raise ValueError("unknown time unit %r of the .tdep time column" % unit)
    return TIME_UNITS[unit]


def tdep_value(tdep, entry):
    """One result from a .tdep table: a column at the end, at a time (in
    seconds; the line at it, or interpolated in ln t), or its max/min."""
    col = tdep.column(entry["column"])
    if col.size == 0:
        return math.nan
    if "stat" in entry:
        return float(np.max(col) if entry["stat"] == "max" else np.min(col))
    if entry["at"] == "end":
        return float(col[-1])
    t = tdep.data[:, 0] * _seconds(tdep.units[0])
    at = float(entry["at"])
    near = np.nonzero(np.abs(t - at) <= 1e-7 * abs(at))[0]
    if near.size:
        return float(col[near[-1]])
    before = np.nonzero(t < at)[0]
    after = np.nonzero(t > at)[0]
    if before.size == 0 or after.size == 0:
        return math.nan
    i, j = before[-1], after[0]
    if t[i] > 0 and at > 0:
        w = (math.log(at) - math.log(t[i])) / (math.log(t[j]) - math.log(t[i]))
    else:
        w = (at - t[i]) / (t[j] - t[i])
    return float(col[i] + w * (col[j] - col[i]))


def collect(run_dir, status, results):
    """The row of one finished run: its results, status and message (from
    its .stat and .tdep files alone)."""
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
            else:
                row[name] = tdep_value(tdep, entry)
        except (ValueError, IndexError, KeyError) as e:
            row[name] = math.nan
            notes.append("%s: %s" % (name, e))
    row["status"] = status
    row["message"] = st.message or ("exit status %d" % status)
    if notes:
        row["message"] += " (" + "; ".join(notes) + ")"
    return row


# ---------------------------------------------------------------- executing

def local_task(exe, run_dir, results):
    """One run in its folder (local executor); returns its row."""
    status = runmod.execute(exe, ROOT, INPUT, cwd=run_dir, new_session=False)
    return collect(run_dir, status, results)


def _worker_exe(name, data, digest):
    """The executable on a Dask worker: a copy kept per content digest."""
    d = os.path.join(tempfile.gettempdir(), "dorvantic-exe", digest[:16])
    path = os.path.join(d, name)
    if not os.path.exists(path):
        os.makedirs(d, exist_ok=True)
        tmp = "%s.%s.tmp" % (path, uuid.uuid4().hex)
        with open(tmp, "wb") as f:
            f.write(data)
        os.chmod(tmp, 0o755)
        os.replace(tmp, path)
    return path


def remote_task(exe_name, exe_data, digest, input_text):
    """One run on a Dask worker in a fresh folder; returns the exit status
    and every file of the run (name -> bytes)."""
    exe = _worker_exe(exe_name, exe_data, digest)
    d = tempfile.mkdtemp(prefix="dorvantic-run-")
    try:
        with open(os.path.join(d, INPUT), "w") as f:
            f.write(input_text)
        status = runmod.execute(exe, ROOT, INPUT, cwd=d, new_session=False)
        files = {}
        for n in os.listdir(d):
            with open(os.path.join(d, n), "rb") as f:
                files[n] = f.read()
        return status, files
    finally:
        shutil.rmtree(d, ignore_errors=True)


def _write_atomic(path, text):
    tmp = path + ".tmp"
    with open(tmp, "w") as f:
        f.write(text)
        f.flush()
        os.fsync(f.fileno())
    os.replace(tmp, path)


def _complete(run_dir, input_text):
    """The recorded row when the run in run_dir is complete for this input."""
    p = os.path.join(run_dir, MARKER)
    try:
        with open(p) as f:
            rec = json.load(f)
    except (OSError, ValueError):
        return None
    return rec["row"] if rec.get("input") == input_text else None


def _finish(run_dir, input_text, row):
    # a run that could not be made (status -1) gets no marker: resume retries it
    if row["status"] >= 0:
        _write_atomic(os.path.join(run_dir, MARKER),
                      json.dumps({"input": input_text, "row": row}, default=float))
    return row


def _not_made(results, error):
    """The row of a run that the executor could not make."""
    row = {name: math.nan for name in results}
    row["status"] = -1
    row["message"] = "not run: %s: %s" % (type(error).__name__, error)
    return row


def _interrupted(status):
    """Runs ended by a signal (code 100 + s) are repeated on resume."""
    return 101 <= status <= 164


def sweep(study, out, scheduler=None, workers=None, bar=True, on_result=None):
    """Runs the study into the folder out; returns the table rows."""
    algo = designmod.recorded(out) or designmod.algorithm(study)
    try:
        runs = designmod.runs(study, algo)
    except ValueError as e:
        raise SystemExit("dorvantic: study folder %s: %s" % (out, e))
    with open(study.input) as f:
        base = f.read()
    os.makedirs(os.path.join(out, "runs"), exist_ok=True)
    meta = {"study": study.path, "executable": study.executable,
            "parameters": list(study.parameters), "results": list(study.results),
            "runs": len(runs), "design": algo,
            "definitions": {"design": study.design, "samples": study.samples, "seed": study.seed,
                            "parameters": study.parameters, "results": study.results}}
    _write_atomic(os.path.join(out, "study.json"), json.dumps(meta, indent=1))
    rows = [None] * len(runs)
    todo = []
    for i, params in enumerate(runs):
        d = os.path.join(out, "runs", run_dir_name(i))
        text = make_input(base, {k: params[k] for k in study.parameters})
        row = _complete(d, text)
        if row is not None and not _interrupted(row["status"]):
            rows[i] = row
            continue
        if os.path.isdir(d):
            shutil.rmtree(d)
        os.makedirs(d)
        with open(os.path.join(d, INPUT), "w") as f:
            f.write(text)
        todo.append((i, d, text))
    skipped = len(runs) - len(todo)
    tq = None
    if bar:
        from tqdm import tqdm
        tq = tqdm(total=len(runs), initial=skipped, desc="runs", unit="run", file=sys.stderr)
    failed = [0]

    def done(i, d, text, row):
        rows[i] = _finish(d, text, row)
        if rows[i]["status"] != 0:
            failed[0] += 1
        if tq is not None:
            tq.update(1)
            if failed[0]:
                tq.set_postfix_str("failed=%d" % failed[0])
        if on_result is not None:
            on_result(i, rows[i])

    try:
        if scheduler:
            _run_dask(study, scheduler, todo, done)
        else:
            _run_local(study, todo, done, workers)
    finally:
        if tq is not None:
            tq.close()
        finished = [(i, dict(p, **r)) for i, (p, r) in enumerate(zip(runs, rows)) if r]
        write_table(out, study, finished)
    return [dict(run=i, **r) for i, r in finished]


def _warm_up():
    """Imports the table writer's xarray while the first runs are under way
    (a second of the client's time that would otherwise come at the end)."""
    try:
        import xarray  # noqa: F401
    except ImportError:
        pass


def _quiet_worker():
    # Ctrl+C reaches every process of the terminal's group: the runs end in
    # order by themselves, and their pool processes finish collecting them.
    # (A handler, not SIG_IGN, which the runs would inherit.)
    signal.signal(signal.SIGINT, lambda s, f: None)


def _run_local(study, todo, done, workers):
    workers = workers or os.cpu_count() or 1
    with concurrent.futures.ProcessPoolExecutor(max_workers=workers,
                                                initializer=_quiet_worker) as pool:
        futs = {pool.submit(local_task, study.executable, d, study.results): (i, d, text)
                for i, d, text in todo}
        seen = set()
        try:
            _warm_up()
            for fut in concurrent.futures.as_completed(futs):
                seen.add(fut)
                i, d, text = futs[fut]
                try:
                    row = fut.result()
                except (OSError, concurrent.futures.process.BrokenProcessPool) as e:
                    row = _not_made(study.results, e)
                done(i, d, text, row)
        except KeyboardInterrupt:
            # no new runs; the ones under way end and are recorded
            left = [f for f in futs if f not in seen and not f.cancel()]
            for fut in concurrent.futures.as_completed(left):
                i, d, text = futs[fut]
                done(i, d, text, fut.result())
            raise


def _run_dask(study, scheduler, todo, done):
    from distributed import Client, as_completed
    import cloudpickle
    # workers need not have this package: the task functions travel by value
    for mod in (sys.modules[__name__], runmod, outputs):
        cloudpickle.register_pickle_by_value(mod)
    with open(study.executable, "rb") as f:
        data = f.read()
    digest = hashlib.sha256(data).hexdigest()
    name = os.path.basename(study.executable)
    tag = uuid.uuid4().hex[:8]
    with Client(scheduler, timeout=30) as client:
        exe_future = client.scatter(data, broadcast=True)
        futs = {}
        for i, d, text in todo:
            f = client.submit(remote_task, name, exe_future, digest, text,
                              key="dorvantic-%s-%s-%d" % (name, tag, i), retries=2)
            futs[f] = (i, d, text)
        _warm_up()
        for fut in as_completed(list(futs)):
            i, d, text = futs[fut]
            try:
                status, files = fut.result()
            except Exception as e:      # the task failed on every worker it was given to
                done(i, d, text, _not_made(study.results, e))
                continue
            for n, b in files.items():
                if n == INPUT:
                    continue
                with open(os.path.join(d, n), "wb") as fh:
                    fh.write(b)
            done(i, d, text, collect(d, status, study.results))


# ---------------------------------------------------------------- the table

def write_table(out, study, finished):
    """results.csv and results.nc: one row per run that has ended."""
    cols = (["run"] + (["block", "base_row"] if study.design == "sobol" else [])
            + list(study.parameters)) + list(study.results) + ["status", "message"]
    tmp = os.path.join(out, "results.csv.tmp")
    with open(tmp, "w", newline="") as f:
        w = csv.writer(f)
        w.writerow(cols)
        for i, r in finished:
            w.writerow([i] + [_fmt(r[c]) if isinstance(r[c], float) else r[c]
                              for c in cols[1:]])
    os.replace(tmp, os.path.join(out, "results.csv"))
    try:
        import xarray  # noqa: F401
    except ImportError:
        return
    from . import dataset
    dataset.write_results_nc(out)


def read_meta(out):
    with open(os.path.join(out, "study.json")) as f:
        return json.load(f)


def default_out(study_path):
    """Beside the study file: a folder named after it (demo.toml: demo/)."""
    return os.path.splitext(os.path.abspath(study_path))[0]


def main(args):
    study = load_study(args.study)
    out = os.path.abspath(args.out) if args.out else default_out(args.study)
    try:
        rows = sweep(study, out, scheduler=args.scheduler, workers=args.workers,
                     bar=not args.no_bar)
    except KeyboardInterrupt:
        print("interrupted; the table %s holds the runs that ended. The same command "
              "resumes the study." % os.path.join(out, "results.csv"), file=sys.stderr)
        return 130
    bad = [r for r in rows if r["status"] != 0]
    print("%d run(s), %d failed; table %s" % (len(rows), len(bad),
                                             os.path.join(out, "results.csv")))
    return 0
