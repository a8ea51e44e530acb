#!/usr/bin/env bash
# Builds the benchmarks and prints the table: obj:next(x) against the floor and the plain-Lua
# smoothers under lua5.1 and luajit, the core step against the formulas as written, and the
# bytes per object. The build goes to build-bench/ (or $ZIVADE_BENCH_BUILD); takes about a minute.
#   bash bench/run.sh
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
build="${ZIVADE_BENCH_BUILD:-$root/build-bench}"

for p in cmake g++ pkg-config lua5.1 luajit liblua5.1-0-dev libbenchmark-dev; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    bash scripts/setup.sh >/dev/null
    break
  fi
done

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZIVADE_TESTS=OFF -DZIVADE_BENCHMARKS=ON >/dev/null
cmake --build "$build" -j "$(nproc)" --target zivade bench_floor core_bench memory_host >/dev/null

out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
echo "bench: core step..." >&2
"$build/bench/core_bench" --benchmark_repetitions=5 --benchmark_min_time=0.2 --benchmark_enable_random_interleaving=true \
  --benchmark_out="$out/core.json" --benchmark_out_format=json >/dev/null 2>&1
export LUA_CPATH="$build/?.so;$build/bench/?.so"
for interp in lua5.1 luajit; do
  echo "bench: $interp..." >&2
  "$interp" bench/lua/bench.lua "$root/data" "$root/bench/lua" > "$out/$interp.txt"
done
echo "bench: memory..." >&2
"$build/bench/memory_host" "$build/?.so" 10000 > "$out/memory.txt"
lua5.1 bench/lua/report.lua "$out"
