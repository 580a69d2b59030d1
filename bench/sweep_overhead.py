#!/usr/bin/python3
"""sweep_overhead: the CPU a parameter study costs beyond its runs' own.
Runs the example study (examples/demo1-study.toml, 100 runs by default)
with `dorvantic sweep` on this machine and on a Dask cluster started here
(a scheduler and three workers), and the same inputs started bare by
`xargs -P` (each in a folder of its own), and reports for each: the CPU
of every process involved (the sweep or xargs with all their children;
on Dask also the scheduler's and the workers'), the runs' own CPU (the
sum of their .stat "Whole job CPU time") and the difference as a share
of the runs' own. The three are run one after the other on the same
machine: compare them side by side, not with figures of another load.

Usage: bench/sweep_overhead.py [--build build] [--runs 100] [--workers N]
"""

import argparse
import csv
import os
import resource
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
WRAPPER = os.path.join(ROOT, "scripts", "dorvantic")
TICK = os.sysconf("SC_CLK_TCK")


def children_cpu():
    r = resource.getrusage(resource.RUSAGE_CHILDREN)
    return r.ru_utime + r.ru_stime


def proc_cpu(pid):
    """CPU of a live process with its reaped children (/proc/PID/stat)."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return sum(int(x) for x in fields[11:15]) / TICK


def runs_cpu(table):
    with open(table, newline="") as f:
        return sum(float(r["cpu"]) for r in csv.DictReader(f))


def study_file(tmp, exe, runs):
    with open(os.path.join(ROOT, "examples", "demo1-study.toml")) as f:
        text = f.read()
    lines = []
    for line in text.splitlines():
        if line.startswith("executable ="):
            line = 'executable = "%s"' % exe
        elif line.startswith("input ="):
            line = 'input = "%s"' % os.path.join(ROOT, "examples", "demo1.in")
        elif line.startswith("samples ="):
            line = "samples = %d" % runs
        lines.append(line)
    path = os.path.join(tmp, "study.toml")
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")
    return path


def local(path, out, workers):
    c0 = children_cpu()
    t0 = time.monotonic()
    subprocess.run([WRAPPER, "sweep", path, "--out", out, "--no-bar", "--workers",
                    str(workers)], check=True, stdout=subprocess.DEVNULL)
    return children_cpu() - c0, time.monotonic() - t0, runs_cpu(os.path.join(out, "results.csv"))


def bare(exe, study_out, tmp, workers):
    """The same inputs, each run in a copy of its folder, by xargs -P."""
    base = os.path.join(tmp, "bare")
    names = sorted(os.listdir(os.path.join(study_out, "runs")))
    for n in names:
        os.makedirs(os.path.join(base, n))
        shutil.copy(os.path.join(study_out, "runs", n, "run.in"), os.path.join(base, n))
    c0 = children_cpu()
    t0 = time.monotonic()
    subprocess.run("ls | xargs -P %d -I{} sh -c 'cd {} && exec %s run run.in 2>run.log >run.out'"
                   % (workers, exe), shell=True, cwd=base, check=True)
    wall = time.monotonic() - t0
    total = children_cpu() - c0
    own = 0.0
    for n in names:
        with open(os.path.join(base, n, "run.stat")) as f:
            for line in f:
                if line.startswith("Whole job CPU time"):
                    own += float(line.split(":")[1].split()[0])
    return total, wall, own


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def dask(path, out, tmp, workers):
    dask_cmd = shutil.which("dask", path="/usr/bin:" + os.environ.get("PATH", ""))
    address = "tcp://127.0.0.1:%d" % free_port()
    env = dict(os.environ, PYTHONPATH="")
    procs = []
    log = open(os.path.join(tmp, "dask.log"), "w")

    def start(args):
        procs.append(subprocess.Popen([dask_cmd] + args, cwd=tmp, stdout=log, stderr=log,
                                      env=env, start_new_session=True))

    start(["scheduler", "--host", "127.0.0.1", "--port", address.rsplit(":", 1)[1],
           "--no-dashboard"])
    nthreads = max(1, workers // 3)
    for _ in range(3):
        start(["worker", address, "--nthreads", str(nthreads), "--no-dashboard",
               "--no-nanny"])
    try:
        from distributed import Client
        with Client(address, timeout=60) as c:
            c.wait_for_workers(3, timeout=60)
        p0 = [proc_cpu(p.pid) for p in procs]
        c0 = children_cpu()
        t0 = time.monotonic()
        subprocess.run([WRAPPER, "sweep", path, "--out", out, "--no-bar", "--scheduler",
                        address], check=True, stdout=subprocess.DEVNULL)
        wall = time.monotonic() - t0
        client = children_cpu() - c0
        each = [proc_cpu(p.pid) - c for p, c in zip(procs, p0)]
        total = client + sum(each)
        print("Dask: client %.2f s, scheduler %.2f s, workers (with their runs) %s s"
              % (client, each[0], " ".join("%.2f" % e for e in each[1:])), file=sys.stderr)
    finally:
        for p in procs:
            os.killpg(p.pid, signal.SIGKILL)
            p.wait()
    return total, wall, runs_cpu(os.path.join(out, "results.csv"))


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--build", default=os.path.join(ROOT, "build"))
    ap.add_argument("--runs", type=int, default=100)
    ap.add_argument("--workers", type=int, default=len(os.sched_getaffinity(0)))
    args = ap.parse_args()
    exe = os.path.abspath(os.path.join(args.build, "demo1"))
    if not os.access(exe, os.X_OK):
        sys.exit("no %s: build first" % exe)
    tmp = tempfile.mkdtemp(prefix="sweep-overhead-")
    try:
        path = study_file(tmp, exe, args.runs)
        rows = [("dorvantic sweep, local",) + local(path, os.path.join(tmp, "local"),
                                                     args.workers)]
        rows.append(("bare xargs -P",) + bare(exe, os.path.join(tmp, "local"), tmp,
                                              args.workers))
        rows.append(("dorvantic sweep, Dask (3 workers)",) + dask(
            path, os.path.join(tmp, "dask"), tmp, args.workers))
    finally:
        shutil.rmtree(tmp, ignore_errors=True)
    print("%d runs of examples/demo1.in, %d at a time; load average %s" % (
        args.runs, args.workers, open("/proc/loadavg").read().split()[0]))
    print("%-34s %9s %9s %9s %9s %8s" % ("", "all CPU s", "runs' s", "beyond s", "share",
                                         "wall s"))
    for name, total, wall, own in rows:
        print("%-34s %9.2f %9.2f %9.2f %8.1f%% %8.2f" % (name, total, own, total - own,
                                                         100 * (total - own) / own, wall))


if __name__ == "__main__":
    main()
