"""Time units of the runs' files: seconds per unit, and the one unit a
figure of a run or a study shows its times in. Used by the exports (which
store every time in s), the study datasets, the sweep's results and the
plots.
"""

import math

# Seconds per time unit as the files name them (timeUnit, the .tdep heading).
# A year is the model's own 365.2422 days (demo1's SEC_PER_YEAR).
TIME_UNITS = {"s": 1.0, "sec": 1.0, "seconds": 1.0, "min": 60.0, "h": 3600.0,
              "hours": 3600.0, "d": 86400.0, "days": 86400.0,
              "years": 31556926.0, "year": 31556926.0, "yr": 31556926.0, "a": 31556926.0}

# The units a figure may choose, smallest first, as its labels name them.
DISPLAY = (("s", 1.0), ("min", 60.0), ("h", 3600.0), ("days", 86400.0),
           ("years", 31556926.0))


def display_unit(last_seconds: float, chosen=None):
    """(name, seconds per unit) for times up to last_seconds: the largest
    unit in which the last time is at least 1, or the chosen one."""
    if chosen:
        for name, sec in DISPLAY:
            if chosen == name or TIME_UNITS.get(chosen) == sec:
                return name, sec
        raise ValueError("unknown time unit %r (one of %s)" % (
            chosen, ", ".join(n for n, _ in DISPLAY)))
    best = DISPLAY[0]
    if math.isfinite(last_seconds):
        for name, sec in DISPLAY:
            if last_seconds >= sec:
                best = (name, sec)
    return best
