#!/usr/bin/python3
"""signal_campaign: double and triple signals while demo1 ends in order.

Runs the default demonstration input on a finer grid (12,001 nodes by
default), waits until the run has written its second profiles file, sends
SIGINT, then one (double) or two (triple) further signals DELAY ms apart,
and checks what the run left: exit status 102, the .stat file ending with
Ctrl+C's code line, the last profiles file of .stat holding one whole line
per node, the .tdep file ending with a line end. Counts the runs whose
further signals came during the orderly end (the program notes each one on
stderr), the runs that were forced to end (code -11) and the runs with a
cut or missing file. Timing is the point here, so this is a campaign, not
a test; the tests raise the further signals from inside the orderly end.

Usage: bench/signal_campaign.py [--build build] [--nodes 12001]
                                [--delays 0,50,100,150,200,250,300] [--repeats 3]
"""
import argparse
import os
import re
import signal
import subprocess
import tempfile
import threading
import time
from dataclasses import dataclass
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
NOTE = "during the orderly end: ignored until the files are complete"


@dataclass
class Outcome:
    status: int
    noted: int          # further signals that came during the orderly end
    complete: bool
    why: str


def grid_lines(nodes: int) -> str:
    # demo1's grid: interv1 + interv2 intervals in the two media, 5:3.
    i1 = (nodes - 1) * 5 // 8
    return f"interv1 = {i1}\ninterv2 = {nodes - 1 - i1}\n"


def check_files(folder: Path, nodes: int, status: int) -> tuple[bool, str]:
    if status != 100 + signal.SIGINT:
        return False, f"exit status {status}"
    stat = (folder / "OUT.stat").read_text(errors="replace")
    if not stat.endswith(f"\n{100 + signal.SIGINT}: ({signal.SIGINT}) Interrupted by user (Ctrl+C)\n"):
        return False, ".stat does not end with the Ctrl+C line"
    names = re.findall(r"^\s*\S+\s+(OUT\.\d+)\s", stat, re.M)
    if not names:
        return False, "no profiles file in .stat"
    prof = folder / names[-1]
    if not prof.exists():
        return False, f"{prof.name} missing"
    text = prof.read_text(errors="replace")
    data = [ln for ln in text.splitlines() if ln.strip() and not ln.startswith("#")]
    if not text.endswith("\n") or len(data) != nodes:
        return False, f"{prof.name}: {len(data)} of {nodes} lines"
    tdep = folder / "OUT.tdep"
    if tdep.exists() and not tdep.read_text(errors="replace").endswith("\n"):
        return False, ".tdep cut"
    return True, ""


def one_run(exe: str, nodes: int, delay: float, further: int) -> Outcome:
    with tempfile.TemporaryDirectory() as d:
        folder = Path(d)
        base = (ROOT / "examples" / "demo1.in").read_text()
        (folder / "run.in").write_text("monitor 10\n" + grid_lines(nodes) + base)
        p = subprocess.Popen([exe, "OUT", "run.in"], cwd=folder, stdin=subprocess.DEVNULL,
                             stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        err = bytearray()
        second = threading.Event()

        def drain() -> None:
            assert p.stderr is not None
            for chunk in iter(lambda: p.stderr.read1(65536), b""):
                err.extend(chunk)
                if b" <out 2>\n" in err:
                    second.set()
            second.set()

        reader = threading.Thread(target=drain)
        reader.start()
        second.wait()
        try:
            p.send_signal(signal.SIGINT)
            for _ in range(further):
                time.sleep(delay)
                p.send_signal(signal.SIGINT)
        except ProcessLookupError:
            pass
        status = p.wait()
        reader.join()
        complete, why = check_files(folder, nodes, status & 0xff)
        return Outcome(status & 0xff, err.decode(errors="replace").count(NOTE), complete, why)


def main() -> None:
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--build", default=str(ROOT / "build"))
    ap.add_argument("--nodes", type=int, default=12001)
    ap.add_argument("--delays", default="0,50,100,150,200,250,300", help="ms between signals")
    ap.add_argument("--repeats", type=int, default=3)
    args = ap.parse_args()
    exe = os.path.join(os.path.abspath(args.build), "demo1")
    delays = [float(x) / 1000. for x in args.delays.split(",")]
    print(f"{'kind':7} {'delay_ms':>8} {'runs':>5} {'noted':>6} {'forced':>6} {'cut':>4}")
    totals = [0, 0, 0, 0]
    for further, kind in ((1, "double"), (2, "triple")):
        for delay in delays:
            runs = [one_run(exe, args.nodes, delay, further) for _ in range(args.repeats)]
            noted = sum(1 for r in runs if r.noted > 0)
            forced = sum(1 for r in runs if r.status == (-11 & 0xff))
            cut = [r for r in runs if not r.complete]
            print(f"{kind:7} {delay * 1000:8.0f} {len(runs):5d} {noted:6d} {forced:6d} {len(cut):4d}"
                  + "".join(f"  [{r.why}]" for r in cut))
            for i, v in enumerate((len(runs), noted, forced, len(cut))):
                totals[i] += v
    print(f"{'all':7} {'':>8} {totals[0]:5d} {totals[1]:6d} {totals[2]:6d} {totals[3]:4d}")
    print("noted: runs with a further signal during the orderly end; "
          "cut: runs with a missing or incomplete file or another code")


if __name__ == "__main__":
    main()
