#!/usr/bin/env bash
# study_scaling: what a parameter study costs against its runs. Times one
# demonstration run (examples/demo1.in, the median of 5), then the example
# study examples/demo1-study.toml (100 runs) with scripts/dorvantic sweep on
# all cores, and the same 100 inputs started bare by xargs -P (the least
# any launcher can do), each in a fresh temporary folder. Reports the wall
# times beside 100 x one run / cores, the CPU seconds of the runs, and the
# machine's load average (other work on the machine takes cores away).
#
# Usage: bench/study_scaling.sh [build dir] [runs]   (defaults: build, 100)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
[ -d "$build" ] && build=$(cd "$build" && pwd)
runs=${2:-100}
exe=$build/demo1
[ -x "$exe" ] || { echo "no $exe: build first" >&2; exit 1; }
cores=$(nproc)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

now() { date +%s.%N; }
calc() { awk "BEGIN { print $* }"; }
cp "$root/examples/demo1.in" "$tmp/"
one=$(for i in 1 2 3 4 5; do
        (cd "$tmp" && t0=$(now) && "$exe" one demo1.in 2>/dev/null && t1=$(now) &&
         calc "$t1 - $t0")
      done | sort -g | sed -n 3p)

sed -e "s#^executable = .*#executable = \"$exe\"#" -e "s#^samples = .*#samples = $runs#" \
    "$root/examples/demo1-study.toml" > "$tmp/study.toml"
load0=$(cut -d' ' -f1 /proc/loadavg)
t0=$(now)
"$root/scripts/dorvantic" sweep "$tmp/study.toml" --no-bar >/dev/null
t1=$(now)
sweep=$(calc "$t1 - $t0")
cpu=$(awk -F, 'NR == 1 { for (i = 1; i <= NF; i++) if ($i == "cpu") c = i; next }
               { s += $c } END { printf "%.1f", s }' "$tmp/study/results.csv")

for d in "$tmp"/study/runs/run-*; do mkdir -p "$tmp/bare/${d##*/}"; cp "$d/run.in" "$tmp/bare/${d##*/}/"; done
t0=$(now)
ls "$tmp/bare" | xargs -P "$cores" -I{} sh -c "cd '$tmp/bare/{}' && '$exe' run run.in 2>/dev/null"
t1=$(now)
bare=$(calc "$t1 - $t0")
load1=$(cut -d' ' -f1 /proc/loadavg)

printf 'one run (median of 5):        %.2f s wall\n' "$one"
printf 'ideal, %d x one run / %d cores: %.2f s\n' "$runs" "$cores" "$(calc "$runs * $one / $cores")"
printf 'dorvantic sweep, %d runs:      %.2f s wall (%s CPU s in the runs)\n' "$runs" "$sweep" "$cpu"
printf 'bare xargs -P %d, same inputs: %.2f s wall\n' "$cores" "$bare"
printf 'load average before/after:     %s / %s\n' "$load0" "$load1"
