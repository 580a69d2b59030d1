#!/usr/bin/env python3
"""The time dorvantic.open_study takes on the shipped 100-run study, and
its common time axis: whether any run has a NaN inside its own span.

Usage: bench/open_study.py [STUDY_DIR] [REPEATS]

Without STUDY_DIR the study examples/demo1-study.toml is swept first into
a temporary folder (build/demo1 must be built). Each repeat opens the study
in a fresh interpreter (the package's import timed apart); prints the
minimum, median and maximum wall time.
"""
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(HERE)
PROBE = """
import time
t0 = time.perf_counter()
import dorvantic
t1 = time.perf_counter()
ds = dorvantic.open_study(%r)
t2 = time.perf_counter()
inside = (ds.time >= ds.span_start) & (ds.time <= ds.span_end)
bad = sum(int((ds[v].isnull() & inside).sum()) for v in ds.data_vars
          if ds[v].dims == ("run", "time"))
print(t1 - t0, t2 - t1, ds.sizes["run"], ds.sizes["time"], bad, int(inside.sum()))
"""


def main():
    repeats = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    with tempfile.TemporaryDirectory() as tmp:
        study = sys.argv[1] if len(sys.argv) > 1 else os.path.join(tmp, "study")
        if len(sys.argv) < 2:
            subprocess.run([os.path.join(REPO, "scripts", "dorvantic"), "sweep",
                            os.path.join(REPO, "examples", "demo1-study.toml"), "--out", study,
                            "--no-bar"], check=True, stdout=subprocess.DEVNULL)
        env = dict(os.environ, PYTHONPATH=os.path.join(REPO, "python"))
        rows = []
        for _ in range(repeats):
            out = subprocess.run(["/usr/bin/python3", "-c", PROBE % study], env=env, check=True,
                                 capture_output=True, text=True).stdout.split()
            rows.append([float(v) for v in out])
    imp = sorted(r[0] for r in rows)
    opn = sorted(r[1] for r in rows)
    _, _, runs, times, bad, inside = rows[0]
    print("open_study: %d runs, %d common times; NaN inside the runs' spans: %d of %d"
          % (runs, times, bad, inside))
    print("  import dorvantic  min %.3f  median %.3f  max %.3f s" % (imp[0], imp[len(imp) // 2], imp[-1]))
    print("  open_study        min %.3f  median %.3f  max %.3f s" % (opn[0], opn[len(opn) // 2], opn[-1]))


if __name__ == "__main__":
    main()
