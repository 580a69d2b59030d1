#!/usr/bin/python3
"""Table of bench_block_sizes results: the median cost per node and Newton
iteration for each N, that cost / N^3, and its ratio to the mean of the
neighbours' (N - 1, N + 1) cost / N^3.

Usage: bench_block_sizes --benchmark_repetitions=10 --benchmark_format=json > a.json
       bench/block_sizes_table.py a.json [b.json]   (b: a second run beside it)
"""
import argparse
import json
import statistics


def medians(path: str) -> dict[int, float]:
    """Median per_node time (ns) of each N over the repetitions."""
    with open(path) as f:
        runs = json.load(f)["benchmarks"]
    per_n: dict[int, list[float]] = {}
    for r in runs:
        if r.get("run_type") != "iteration":
            continue
        n = int(r["name"].split("/")[1])
        per_n.setdefault(n, []).append(r["per_node"] * 1e9)
    return {n: statistics.median(v) for n, v in sorted(per_n.items())}


def ratios(cost: dict[int, float]) -> dict[int, float]:
    """cost/N^3 over the mean of the neighbours' cost/N^3."""
    f = {n: c / n**3 for n, c in cost.items()}
    return {n: f[n] / (0.5 * (f[n - 1] + f[n + 1])) for n in f if n - 1 in f and n + 1 in f}


def main() -> None:
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("json", nargs="+", help="bench_block_sizes JSON output (one or two)")
    a = p.parse_args()
    tables = [medians(path) for path in a.json]
    heads = "".join(f" | ns/node  ns/N^3  ratio ({i + 1})" for i in range(len(tables)))
    print(f"  N{heads}")
    rs = [ratios(t) for t in tables]
    for n in tables[0]:
        row = f"{n:3d}"
        for t, r in zip(tables, rs):
            ratio = f"{r[n]:6.3f}" if n in r else "     -"
            row += f" | {t[n]:8.1f} {t[n] / n**3:7.3f} {ratio}   "
        print(row)
    for i, r in enumerate(rs):
        worst = max((abs(v - 1.), n) for n, v in r.items() if n >= 6)
        print(f"({i + 1}) worst |ratio - 1| for N >= 6: {worst[0]:.3f} at N = {worst[1]}")


if __name__ == "__main__":
    main()
