#!/usr/bin/python3
"""work_precision: CPU time against achieved error of demo1's default run.

For every configuration (scheme 0 with several maxScale/Tau, scheme 1 with
rtol 1e-3 .. 1e-9) it runs the default demonstration run (examples/demo1.in,
tEnd 1.6e16 s) once for the CPU time, the Newton iterations and Int_icorr at
tEnd, and once more to each reference time T (tEnd = T, tOutInit = min(T,
one month), so that T itself is hit exactly) for iCorr(T) and Int_icorr at one
year. The error is the largest relative error of iCorr at 1 day, 30 days,
1, 10 and 100 years against the reference. At 121 nodes the reference is the
time-converged one of the banded BDF DAE code we compared against; on a
finer grid it is a scheme 1 run at rtol 1e-11 on that grid (printed with
the distance to rtol 1e-10).

--atol model (the default) runs scheme 1 with the model's declared absolute
scales (no atol line; demo1 declares them for every equation); a list of
single values (--atol 1e-12;1e-9, separated by ';') runs each of them.
--refine 100 (12,001 nodes) measures CPU and iterations only (--no-ref):
no reference is run there. The peer figures quoted beside the table are
those measured with the SUNDIALS IDA code (band 6, same semi-discrete
equations) on another occasion; the peer is not in the tree.

Usage: bench/work_precision.py [--exe build/demo1] [--refine 1|10|100]
           [--jobs 6] [--csv out.csv] [--png out.png] [--quick] [--no-ref]
           [--atol model|1e-12;1e-9] [--theta all|few] [--repeat N]
           [--rtols 1e-3,1e-5]
Writes a table on stdout (and the CSV/PNG when asked).
"""
import argparse
import concurrent.futures as cf
import os
import shutil
import subprocess
import tempfile

YEAR = 31556926.0
TIMES = [86400.0, 30 * 86400.0, YEAR, 10 * YEAR, 100 * YEAR]
REF_ICORR = [138.6036588, 25.05697591, 7.156426201, 2.236688004, 0.1259850581]
REF_INT_1Y = 453.4230978
REF_INT_END = 3561.369343
MONTH = 2629800.0

# The peer's and earlier figures on the same grids (CPU ratios side by side).
PEER_NOTES = {
    1: ["peer (IDA, band 6): scheme 1 / IDA CPU at equal iCorr error 0.35, 0.21, 0.15 "
        "at 1e-3, 1e-5, 1e-7; Newton iterations at rtol 1e-4: IDA 18,000"],
    10: ["peer (IDA, band 6): scheme 1 / IDA CPU at equal error 0.29 and 0.19 at 1e-3, 1e-5",
         "earlier scheme 1 (one atol 1e-12): rtol 1e-3 took 32 s where the theta default "
         "took 3.6 s (error 2e-2); with cDiffMfExcl 2:3,4 4.8 to 5.3 s"],
    100: ["peer (IDA, band 6): did not finish rtol 1e-3 in 510 s (stopped with an error)",
          "earlier scheme 1 with cDiffMfExcl 2:3,4: 64 s at rtol 1e-3, 141 s at 1e-5; "
          "theta default 40 s"],
}


def run_in_fresh_folder(exe, lines):
    """Runs exe on an input of these name = value lines in a folder of its
    own: (exit code, CPU s, Newton iterations of the .stat totals, the .tdep
    data rows)."""
    d = tempfile.mkdtemp(prefix="wp_")
    try:
        with open(os.path.join(d, "run.in"), "w") as f:
            for k, v in lines.items():
                f.write(f"{k} = {v}\n")
            f.write("end\n")
        p = subprocess.Popen([exe, "OUT", "run.in"], cwd=d, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)
        _, status, ru = os.wait4(p.pid, 0)
        rc = os.waitstatus_to_exitcode(status)
        cpu = ru.ru_utime + ru.ru_stime
        if rc != 0:
            return rc, cpu, None, None
        iters = None
        with open(os.path.join(d, "OUT.stat")) as f:
            for line in f:
                if "Totals" in line:
                    iters = int(line.split()[-1])
        rows = []
        with open(os.path.join(d, "OUT.tdep")) as f:
            for line in f:
                if line.strip() and not line.startswith("#"):
                    rows.append([float(x) for x in line.split()])
        return rc, cpu, iters, rows
    finally:
        shutil.rmtree(d, ignore_errors=True)


def run(exe, params, refine, tend=None):
    """One run in a fresh folder; returns (cpu s, iterations, last tdep line)."""
    lines = dict(params)
    lines["frmt"] = "%.15g"
    lines["monitor"] = "-1"
    lines["interv1"] = str(75 * refine)
    lines["interv2"] = str(45 * refine)
    if tend is not None:
        lines["tEnd"] = repr(tend)
        lines["tOutInit"] = repr(min(tend, MONTH))
    rc, cpu, iters, rows = run_in_fresh_folder(exe, lines)
    if rc != 0:
        return cpu, None, None, rc
    return cpu, iters, rows[-1] if rows else None, 0


def measure(exe, params, refine, pool, repeat=1):
    fulls = [pool.submit(run, exe, params, refine) for _ in range(repeat)]
    parts = [pool.submit(run, exe, params, refine, T) for T in TIMES]
    done = [f.result() for f in fulls]
    cpu = min(d[0] for d in done)  # the least disturbed of the repeats
    _, iters, last, rc = done[0]
    res = [p.result() for p in parts]
    if rc != 0 or any(r[3] != 0 for r in res):
        return dict(cpu=cpu, iters=iters, rc=rc or next(r[3] for r in res if r[3] != 0))
    return dict(cpu=cpu, iters=iters, rc=0, icorr=[r[2][1] for r in res],
                int1y=res[2][2][3], intEnd=last[3])


def configs(quick, atols, theta_all, excl=None, rtol_list=None):
    theta = [("0.1", "1.1"), ("0.1", "1.01"), ("0.1", "1.001"), ("0.49", "1.01"),
             ("0.49", "1.003")]
    if quick or not theta_all:
        theta = theta[:2]
    rtols = ["1e-3", "1e-4", "1e-5", "1e-6", "1e-7", "1e-8", "1e-9"]
    if quick:
        rtols = rtols[:4]
    if rtol_list:
        rtols = rtol_list
    out = [(f"theta Tau={t} maxScale={m}", {"Tau": t, "maxScale": m}) for t, m in theta]
    for a in atols:
        for r in rtols:
            p = {"scheme": "1", "rtol": r}
            if a != "model":
                p["atol"] = a
            name = f"bdf rtol={r} atol={a}"
            if excl:
                p["cDiffMfExcl"] = excl
                name = f"bdf excl {excl.replace(',', '+')} rtol={r} atol={a}"
            out.append((name, p))
    return out


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    ap = argparse.ArgumentParser()
    ap.add_argument("--exe", default=os.path.join(root, "build", "demo1"))
    ap.add_argument("--refine", type=int, default=1)
    ap.add_argument("--jobs", type=int, default=6)
    ap.add_argument("--csv")
    ap.add_argument("--png")
    ap.add_argument("--quick", action="store_true")
    ap.add_argument("--repeat", type=int, default=1, help="full runs per configuration (least CPU)")
    ap.add_argument("--atol", default="model",
                    help="'model' (declared scales) or ';'-separated single atol values")
    ap.add_argument("--rtols", help="comma-separated rtol values of scheme 1")
    ap.add_argument("--no-ref", action="store_true", help="CPU and iterations only")
    ap.add_argument("--theta", default="all", help="all, or 'few' for the two cheapest")
    ap.add_argument("--excl", help="cDiffMfExcl of the scheme 1 runs (e.g. 2:3,4)")
    ap.add_argument("--plot-csv", help="comma-separated CSV files of earlier runs: plot only")
    a = ap.parse_args()
    if a.plot_csv:
        rows = []
        for name in a.plot_csv.split(","):
            with open(name) as f:
                next(f)
                for line in f:
                    v = line.strip().split(",")
                    if all(r[0] != v[0] for r in rows):  # the first file's row wins
                        rows.append((v[0], float(v[1]), int(v[2]), float(v[3])))
        atols = sorted({r[0].split("atol=")[1] for r in rows if "atol=" in r[0]})
        refine = a.refine
        plot(rows, a.png, a.refine, atols)
        return
    exe = os.path.abspath(a.exe)
    # Runs go to a pool of a.jobs processes' threads; the measurements, which
    # wait on their runs, to a pool of their own.
    with cf.ThreadPoolExecutor(max_workers=a.jobs) as pool, \
            cf.ThreadPoolExecutor(max_workers=32) as outer:
        ref_icorr, ref_1y, ref_end = REF_ICORR, REF_INT_1Y, REF_INT_END
        if a.refine >= 100:
            a.no_ref = True
        if a.no_ref:
            cfgs = configs(a.quick, a.atol.split(";"), a.theta == "all", a.excl,
                           a.rtols.split(",") if a.rtols else None)
            for name, p in cfgs:
                cpu, iters, _, rc = run(exe, p, a.refine)
                print(f"{name:44s} {cpu:7.2f} {iters if iters is not None else -1:8d} rc={rc}")
            for note in PEER_NOTES.get(a.refine, []):
                print("# " + note)
            return
        if a.refine != 1:
            r11 = measure(exe, {"scheme": "1", "rtol": "1e-11"}, a.refine, pool)
            r10 = measure(exe, {"scheme": "1", "rtol": "1e-10"}, a.refine, pool)
            ref_icorr, ref_1y, ref_end = r11["icorr"], r11["int1y"], r11["intEnd"]
            d = max(abs(x / y - 1) for x, y in zip(r10["icorr"], ref_icorr))
            print(f"# reference: scheme 1 rtol 1e-11 on this grid; rtol 1e-10 differs by {d:.1e}")
        rows = []
        cfgs = configs(a.quick, a.atol.split(";"), a.theta == "all", a.excl,
                       a.rtols.split(",") if a.rtols else None)
        futs = [(name, outer.submit(measure, exe, p, a.refine, pool, a.repeat)) for name, p in cfgs]
        results = [(name, f.result()) for name, f in futs]
    print(f"# {75 * a.refine + 45 * a.refine + 1} nodes")
    print(f"{'run':44s} {'CPU s':>7s} {'iters':>8s} {'max err iCorr':>13s} "
          f"{'errors at 1 d, 30 d, 1, 10, 100 y':>44s} {'Int 1 y':>8s} {'Int tEnd':>8s}")
    for name, m in results:
        if m["rc"] != 0:
            print(f"{name:44s} failed with code {m['rc']}")
            continue
        errs = [abs(x / y - 1) for x, y in zip(m["icorr"], ref_icorr)]
        e1y = abs(m["int1y"] / ref_1y - 1)
        eEnd = abs(m["intEnd"] / ref_end - 1)
        rows.append((name, m["cpu"], m["iters"], max(errs), errs, e1y, eEnd))
        print(f"{name:44s} {m['cpu']:7.2f} {m['iters']:8d} {max(errs):13.2e} "
              f"{' '.join(f'{e:8.1e}' for e in errs):>44s} {e1y:8.1e} {eEnd:8.1e}")
    for note in PEER_NOTES.get(a.refine, []):
        print("# " + note)
    if a.csv:
        with open(a.csv, "w") as f:
            f.write("run,cpu_s,iterations,max_err,err_1d,err_30d,err_1y,err_10y,err_100y,"
                    "int_1y_err,int_end_err\n")
            for name, cpu, it, mx, errs, e1y, eEnd in rows:
                f.write(f"{name},{cpu:.3f},{it},{mx:.3e}," + ",".join(f"{e:.3e}" for e in errs)
                        + f",{e1y:.3e},{eEnd:.3e}\n")
    if a.png:
        plot(rows, a.png, a.refine, a.atol.split(";"))


def plot(rows, png, refine, atols):
    """CPU time over the largest iCorr error; rows are (name, cpu, iters, max err, ...)."""
    if True:
        import matplotlib
        matplotlib.use("Agg")
        import matplotlib.pyplot as plt
        fig, ax = plt.subplots(figsize=(7.5, 5))
        pts = [(r[3], r[1]) for r in rows if r[0].startswith("theta")]
        if pts:
            ax.loglog([p[0] for p in pts], [p[1] for p in pts], "o", label="scheme 0 (theta)")
        for atol in atols:
            for ex in (False, True):
                pts = [(r[3], r[1]) for r in rows if r[0].startswith("bdf")
                       and r[0].endswith("atol=" + atol) and ("excl" in r[0]) == ex]
                if pts:
                    what = " excl 3,4" if ex else ""
                    ax.loglog([p[0] for p in pts], [p[1] for p in pts], "s-" if not ex else "d-",
                              label=f"scheme 1 (BDF){what}, atol {atol}, rtol 1e-3..1e-9")
        if refine == 1:
            peer = [(1.7e-4, 2.7), (3.3e-5, 4.0), (1.8e-6, 5.9), (3.0e-7, 8.2), (1.5e-8, 11.8)]
            ax.loglog([p[0] for p in peer], [p[1] for p in peer], "k^--",
                      label="banded BDF DAE code (its quoted figures)")
        ax.set_xlabel("max relative error of iCorr (1 d, 30 d, 1, 10, 100 y)")
        ax.set_ylabel("CPU time (s)")
        ax.set_title(f"demo1 default run, {120 * refine + 1} nodes")
        ax.grid(True, which="both", alpha=0.3)
        ax.legend(loc="upper left", bbox_to_anchor=(1.02, 1.0), fontsize=8)
        fig.savefig(png, dpi=120, bbox_inches="tight")


if __name__ == "__main__":
    main()
