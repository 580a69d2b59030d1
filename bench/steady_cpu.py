#!/usr/bin/env python3
"""CPU time of steady-state runs of demo1 (steady = 1), one seed per run.

Usage: bench/steady_cpu.py BUILD_DIR [RUNS] [extra input lines ...]

Runs BUILD_DIR/demo1 RUNS times (default 100) in a temporary folder with
seeds 1..RUNS and prints the distribution of the CPU time (user + system,
from the kernel's accounting of each child) and how the runs reached their
steady state (the .diag summary).
"""
import os
import sys
import tempfile


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    exe = os.path.abspath(os.path.join(sys.argv[1], "demo1"))
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 100
    extra = "".join(line + "\n" for line in sys.argv[3:])
    times, how = [], {}
    with tempfile.TemporaryDirectory() as tmp:
        for seed in range(1, runs + 1):
            inp = os.path.join(tmp, "in")
            with open(inp, "w") as f:
                f.write("steady 1\n%sseed %d\nend\n" % (extra, seed))
            pid = os.fork()
            if pid == 0:
                os.chdir(tmp)
                null = os.open(os.devnull, os.O_WRONLY)
                os.dup2(null, 1)
                os.dup2(null, 2)
                os.execv(exe, [exe, "OUT", "in"])
            _, status, usage = os.wait4(pid, 0)
            if os.waitstatus_to_exitcode(status) != 0:
                print("seed %d: exit %d" % (seed, os.waitstatus_to_exitcode(status)))
            times.append((usage.ru_utime + usage.ru_stime) * 1000.0)
            with open(os.path.join(tmp, "OUT.diag")) as f:
                for line in f:
                    if line.startswith("#Steady state reached by "):
                        key = line[len("#Steady state reached by "):].split(" after")[0].split(":")[0].strip()
                        how[key] = how.get(key, 0) + 1
    times.sort()
    n = len(times)
    pick = lambda q: times[min(n - 1, int(q * n))]
    print("%d runs, CPU ms: min %.1f  median %.1f  90%% %.1f  max %.1f  mean %.1f"
          % (n, times[0], pick(0.5), pick(0.9), times[-1], sum(times) / n))
    for k, v in sorted(how.items()):
        print("  reached by %s: %d" % (k, v))


if __name__ == "__main__":
    main()
