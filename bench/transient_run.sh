#!/usr/bin/env bash
# transient_run: the cost of whole transient runs of demo1. Runs the default
# demonstration run (examples/demo1.in, tEnd 1.6e16 s) on its grid and on
# grids 10 and 100 times finer (interv1, interv2 scaled), each in a fresh
# temporary folder, and reports wall and CPU time, time steps, runband
# calls, Newton iterations and the CPU time per Newton iteration per node.
# When bench_demo1 (one runband iteration of the same model, built with
# -DDORVANTIC_BENCH=ON) is found, its time per node is shown beside it.
#
# Usage: bench/transient_run.sh [build dir] [bench build dir]
#        (defaults: build and build-bench under the source root)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
# Absolute, since each run starts in its own temporary folder.
[ -d "$build" ] && build=$(cd "$build" && pwd)
benchBuild=${2:-$root/build-bench}
exe=$build/demo1
input=$root/examples/demo1.in
[ -x "$exe" ] || { echo "no $exe: build first" >&2; exit 1; }

# Per-node time of one runband iteration from bench_demo1, by node count.
declare -A iterRef
if [ -x "$benchBuild/bench/bench_demo1" ]; then
  while read -r name ns; do
    iterRef[$name]=$ns
  done < <("$benchBuild/bench/bench_demo1" --benchmark_format=csv 2>/dev/null |
           awk -F, 'NR > 1 { n = $1; gsub(/"/, "", n); sub(/.*[/:]/, "", n);
                             t = $4; if ($5 ~ /us/) t *= 1e3; if ($5 ~ /ms/) t *= 1e6;
                             printf "%s %.4f\n", n, t / n }')
fi

printf '%-7s %9s %9s %8s %8s %9s %14s %14s\n' nodes wall_s cpu_s steps calls iters \
  'ns/iter/node' 'runband_ns/node'
for f in 1 10 100; do
  dir=$(mktemp -d)
  i1=$((75 * f)) i2=$((45 * f))
  nodes=$((i1 + i2 + 1))
  # The grid lines go before the example's end line, so the rest is as shipped.
  sed "/^end/i interv1 = $i1\ninterv2 = $i2" "$input" > "$dir/run.in"
  grep -q '^end' "$dir/run.in" || printf 'interv1 = %d\ninterv2 = %d\n' $i1 $i2 >> "$dir/run.in"
  (cd "$dir" && /usr/bin/time -f '%e %U %S' -o time.txt "$exe" OUT run.in > /dev/null 2> err.txt) ||
    { echo "run with $nodes nodes failed: $(tail -3 "$dir/err.txt")" >&2; rm -rf "$dir"; exit 1; }
  read -r wall user sys < "$dir/time.txt"
  # The monitor 0 summary after the last pr_Other instant holds the totals.
  summary=$(grep -o '# tSteps=[0-9]*, # attempts=[0-9]*, # iters=[0-9]*' "$dir/err.txt" | tail -1)
  steps=$(sed 's/.*tSteps=\([0-9]*\).*/\1/' <<< "$summary")
  calls=$(sed 's/.*attempts=\([0-9]*\).*/\1/' <<< "$summary")
  iters=$(sed 's/.*iters=\([0-9]*\).*/\1/' <<< "$summary")
  cpu=$(awk -v u="$user" -v s="$sys" 'BEGIN { printf "%.2f", u + s }')
  per=$(awk -v c="$cpu" -v i="$iters" -v n="$nodes" 'BEGIN { printf "%.1f", c * 1e9 / i / n }')
  printf '%-7s %9s %9s %8s %8s %9s %14s %14s\n' "$nodes" "$wall" "$cpu" "$steps" "$calls" \
    "$iters" "$per" "${iterRef[$nodes]:-n/a}"
  rm -rf "$dir"
done
