#!/usr/bin/env bash
# Builds demo1, runs the demonstration model on the shipped example input
# with a progress bar (its progress lines go to demo1.log), and plots the
# results. Usage: scripts/run-demo.sh [output folder]  (default: demo-output)
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
out=${1:-demo-output}
echo "building demo1 in build/ (cmake; the first build takes a while) ..."
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$(nproc)" --target demo1 >/dev/null
echo "running demo1 on examples/demo1.in in $out/ (its progress lines go to $out/demo1.log)"
mkdir -p "$out"
cp examples/demo1.in "$out/"
top=$PWD
cd "$out"
status=0
"$top/scripts/dorvantic" run "$top/build/demo1" demo1 demo1.in || status=$?
if [ -f demo1.stat ]; then
  "$top/scripts/dorvantic" plot demo1
fi
echo "demo1 ended with exit status $status; its files are in $out/"
exit $status
