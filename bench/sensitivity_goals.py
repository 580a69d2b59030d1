#!/usr/bin/python3
"""The analysis's goal figures, end to end (sweep, then analyse), in a
fresh temporary folder: the Ishigami function's Sobol indices from a sobol
design of --samples base rows (10240 runs at the default 2048), its
polynomial-chaos indices from LHS designs of 100 and 200 runs, and the
driver of iCorr at one year in the shipped 100-run demo study. Prints the
largest deviation from the exact indices beside the goal's limits.

    bench/sensitivity_goals.py [--build build] [--workers 4] [--samples 2048]
"""

import argparse
import csv
import math
import os
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(HERE)
WRAPPER = os.path.join(REPO, "scripts", "dorvantic")
ISHIGAMI = os.path.join(REPO, "python", "tests", "models", "ishigami")
PI = "3.141592653589793"

_V1 = 0.5 * (1 + 0.1 * math.pi ** 4 / 5) ** 2
_V2 = 7 ** 2 / 8
_V13 = 0.1 ** 2 * math.pi ** 8 * (1 / 18 - 1 / 50)
_V = _V1 + _V2 + _V13
EXACT = {"first_order": [_V1 / _V, _V2 / _V, 0.0],
         "total": [(_V1 + _V13) / _V, _V2 / _V, _V13 / _V]}


def sh(*args):
    p = subprocess.run([WRAPPER] + list(args), capture_output=True, text=True)
    if p.returncode:
        sys.exit("failed: %s\n%s%s" % (" ".join(args), p.stdout, p.stderr))
    return p.stdout


def ishigami_study(d, design, samples, seed):
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, "base.in"), "w") as f:
        f.write("end\n")
    path = os.path.join(d, "ishigami.toml")
    with open(path, "w") as f:
        f.write('[study]\nexecutable = "%s"\ninput = "base.in"\ndesign = "%s"\nsamples = %d\n'
                'seed = %d\n[parameters]\n' % (ISHIGAMI, design, samples, seed))
        for x in ("x1", "x2", "x3"):
            f.write("%s = { uniform = [-%s, %s] }\n" % (x, PI, PI))
        f.write('[results]\nf = { column = 2, at = "end" }\n')
    return path


def rows(out):
    with open(os.path.join(out, "analysis", "sensitivity.csv")) as f:
        return list(csv.DictReader(l for l in f if not l.startswith("#")))


def deviation(out, method):
    worst, covered = 0.0, True
    for r in rows(out):
        if r["method"] != method:
            continue
        exact = EXACT[r["measure"]][int(r["parameter"][1]) - 1]
        worst = max(worst, abs(float(r["value"]) - exact))
        if r["ci_low"]:
            covered &= float(r["ci_low"]) <= exact <= float(r["ci_high"])
    return worst, covered


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--build", default=os.path.join(REPO, "build"))
    ap.add_argument("--workers", type=int, default=4)
    ap.add_argument("--samples", type=int, default=2048)
    a = ap.parse_args()
    w = ["--no-bar", "--workers", str(a.workers)]
    with tempfile.TemporaryDirectory() as tmp:
        path = ishigami_study(os.path.join(tmp, "sobol"), "sobol", a.samples, 1)
        sh("sweep", path, *w)
        sh("analyse", os.path.join(tmp, "sobol", "ishigami"), "--no-chaos", "--no-plots")
        worst, covered = deviation(os.path.join(tmp, "sobol", "ishigami"), "sobol")
        print("Ishigami, sobol design, %d base rows (%d runs): largest |index - exact| = %.4f "
              "(goal 0.02); every exact value inside its 95 %% interval: %s"
              % (a.samples, 5 * a.samples, worst, covered))
        for n in (100, 200):
            path = ishigami_study(os.path.join(tmp, "lhs%d" % n), "lhs", n, 3)
            sh("sweep", path, *w)
            out = sh("analyse", os.path.join(tmp, "lhs%d" % n, "ishigami"), "--no-plots")
            q2 = re.search(r"Q2 = (\S+)", out).group(1)
            worst, _ = deviation(os.path.join(tmp, "lhs%d" % n, "ishigami"), "chaos")
            print("Ishigami, polynomial chaos (degree 8, LARS) on an LHS of %d runs: largest "
                  "|index - exact| = %.4f (goal 0.01), leave-one-out Q2 = %s" % (n, worst, q2))
        d = os.path.join(tmp, "demo")
        os.makedirs(d)
        with open(os.path.join(REPO, "examples", "demo1-study.toml")) as f:
            text = f.read().replace("../build/demo1", os.path.join(os.path.abspath(a.build), "demo1"))
        text = text.replace('input = "demo1.in"', 'input = "%s"' % os.path.join(
            REPO, "examples", "demo1.in"))
        with open(os.path.join(d, "demo1-study.toml"), "w") as f:
            f.write(text)
        sh("sweep", os.path.join(d, "demo1-study.toml"), *w)
        out = sh("analyse", os.path.join(d, "demo1-study"), "--no-plots")
        block = out[out.index("\nicorr_1y"):]
        drv = re.search(r"driver: (\S+) \(([^)]*)\)", block)
        print("demo study (100 runs): driver of icorr_1y: %s (%s)" % drv.groups())


if __name__ == "__main__":
    main()
