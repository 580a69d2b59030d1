#!/usr/bin/env bash
# Builds everything and runs the whole test suite twice: the optimised
# build, then the build with AddressSanitizer and UBSan.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
jobs=$(nproc)
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DDORVANTIC_BENCH=ON >/dev/null
cmake --build build -j"$jobs"
(cd build && ctest -j"$jobs" --output-on-failure)
cmake -S . -B build-san -DCMAKE_BUILD_TYPE=Debug -DDORVANTIC_SANITIZE=ON >/dev/null
cmake --build build-san -j"$jobs"
(cd build-san && ASAN_OPTIONS=detect_leaks=0 ctest -j"$jobs" --output-on-failure)
