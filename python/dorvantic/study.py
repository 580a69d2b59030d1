"""`dorvantic sweep STUDY.toml`: a parameter study. Reads and checks the
study file and the design's size (before any run), makes the folder the
study's own (folder.py), starts each run in its own folder as its turn
comes, on this machine (launch.py) or on a Dask cluster (cluster.py),
collects the chosen results (collect.py) and keeps the table
(results.csv, results.nc) up to date. Called by __main__.

A run is complete when its folder holds done.json, written atomically as
soon as the run ends: the durable record from which the table is rebuilt.
A resumed or extended study skips every run whose record holds the same
input; runs that a signal ended are run again.
"""

import math
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import tomllib
from dataclasses import dataclass, field

from . import cluster
from . import collect as collectmod
from . import design as designmod
from . import folder
from . import launch
from . import outputs

STATS = ("max", "min")
RUN_VALUES = ("code", "cpu_time", "steps", "iterations")
ROOT = collectmod.ROOT            # output root of every run in its folder
INPUT = "run.in"
OUTPUT = "run.out"                 # a run's standard output
MAX_RUNS = 10 ** 6                 # a larger design needs --max-runs
GRACE = 10.0                       # seconds for the runs' orderly ends after a stop
LISTING_SECONDS = 10               # for the executable's listing of defaults (-d)
run_dir_name = folder.run_dir_name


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
    timeout: float = None   # seconds a run may take (None: no limit)
    # independent scrambles of a quasi-random design, interleaved in run order
    replicates: int = field(default=1, kw_only=True)


def _num(x):
    return isinstance(x, (int, float)) and not isinstance(x, bool)


def model_parameters(exe, path=None):
    """The names the executable knows: its listing of defaults (-d)."""
    with tempfile.TemporaryDirectory() as d:
        try:
            p = subprocess.run([exe, "-d"], cwd=d, stdin=subprocess.DEVNULL,
                               capture_output=True, text=True, errors="replace",
                               timeout=LISTING_SECONDS)
        except subprocess.TimeoutExpired:
            raise StudyError(path, "executable %s did not list its parameters (%s -d) "
                             "within %g s" % (exe, os.path.basename(exe), LISTING_SECONDS))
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
        if k not in ("executable", "input", "design", "samples", "seed", "timeout", "replicates"):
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
    if not isinstance(seed, int) or isinstance(seed, bool) or seed < 0:
        raise StudyError(path, "seed must be a whole number >= 0")
    timeout = st.get("timeout")
    if timeout is not None and not (_num(timeout) and math.isfinite(timeout) and timeout > 0):
        raise StudyError(path, "timeout must be a number of seconds > 0")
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
        designmod.check_study(Study(path, exe, None, design, samples, seed, params, {},
                                    replicates=st.get("replicates", 1)))
    except ValueError as e:
        raise StudyError(path, str(e))
    if check_names:
        known = model_parameters(exe, path)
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
    reserved = {"run", "status", "message", "reason"} | set(folder.DESIGN_COLUMNS)
    clash = set(params) & set(results) | (reserved & (set(params) | set(results)))
    if clash:
        raise StudyError(path, "names used twice: %s" % ", ".join(sorted(clash)))
    return Study(path, exe, inp, design, samples, seed, params, results, timeout,
                 replicates=st.get("replicates", 1))


def _check_param(path, name, entry, design):
    try:
        designmod.check_entry(entry)
    except ValueError as e:
        raise StudyError(path, "parameter %s: %s" % (name, e))
    if isinstance(entry, list) and not all(math.isfinite(v) for v in entry if _num(v)):
        raise StudyError(path, "parameter %s: a list holds finite numbers (not nan or inf)" % name)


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


# ---------------------------------------------------------------- sizes

def _count(entry):
    """The number of values of a list or range, without making them."""
    if isinstance(entry, list):
        return len(entry)
    (kind, (a, b, c)), = entry.items()
    if kind in ("linspace", "logspace"):
        return c
    return int(math.floor((b - a) / c * (1 + 1e-12))) + 1


def design_size(study):
    """The number of runs of the design, counted before any is made."""
    if study.design == "sobol":     # per base row: A, B and one AB row per parameter
        return study.samples * (len(study.parameters) + 2)
    if study.design != "grid":
        return designmod.size(study)
    n = 1
    for entry in study.parameters.values():
        if not designmod.is_drawn(entry):
            n *= _count(entry)
    if any(designmod.is_drawn(e) for e in study.parameters.values()):
        n *= study.samples
    return n


# ---------------------------------------------------------------- the sweep

class Stopped(Exception):
    """The sweep was stopped by a signal after its runs had ended in order."""

    def __init__(self, sig):
        super().__init__(sig)
        self.signal = sig


def _record(d, text, row, study, interrupted=False):
    rec = {"input": text, "row": row, "results": study.results,
           "timeout": study.timeout}
    if interrupted:
        rec["interrupted"] = True
    folder.write_record(d, rec)


def _repeat(rec, text, study):
    """Whether a run with this record is run again."""
    if rec is None or rec.get("input") != text:
        return True
    row = rec["row"]
    if rec.get("interrupted") or _interrupted(row["status"]) or row["status"] == -1:
        return True
    if row["status"] == -2:     # over its timeout: again when the limit was raised
        old, new = rec.get("timeout"), study.timeout
        return new is None or (old is not None and new > old)
    return False


# Exit status of a run that repeated signals ended at once (code -11): its
# files may be cut, so it is run again like a run a signal ended in order.
FORCED_END_STATUS = 256 - 11


def _interrupted(status):
    """Runs ended by a signal (code 100 + s, or at once by repeated signals)
    are repeated on resume."""
    return 101 <= status <= 164 or status == FORCED_END_STATUS


def _check_columns(study, d):
    """Stops the study when a [results] column is not in this run's .tdep."""
    if not any("column" in e for e in study.results.values()):
        return True
    path = os.path.join(d, ROOT + ".tdep")
    if not os.path.exists(path):
        return False
    problem = collectmod.column_problem(outputs.read_tdep(path), study.results)
    if problem:
        raise StudyError(study.path, "%s (run %s); no further run started" % (
            problem, os.path.basename(d)))
    return True


def _meta(study, n, algo):
    """What study.json records of this study."""
    ext = designmod.extends(study, algo)
    meta = {"format": folder.FORMAT, "study": study.path, "executable": study.executable,
            "parameters": list(study.parameters), "results": list(study.results),
            "runs": n, "samples": study.samples, "extends": ext, "design": algo,
            "definitions": {"design": study.design, "samples": study.samples,
                            "seed": study.seed, "replicates": study.replicates,
                            "parameters": study.parameters,
                            "results": study.results}}
    meta["digest"] = folder.digest(study, algo, ext)
    return meta


def sweep(study, out, scheduler=None, workers=None, bar=True, on_result=None,
          max_runs=MAX_RUNS, force=False, grace=GRACE):
    """Runs the study into the folder out; returns the table rows. Raises
    Stopped when a signal ended it (its table written)."""
    n = design_size(study)
    if n > max_runs:
        raise StudyError(study.path, "the design has %d runs, more than the maximum %d "
                         "(--max-runs to raise it)" % (n, max_runs))
    client = None
    if scheduler:
        client = cluster.connect(scheduler)
    try:
        # a folder resumes with the algorithm that made its runs
        algo = designmod.recorded(out) or designmod.algorithm(study)
        meta = _meta(study, n, algo)
        if folder.own(out, meta, force):
            meta = _meta(study, n, designmod.algorithm(study))
        folder.write_meta(out, meta)
        try:
            runs = designmod.runs(study, meta["design"])
        except ValueError as e:
            raise SystemExit("dorvantic: study folder %s: %s" % (out, e))
        return _sweep(study, out, runs, client, workers, bar, on_result, grace)
    finally:
        if client is not None:
            client.close()


def _sweep(study, out, runs, client, workers, bar, on_result, grace):
    with open(study.input) as f:
        base = f.read()
    names = list(study.parameters)
    design_cols = [c for c in folder.DESIGN_COLUMNS if runs and c in runs[0]]
    cols = folder.columns(design_cols, names, study.results)
    rows = [None] * len(runs)

    def text_of(i):
        return make_input(base, {k: runs[i - 1][k] for k in names})

    checked = not any("column" in e for e in study.results.values())
    for i in folder.finished_runs(out):
        if i > len(runs):
            continue
        d = os.path.join(out, "runs", folder.run_dir_name(i))
        rec = folder.read_record(d)
        if _repeat(rec, text_of(i), study):
            continue
        row = rec["row"]
        if rec.get("results") != study.results:
            # other results of the same runs: taken again from their files
            row = dict(collectmod.collect(d, row["status"], study.results),
                       status=row["status"], message=row["message"])
            _record(d, rec["input"], row, study)
        rows[i - 1] = row
        if not checked and row["status"] == 0:
            checked = _check_columns(study, d)
    todo = [i for i in range(1, len(runs) + 1) if rows[i - 1] is None]
    tq = None
    if bar:
        from tqdm import tqdm
        tq = tqdm(total=len(runs), initial=len(runs) - len(todo), desc="runs", unit="run",
                  file=sys.stderr, disable=None)
    state = {"failed": 0, "dirty": False, "checked": checked}

    def table():
        done = [dict(runs[i], run=i + 1, **rows[i]) for i in range(len(runs)) if rows[i]]
        folder.write_csv(out, cols, done)
        state["dirty"] = False
        return done

    def done(i, d, text, row, interrupted=False):
        _record(d, text, row, study, interrupted)
        rows[i - 1] = row
        state["dirty"] = True
        if collectmod.failed(row):
            state["failed"] += 1
        if tq is not None:
            tq.update(1)
            if state["failed"]:
                tq.set_postfix_str("failed=%d" % state["failed"])
        if on_result is not None:
            on_result(i, row)
        if not state["checked"]:
            state["checked"] = row["status"] != 0 or _check_columns(study, d)

    def prepare(i):
        d = os.path.join(out, "runs", folder.run_dir_name(i))
        if os.path.isdir(d):
            shutil.rmtree(d)
        os.makedirs(d)
        text = text_of(i)
        with open(os.path.join(d, INPUT), "w") as f:
            f.write(text)
        return d, text

    stopped = None
    try:
        if client is not None:
            stopped = cluster.run(client, study, todo, text_of, prepare, done, table=table,
                                  grace=grace)
        else:
            stopped = _run_local(study, todo, prepare, done, workers, grace, state, table)
    finally:
        if tq is not None:
            tq.close()
        finished = table()
        folder.write_nc(out)
    if stopped is not None:
        raise Stopped(stopped)
    return finished


def _run_local(study, todo, prepare, done, workers, grace, state, table):
    workers = workers or len(os.sched_getaffinity(0))
    made = {}

    def jobs():
        for i in todo:
            d, text = prepare(i)
            made[i] = (d, text)
            yield launch.Job(i, [study.executable, ROOT, INPUT], d, collectmod.LOG, OUTPUT)

    def ended(e):
        d, text = made.pop(e.key)
        if e.interrupted and not os.path.exists(os.path.join(d, ROOT + ".stat")):
            # stopped before it began: no row, and it starts afresh on resume
            shutil.rmtree(d, ignore_errors=True)
            return
        if e.status == -1:
            row = {name: math.nan for name in study.results}
            row.update(status=-1, message="not started: %s" % e.error, reason="")
        else:
            row = collectmod.collect(d, e.status, study.results)
            if e.timed_out:
                row = collectmod.timed_out(row, study.timeout)
        # a run that completed as the stop came is no interrupted run
        done(e.key, d, text, row, e.interrupted and e.status != 0)

    def tick():
        if state["dirty"]:
            table()

    return launch.run_jobs(jobs(), workers, ended, timeout=study.timeout, grace=grace,
                           tick=tick, limit=lambda: workers if state["checked"] else 1)


def read_meta(out):
    return folder.read_meta(out)


def default_out(study_path):
    """Beside the study file: a folder named after it (demo.toml: demo/)."""
    return os.path.splitext(os.path.abspath(study_path))[0]


def main(args):
    study = load_study(args.study)
    out = os.path.abspath(args.out) if args.out else default_out(args.study)
    table = os.path.join(out, "results.csv")
    try:
        rows = sweep(study, out, scheduler=args.scheduler, workers=args.workers,
                     bar=not args.no_bar, max_runs=args.max_runs, force=args.force)
    except Stopped as e:
        print("dorvantic: stopped by %s; the table %s holds every run that ended. The same "
              "command resumes the study." % (signal.Signals(e.signal).name, table),
              file=sys.stderr)
        return 128 + e.signal
    except KeyboardInterrupt:
        print("dorvantic: interrupted; the table %s holds every run that ended. The same "
              "command resumes the study." % table, file=sys.stderr)
        return 130
    bad = [r for r in rows if collectmod.failed(r)]
    print("%d run(s), %d failed; table %s" % (len(rows), len(bad), table))
    return 0
