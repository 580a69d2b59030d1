#!/usr/bin/python3
"""dense_error: scheme 1's iCorr error on every .tdep line of demo1's default run.

Each run is the default demonstration run (tEnd 1.6e16 s, nOutOTH -20, the
model's declared tolerances) at one rtol; its .tdep lines from 1 day to 100
years are compared with a reference run at the same instants (nOutOTH 20:
every instant of the schedule written, by interpolation inside the steps).
The reference is scheme 1 at --ref-rtol; its own convergence is shown by a
run at --check-rtol, whose largest distance to it is printed first.

Usage: bench/dense_error.py [--exe build/demo1] [--refine 1] [--jobs 4]
           [--rtols 1e-4,1e-5,...] [--ref-rtol 1e-12] [--check-rtol 1e-11]
           [--ref-exe EXE] [--params name=value,...]
"""
import argparse
import concurrent.futures as cf
import os

from work_precision import run_in_fresh_folder

YEAR = 31556926.0
T_FIRST, T_LAST = 86400.0, 100 * YEAR


def run(exe, params, refine):
    """One run in a fresh folder: (CPU s, {time s: iCorr}, Newton iterations)."""
    lines = {"monitor": "-1", "frmt": "%.15g", "scheme": "1",
             "interv1": str(75 * refine), "interv2": str(45 * refine)}
    lines.update(params)
    rc, cpu, iters, rows = run_in_fresh_folder(exe, lines)
    if rc != 0:
        raise RuntimeError(f"run {params} failed with {rc}")
    return cpu, {round(v[0] * YEAR, 3): v[1] for v in rows}, iters or 0


def worst(icorr, ref):
    """Largest relative error over the lines from 1 day to 100 years, and where."""
    w, at, n = 0.0, None, 0
    for t, v in icorr.items():
        if T_FIRST * (1 - 1e-9) <= t <= T_LAST * (1 + 1e-9) and t in ref:
            n += 1
            e = abs(v / ref[t] - 1)
            if e > w:
                w, at = e, t
    return w, at, n


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    ap = argparse.ArgumentParser()
    ap.add_argument("--exe", default=os.path.join(root, "build", "demo1"))
    ap.add_argument("--refine", type=int, default=1)
    ap.add_argument("--jobs", type=int, default=4)
    ap.add_argument("--rtols", default="1e-4,1e-5,1e-6,1e-7,1e-8,1e-9")
    ap.add_argument("--ref-rtol", default="1e-12")
    ap.add_argument("--check-rtol", default="1e-11")
    ap.add_argument("--params", default="", help="more name=value pairs, comma separated")
    ap.add_argument("--ref-exe", help="the reference's executable (default: --exe)")
    a = ap.parse_args()
    exe = os.path.abspath(a.exe)
    extra = dict(kv.split("=", 1) for kv in a.params.split(",") if kv)
    with cf.ThreadPoolExecutor(max_workers=a.jobs) as pool:
        ref_exe = os.path.abspath(a.ref_exe or a.exe)
        ref_f = pool.submit(run, ref_exe, {"rtol": a.ref_rtol, "nOutOTH": "20"}, a.refine)
        chk_f = pool.submit(run, ref_exe, {"rtol": a.check_rtol, "nOutOTH": "20"}, a.refine)
        runs = [(r, pool.submit(run, exe, dict(extra, rtol=r), a.refine))
                for r in a.rtols.split(",")]
        _, ref, _ = ref_f.result()
        _, chk, _ = chk_f.result()
        d, at, n = worst(chk, ref)
        print(f"# {120 * a.refine + 1} nodes; reference rtol {a.ref_rtol}; rtol {a.check_rtol} "
              f"differs from it by at most {d:.2e} (at {at / YEAR:.4g} y, {n} lines)")
        print(f"{'rtol':>7s} {'CPU s':>7s} {'iters':>8s} {'lines':>6s} {'worst err':>10s} "
              f"{'/ rtol':>7s} {'at (y)':>10s}")
        for r, f in runs:
            cpu, icorr, iters = f.result()
            w, at, n = worst(icorr, ref)
            print(f"{r:>7s} {cpu:7.2f} {iters:8d} {n:6d} {w:10.2e} {w / float(r):7.2f} "
                  f"{(at or 0) / YEAR:10.4g}")


if __name__ == "__main__":
    main()
