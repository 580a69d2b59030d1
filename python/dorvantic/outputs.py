"""Readers of one run's output family: the profiles files, ROOT.tdep,
ROOT.stat, ROOT.diag and ROOT.par.

Used by the plot, export and study commands. The readers know the
framework's layouts (the .stat table, the .diag columns, the parameter
record) but nothing of a model: the profiles and .tdep columns are named
from the files' own heading lines, "name (unit)" pairs, and a heading line
ending "... in UNIT" gives the unit of columns that carry none.
"""

import glob
import os
import re
import warnings
from dataclasses import dataclass, field

import numpy as np

NUM = r"[-+]?(?:\d+\.?\d*|\.\d+)(?:[eE][-+]?\d+)?|[-+]?inf|[-+]?nan"
_NUM_RE = re.compile(r"^(?:%s)$" % NUM, re.IGNORECASE)


class StaleFilesWarning(UserWarning):
    """Files under the run's root that this run's .stat does not name."""


def is_number(text):
    return bool(_NUM_RE.match(text))


def _numbers(text):
    """The numbers of a line, or None when any field is not a number."""
    fields = text.split()
    if not fields or not all(is_number(f) for f in fields):
        return None
    return [float(f) for f in fields]


def _split_unit(field):
    """'flux at x=0 (mol/(m^2 sec))' -> ('flux at x=0', 'mol/(m^2 sec)')."""
    field = field.strip()
    if field.endswith(")"):
        depth = 0
        for i in range(len(field) - 1, -1, -1):
            depth += {")": 1, "(": -1}.get(field[i], 0)
            if depth == 0:
                if i > 0 and field[i - 1] == " ":
                    return field[:i].strip(), field[i + 1:-1]
                break
    return field, None


def parse_heading(text, cmnt="#"):
    """Column names and units of a heading line such as
    '#  x (m)      [O_2]   Cu(II)_surf': a field in parentheses is the
    unit of the name before it."""
    names, units = [], []
    toks = []
    for tok in text.strip().lstrip(cmnt).split():
        # a unit with blanks, '(mol/(m^2 sec))', is one field
        if toks and toks[-1].count("(") > toks[-1].count(")"):
            toks[-1] += " " + tok
        else:
            toks.append(tok)
    for tok in toks:
        if tok.startswith("(") and tok.endswith(")") and names:
            units[-1] = tok[1:-1]
        else:
            names.append(tok)
            units.append(None)
    return names, units


def parse_heading_fields(text, cmnt="#"):
    """The same for headings whose names hold blanks: fields apart by two
    or more blanks, each 'name (unit)'."""
    fields = [f for f in re.split(r"\s{2,}", text.strip().lstrip(cmnt).strip()) if f]
    pairs = [_split_unit(f) for f in fields]
    return [p[0] for p in pairs], [p[1] for p in pairs]


def _unique(names):
    seen = {}
    out = []
    for n in names:
        if n in seen:
            seen[n] += 1
            n = "%s_%d" % (n, seen[n])
        else:
            seen[n] = 0
        out.append(n)
    return out


def _columns(comments, ncols, cmnt):
    """Names and units of ncols columns from the comment lines above the
    data: the last heading line with exactly ncols names."""
    names = units = None
    common_unit = None
    for line in comments:
        m = re.search(r"\bin (\S+)\s*$", line)
        if m:
            common_unit = m.group(1)
    for line in reversed(comments):
        for parse in (parse_heading, parse_heading_fields):
            n, u = parse(line, cmnt)
            if len(n) == ncols and not all(is_number(x) for x in n):
                names, units = n, u
                break
        if names is not None:
            break
    if names is None:
        names = ["col%d" % (i + 1) for i in range(ncols)]
        units = [None] * ncols
    units = [u if u is not None else (common_unit if i > 0 else None)
             for i, u in enumerate(units)]
    return _unique(names), units


@dataclass
class Block:
    """One block of profiles: one output time (or the steady state, or the
    record of initial profiles) with one row per grid node."""
    file: str
    kind: str               # "transient", "steady" or "initial"
    time: float             # in time_unit; nan for a steady state
    time_unit: str
    columns: list
    units: list
    data: np.ndarray        # nodes x columns
    comments: list = field(default_factory=list)
    notes: list = field(default_factory=list)   # comment lines after the data

    def column(self, name):
        return self.data[:, self.columns.index(name)]


_TIME_RE = re.compile(r"\bt = (%s) ([A-Za-z]\w*)" % NUM)


def read_profiles(path, cmnt=None):
    """Every block of a profiles file, in file order."""
    with open(path, errors="replace") as f:
        lines = f.read().splitlines()
    if cmnt is None:
        cmnt = lines[0][0] if lines and lines[0] else "#"
    header = []        # the file header, shared by every block
    blocks = []
    comments, rows = [], []
    seen_data = False

    def close():
        if rows:
            data = np.vstack(rows) if len(rows) > 1 else rows[0]
            allc = header + comments
            blocks.append(_block(path, allc, data, cmnt))
        elif blocks:
            blocks[-1].notes.extend(c for c in comments if c.strip(cmnt + " \t"))

    events = _profile_events(lines, cmnt)
    for item in events:
        if isinstance(item, str):
            if rows:
                close()
                comments, rows = [], []
            comments.append(item)
            continue
        if isinstance(item, tuple):     # a line that is no comment and no numbers
            comments.append(item[0])
            continue
        if not seen_data:
            # the file header is the lines up to "Parameter values are in"
            # (and its closing comment line); the rest heads the first block
            cut = 0
            for i, c in enumerate(comments):
                if "File:" in c or "Parameter values are in" in c:
                    cut = i + 1
            if cut < len(comments) and comments[cut].strip() == cmnt:
                cut += 1
            header, comments = comments[:cut], comments[cut:]
            seen_data = True
        rows.append(item)
    close()
    return blocks


def _profile_events(lines, cmnt):
    """The file as comment lines (str), other text lines ((line,)) and runs
    of data lines (arrays, one row per line): each run between two comment
    lines at once by numpy.loadtxt when it is regular, else line by line."""
    events, run = [], []

    def flush():
        if not run:
            return
        data = _regular_rows(run, None)
        if data is not None:
            events.append(data)
        else:
            for line in run:
                nums = _numbers(line.strip())
                events.append((line,) if nums is None else np.array([nums], dtype=float))
        run.clear()

    for line in lines:
        s = line.strip()
        if not s:
            continue
        if s.startswith(cmnt):
            flush()
            events.append(line)
        else:
            run.append(line)
    flush()
    return events


def _block(path, comments, data, cmnt):
    names, units = _columns(comments, data.shape[1], cmnt)
    text = "\n".join(comments)
    time, unit = np.nan, ""
    if "Record of initial profiles" in text:
        kind = "initial"
    elif "Steady State" in text:
        kind = "steady"
    else:
        kind = "transient"
    if kind != "steady":
        for c in comments:
            m = _TIME_RE.search(c)
            if m:
                time, unit = float(m.group(1)), m.group(2)
                break
    return Block(path, kind, time, unit, names, units, data, comments)


@dataclass
class Table:
    """A file of numeric columns with names and units from its heading."""
    file: str
    columns: list
    units: list
    data: np.ndarray
    commented: np.ndarray   # True for data lines written as comments
    comments: list = field(default_factory=list)

    def column(self, key):
        """A column by name or by its 1-based number."""
        i = key - 1 if isinstance(key, int) else self.columns.index(key)
        return self.data[:, i]


def read_tdep(path, cmnt=None):
    """All lines of a .tdep file; a comment line that holds only numbers
    (the values at the start of the run) is a data line too."""
    with open(path, errors="replace") as f:
        lines = f.read().splitlines()
    if cmnt is None:
        cmnt = lines[0][0] if lines and lines[0] else "#"
    comments, rows, commented = [], [], []
    # the heading and the commented start line, read line by line; the
    # plain data lines after them at once by numpy.loadtxt when they are
    # regular (same count of numbers on every line), else line by line
    k = next((j for j, line in enumerate(lines)
              if line.strip() and not line.strip().startswith(cmnt)), len(lines))
    _rows_by_line(lines[:k], cmnt, comments, rows, commented)
    bulk = _regular_rows(lines[k:], len(rows[0]) if rows else None)
    if bulk is None:
        _rows_by_line(lines[k:], cmnt, comments, rows, commented)
        ncols = len(rows[0]) if rows else 0
        data = np.array(rows, dtype=float).reshape(len(rows), ncols)
    else:
        ncols = bulk.shape[1]
        data = np.vstack([np.array(rows, dtype=float).reshape(len(rows), ncols), bulk])
        commented.extend([False] * len(bulk))
    names, units = _columns(comments, ncols, cmnt)
    return Table(path, names, units, data, np.array(commented, bool), comments)


def _regular_rows(lines, ncols):
    """The lines as one array when every non-blank one is a line of numbers
    (as is_number reads them) of one count, else None."""
    if not any(l.strip() for l in lines):
        return None
    try:
        data = np.loadtxt(lines, dtype=float, comments=None, ndmin=2)
    except ValueError:
        return None
    if (ncols is not None and data.shape[1] != ncols) or \
            any("inity" in l.lower() for l in lines):   # "infinity": not a number here
        return None
    return data


def _rows_by_line(lines, cmnt, comments, rows, commented):
    for line in lines:
        s = line.strip()
        if not s:
            continue
        is_c = s.startswith(cmnt)
        nums = _numbers(s.lstrip(cmnt) if is_c else s)
        if nums is None:
            if not rows:
                comments.append(line)
            continue
        if rows and len(nums) != len(rows[0]):
            continue
        rows.append(nums)
        commented.append(is_c)


# The framework's .diag columns (fixed text, one line per group of steps).
DIAG_COLUMNS = ["t", "tStep_min", "tStep_max", "cDiffM_min", "cDiffM_max",
                "allIter_min", "allIter_max", "steps"]
DIAG_COLUMNS_EXCL = ["t", "tStep_min", "tStep_max", "cDiffMexcl_max",
                     "cDiffMused_max", "allIter_min", "allIter_max", "steps"]


@dataclass
class Diag:
    file: str
    columns: list
    data: np.ndarray
    first: np.ndarray       # the line marked as the first step
    warnings: list
    comments: list


def read_diag(path, cmnt=None):
    with open(path, errors="replace") as f:
        lines = f.read().splitlines()
    if cmnt is None:
        cmnt = lines[0][0] if lines and lines[0] else "#"
    rows, first, warns, comments = [], [], [], []
    excl = False
    for line in lines:
        s = line.strip()
        if not s:
            continue
        if s.startswith(cmnt):
            comments.append(line)
            if "cDiffMexcl" in s:
                excl = True
            if "WARNING" in s or "failed" in s:
                warns.append(s.lstrip(cmnt))
            continue
        mark = s.endswith(cmnt)
        nums = _numbers(s.rstrip(cmnt))
        if nums is None or len(nums) != 8:
            warns.append(s)
            continue
        rows.append(nums)
        first.append(mark)
    cols = DIAG_COLUMNS_EXCL if excl else DIAG_COLUMNS
    data = np.array(rows, dtype=float).reshape(len(rows), 8)
    return Diag(path, cols, data, np.array(first, bool), warns, comments)


@dataclass
class Stat:
    file: str
    steady: int                     # 0, 1 or 2 ("steady = N calculation")
    t_start: float
    time_unit: str
    outputs: list                   # dicts: time, file, user, syst, steps, calls, iterations, quiet
    totals: dict
    cpu_time: float                 # whole job, user+system, seconds
    code: int                       # None while the run is going on
    message: str
    started: str
    terminated: str
    terminated_at: str              # "Terminated when trying to advance ..." line
    lines: list


_ROW_RE = re.compile(r"^\s*(%s)\s+(\S+)\s+(%s)\s+(%s)\s+(\d+)\s+(\d+)\s+(\d+)\s*$"
                     % (NUM, NUM, NUM))
_TOT_RE = re.compile(r"^\s*Totals\s+(%s)\s+(%s)\s+(\d+)\s+(\d+)\s+(\d+)\s*$" % (NUM, NUM))
_CODE_RE = re.compile(r"^(-?\d+): (.*)$")


def read_stat(path):
    with open(path, errors="replace") as f:
        lines = f.read().splitlines()
    steady, t_start, unit = 0, np.nan, ""
    outputs, totals = [], {}
    cpu = np.nan
    code, message, started, terminated, at = None, "", "", "", ""
    code_line = None
    in_table = False
    for i, line in enumerate(lines):
        m = re.match(r"^steady = (\d+) calculation", line)
        if m:
            steady = int(m.group(1))
            continue
        m = re.match(r"^\s*time_\((\S+)\)", line)
        if m and not unit:
            unit = m.group(1)
            continue
        if re.match(r"^-{20,}$", line.strip()):
            in_table = not in_table and not outputs
            continue
        if in_table and np.isnan(t_start) and is_number(line.strip()):
            t_start = float(line)
            continue
        m = _ROW_RE.match(line)
        if m and in_table:
            outputs.append(dict(time=float(m.group(1)), file=m.group(2),
                                user=float(m.group(3)), syst=float(m.group(4)),
                                steps=int(m.group(5)), calls=int(m.group(6)),
                                iterations=int(m.group(7)), quiet=False))
            continue
        if line.startswith("\t") and "steady state" in line and outputs:
            outputs[-1]["quiet"] = True
            continue
        m = _TOT_RE.match(line)
        if m:
            totals = dict(user=float(m.group(1)), syst=float(m.group(2)),
                          steps=int(m.group(3)), calls=int(m.group(4)),
                          iterations=int(m.group(5)))
            continue
        m = re.match(r"^Whole job CPU time \(user\+system\): (%s) sec" % NUM, line)
        if m:
            cpu = float(m.group(1))
            continue
        m = re.match(r"^Job started on (.*),$", line)
        if m:
            started = m.group(1)
            continue
        m = re.match(r"^ terminated on (.*)\.$", line)
        if m:
            terminated = m.group(1)
            continue
        if terminated or started:
            m = _CODE_RE.match(line)
            if m:
                code_line = i
    if code_line is not None:
        m = _CODE_RE.match(lines[code_line])
        code = int(m.group(1))
        msg = [m.group(2)]
        for line in lines[code_line + 1:]:
            if line.startswith("  Terminated when trying"):
                at = line.strip()
                break
            msg.append(line)
        message = "\n".join(msg).rstrip()
    return Stat(path, steady, t_start, unit, outputs, totals, cpu, code,
                message, started, terminated, at, lines)


def _value(text):
    """A listed parameter value: (value, unit). Numbers become int or float,
    anything else stays text."""
    text = text.strip()
    if not text:
        return "", None
    first, _, rest = text.partition(" ")
    if re.match(r"^[-+]?\d+$", first):
        return int(first), rest.strip() or None
    if is_number(first):
        return float(first), rest.strip() or None
    return text, None


def parse_listing(lines, prefix=""):
    """name -> (value, unit) of 'name = value [unit]' listing lines."""
    out = {}
    for line in lines:
        if prefix:
            if not line.startswith(prefix):
                continue
            line = line[len(prefix):]
        m = re.match(r"^\s*([A-Za-z_]\w*) =(?: (.*))?$", line)
        if m:
            out[m.group(1)] = _value(m.group(2) or "")
    return out


def read_par(path):
    """The parameter record: (values, units), dicts by parameter name in
    listing order."""
    with open(path, errors="replace") as f:
        lines = f.read().splitlines()
    cmnt = lines[0][0] if lines and lines[0] else "#"
    body, on = [], False
    for line in lines:
        s = line.lstrip(cmnt).strip()
        if s.startswith("Input parameters"):
            on = True
            continue
        if s.startswith("end of input data"):
            break
        if on:
            body.append(line.lstrip(cmnt))
    listing = parse_listing(body)
    return ({k: v for k, (v, u) in listing.items()},
            {k: u for k, (v, u) in listing.items() if u})


@dataclass
class Run:
    """One run's files, read together."""
    root: str
    par: dict
    par_units: dict
    stat: Stat
    tdep: Table
    diag: Diag
    profiles: list          # Blocks in time order (steady state first)
    initial: Block          # ROOT.0 when this run wrote it
    files: list             # every file of this run that was read
    stale: list             # files under the root that this run did not write

    @property
    def name(self):
        return os.path.basename(self.root)


def _here(root, name):
    """A file named in .stat (as the run saw its root) next to root."""
    return os.path.join(os.path.dirname(root), os.path.basename(name))


def run_files(root, stat, par):
    """The profiles files this run wrote, in order."""
    names = []
    steady = stat.steady
    sep = par.get("sepProf", 1)
    if steady == 1:
        names.append(root)
    elif steady == 2 and isinstance(sep, int) and sep > 0:
        names.append(root + ".1")
    for o in stat.outputs:
        if o["file"] != "n/a":
            p = _here(root, o["file"])
            if p not in names:
                names.append(p)
    return names


def find_stale(root, own):
    """Files ROOT, ROOT.N (N a number) and ROOT.0 that this run did not write."""
    own = set(os.path.abspath(p) for p in own)
    cands = [p for p in glob.glob(glob.escape(root) + ".*")
             if re.match(r"^\d+$", p[len(root) + 1:])]
    if os.path.isfile(root):
        cands.append(root)
    return sorted((p for p in cands if os.path.abspath(p) not in own),
                  key=lambda p: (len(p), p))


def load_run(root, warn=True):
    """Reads the files of the run ROOT named by its .stat file."""
    stat = read_stat(root + ".stat")
    par, units = ({}, {})
    if os.path.exists(root + ".par"):
        par, units = read_par(root + ".par")
    cmnt = par.get("CmntC", "#") or "#"
    files = [root + ".stat"]
    if os.path.exists(root + ".par"):
        files.append(root + ".par")
    profiles = []
    for p in run_files(root, stat, par):
        if os.path.exists(p):
            profiles.extend(read_profiles(p, cmnt))
            files.append(p)
    initial = None
    if par.get("echoInit", 0) and os.path.exists(root + ".0"):
        blocks = read_profiles(root + ".0", cmnt)
        if blocks:
            initial = blocks[0]
            initial.kind = "initial"
            if np.isnan(initial.time):
                initial.time = par.get("tStart", np.nan)
            files.append(root + ".0")
    tdep = diag = None
    if os.path.exists(root + ".tdep") and stat.steady != 1:
        tdep = read_tdep(root + ".tdep", cmnt)
        files.append(root + ".tdep")
    if os.path.exists(root + ".diag"):
        diag = read_diag(root + ".diag", cmnt)
        files.append(root + ".diag")
    stale = find_stale(root, files)
    if stale and warn:
        warnings.warn("%d file(s) under the root %s were not written by this run "
                      "and are ignored: %s" % (len(stale), root, " ".join(
                          os.path.basename(p) for p in stale)), StaleFilesWarning,
                      stacklevel=2)
    return Run(root, par, units, stat, tdep, diag, profiles, initial, files, stale)
