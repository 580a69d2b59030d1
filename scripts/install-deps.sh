#!/usr/bin/env bash
# Installs the build and test tools from Debian's archive when missing.
set -euo pipefail
need=()
command -v cmake >/dev/null || need+=(cmake)
command -v g++ >/dev/null || need+=(g++)
[ -f /usr/include/gtest/gtest.h ] || need+=(libgtest-dev libgmock-dev)
[ -f /usr/include/benchmark/benchmark.h ] || need+=(libbenchmark-dev)
# the results tools (scripts/dorvantic) run on Debian's Python
py_mods=(numpy:python3-numpy matplotlib:python3-matplotlib xarray:python3-xarray
         netCDF4:python3-netcdf4 dask:python3-dask distributed:python3-distributed
         pandas:python3-pandas tqdm:python3-tqdm pytest:python3-pytest)
# the designs and distributions (scipy.stats), the polynomial-chaos surrogate
py_mods+=(scipy:python3-scipy openturns:python3-openturns)
for m in "${py_mods[@]}"; do
  /usr/bin/python3 -c "import ${m%%:*}" 2>/dev/null || need+=("${m#*:}")
done
# the report page's test loads it in headless Chromium
command -v chromium >/dev/null || need+=(chromium)
if [ ${#need[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${need[@]}"
fi
