#!/usr/bin/env bash
# Builds everything and runs the whole test suite: the optimised build, the
# template model built and tested out of tree against the installed
# package, then the build with AddressSanitizer and UBSan.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
jobs=$(nproc)
# a guard against a hung test (ctest's own default is 1500 s a test); the
# longest test takes well under a minute, also in the sanitizer build
per_test=600
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DDORVANTIC_BENCH=ON >/dev/null
cmake --build build -j"$jobs"
(cd build && ctest -j"$jobs" --timeout "$per_test" --output-on-failure)
# The package: install the framework into a temporary prefix, copy the
# installed template as a model author does, and build and test it as a
# project of its own against the installation.
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install build --prefix "$prefix/install" >/dev/null
cp -r "$prefix/install/share/dorvantic/template" "$prefix/mymodel"
cmake -S "$prefix/mymodel" -B "$prefix/build" -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_PREFIX_PATH="$prefix/install" >/dev/null
cmake --build "$prefix/build" -j"$jobs"
(cd "$prefix/build" && ctest -j"$jobs" --timeout "$per_test" --output-on-failure)
cmake -S . -B build-san -DCMAKE_BUILD_TYPE=Debug -DDORVANTIC_SANITIZE=ON >/dev/null
cmake --build build-san -j"$jobs"
(cd build-san && ASAN_OPTIONS=detect_leaks=0 ctest -j"$jobs" --timeout "$per_test" --output-on-failure)
# the input, profiles and .tdep readers under the fuzzer (sanitizer build):
# a bounded run of at most 300 mutated cases or 50 seconds
(cd build-san && tests/fuzz/fuzz_demo1 -runs 300 -seconds 50 -timeout 1 ../tests/fuzz/corpus)
# the results tools (python/) against real runs of the optimised build
DORVANTIC_BUILD="$PWD/build" /usr/bin/python3 -m pytest -q -p no:cacheprovider python/tests
