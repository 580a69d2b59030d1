#!/usr/bin/env bash
# Builds demo1 and runs the demonstration model on the shipped example
# input. Usage: scripts/run-demo.sh [output folder]  (default: demo-output)
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
out=${1:-demo-output}
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$(nproc)" --target demo1
mkdir -p "$out"
cp examples/demo1.in "$out/"
cd "$out"
status=0
"$OLDPWD/build/demo1" demo1 demo1.in || status=$?
echo "demo1 ended with exit status $status; its files are in $out/"
exit $status
