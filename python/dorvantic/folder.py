"""A study's folder: study.json (what the study is, with the digest of what
defines its design), runs/run-NNNNN/ (one folder per run, numbered from 1,
made when the run starts), the durable record of each finished run
(done.json) and the table rebuilt from them (results.csv, results.nc).
Called by study.sweep; plot.py and the analysis tools read the table and
study.json.

A folder belongs to the study whose digest it records: another study
stops with a message, and --force removes the old runs first.
"""

import hashlib
import json
import os
import re
import shutil

MARKER = "done.json"
META = "study.json"
FORMAT = 2              # 1-based run folders and a digest (1: no "format" key)
TABLE_TAIL = ["status", "message", "reason"]
DESIGN_COLUMNS = ("replicate", "block", "base_row")     # a design's own columns, after run
_RUN_RE = re.compile(r"^run-(\d+)$")


class FolderError(SystemExit):
    def __init__(self, text):
        super().__init__("dorvantic: %s" % text)


def run_dir_name(i):
    return "run-%05d" % i


def write_atomic(path, text):
    tmp = "%s.%d.tmp" % (path, os.getpid())
    with open(tmp, "w") as f:
        f.write(text)
    os.replace(tmp, path)


def read_meta(out):
    with open(os.path.join(out, META)) as f:
        return json.load(f)


def file_digest(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for chunk in iter(lambda: f.read(1 << 20), b""):
            h.update(chunk)
    return h.hexdigest()


def digest(study, algorithm, extends):
    """What defines the design: the executable (its content), the base
    input, the parameters with their lists, ranges and distributions, the
    design, its seed and algorithm; `samples` too, unless the design
    extends (more samples keep the earlier runs)."""
    with open(study.input, "rb") as f:
        base = hashlib.sha256(f.read()).hexdigest()
    what = {"executable": file_digest(study.executable), "input": base,
            "parameters": list(study.parameters.items()), "design": study.design,
            "seed": study.seed, "algorithm": algorithm}
    if not extends:
        what["samples"] = study.samples
    if getattr(study, "replicates", 1) > 1:
        what["replicates"] = study.replicates
    return hashlib.sha256(json.dumps(what, sort_keys=True, default=repr).encode()).hexdigest()


def _migrate(out):
    """A folder of the first format numbered its runs from 0: renamed to
    run-00001 ... through runs.old, so that a cut renaming goes on."""
    runs, old = os.path.join(out, "runs"), os.path.join(out, "runs.old")
    if os.path.isdir(runs) and not os.path.exists(old):
        os.replace(runs, old)
    if os.path.isdir(old):
        os.makedirs(runs, exist_ok=True)
        for name in os.listdir(old):
            m = _RUN_RE.match(name)
            if m:
                os.replace(os.path.join(old, name),
                           os.path.join(runs, run_dir_name(int(m.group(1)) + 1)))
        shutil.rmtree(old)


def _remove(out):
    for name in ("runs", "runs.old", META, "results.csv", "results.nc"):
        p = os.path.join(out, name)
        if os.path.isdir(p):
            shutil.rmtree(p)
        elif os.path.exists(p):
            os.remove(p)


def own(out, meta, force):
    """Makes out the folder of the study that meta describes (what
    study.json is to record, with its "digest"), or stops when it holds
    another study's. Returns True when the folder starts afresh (new, or
    replaced with --force), False when it goes on with its runs."""
    path = os.path.join(out, META)
    if not os.path.exists(path):
        if os.path.isdir(out) and os.listdir(out):
            if not force:
                raise FolderError("the folder %s is not empty and holds no study: give "
                                  "another --out, or --force to use it" % out)
            _remove(out)
        os.makedirs(os.path.join(out, "runs"), exist_ok=True)
        return True
    try:
        old = read_meta(out)
    except (OSError, ValueError):
        old = {}
    if old.get("format") is None and old.get("study") == meta["study"] and \
            old.get("parameters") == meta["parameters"] and \
            old.get("executable") == meta["executable"]:
        # made by this study file before folders recorded their digest
        _migrate(out)
    elif old.get("digest") != meta["digest"] or (
            old.get("samples", 0) > meta["samples"] and meta["extends"]):
        if not force:
            raise FolderError("the folder %s holds the runs of another study (%s): "
                              "give another --out, or --force to replace them" % (
                                  out, old.get("study", "a study of an earlier form")))
        _remove(out)
        os.makedirs(os.path.join(out, "runs"), exist_ok=True)
        return True
    os.makedirs(os.path.join(out, "runs"), exist_ok=True)
    return False


def write_meta(out, meta):
    write_atomic(os.path.join(out, META), json.dumps(meta, indent=1))


def finished_runs(out):
    """The numbers of the run folders that exist."""
    found = []
    try:
        names = os.listdir(os.path.join(out, "runs"))
    except FileNotFoundError:
        return found
    for name in names:
        m = _RUN_RE.match(name)
        if m:
            found.append(int(m.group(1)))
    return sorted(found)


def read_record(run_dir):
    try:
        with open(os.path.join(run_dir, MARKER)) as f:
            return json.load(f)
    except (OSError, ValueError):
        return None


def write_record(run_dir, record):
    write_atomic(os.path.join(run_dir, MARKER), json.dumps(record, default=float))


# ---------------------------------------------------------------- the table

def columns(design_cols, parameters, results):
    return ["run"] + list(design_cols) + list(parameters) + list(results) + TABLE_TAIL


def write_csv(out, cols, rows):
    """results.csv from the rows of the runs that have ended, in run order,
    replaced atomically (a reader never sees it torn)."""
    import pandas as pd
    frame = pd.DataFrame([[r.get(c, "") for c in cols] for r in rows], columns=cols,
                         dtype=object)
    tmp = os.path.join(out, "results.csv.%d.tmp" % os.getpid())
    frame.to_csv(tmp, index=False, na_rep="nan", lineterminator="\r\n")
    os.replace(tmp, os.path.join(out, "results.csv"))


def write_nc(out):
    """results.nc: the table of results.csv as a CF Dataset."""
    import importlib.util
    if importlib.util.find_spec("xarray") is None:
        return
    from . import dataset
    dataset.write_results_nc(out)
