#!/usr/bin/env bash
# The Python section of the benchmarks: builds the package into a fresh venv in BUILD/python/
# and prints ns per value of run beside the Lua module's (BUILD/bench/lua5.1/) and a plain loop,
# then the panels against a per-column thread pool and numba (panel.py; PANEL_ARGS passes on
# its options, --quick for a small panel), and last zivade.dask on a local cluster (dask_bench.py).
#   bash bench/python/run.sh [BUILD]   (bench/run.sh runs it with its build directory)
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
# The benchmark's own packages, beyond what scripts/setup.sh installs for the tests.
bench_packages=(python3-numba)
missing=()
for p in "${bench_packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "bench: missing packages: ${missing[*]}; run as root or install them with apt-get" >&2
    exit 1
  fi
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
fi
build="${1:-${ZIVADE_BENCH_BUILD:-$root/build-bench}}"
module="$build/bench/lua5.1"
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZIVADE_TESTS=OFF -DZIVADE_BENCHMARKS=ON >/dev/null
fi
cmake --build "$build" -j4 --target bench_zivade_lua5.1 >/dev/null
# A fresh venv from a copy of the sources: the build leaves nothing in the tree.
bash "$root/python/tests/make_venv.sh" "$build/python"
venv="$build/python/venv"
cd "$build/python"
LUA_CPATH="$module/?.so" "$venv/bin/python" "$root/bench/python/bench.py" "$root/data" "$root/bench/lua"
"$venv/bin/python" "$root/bench/python/panel.py" ${PANEL_ARGS:-}
"$venv/bin/python" "$root/bench/python/dask_bench.py" "$root/data"
