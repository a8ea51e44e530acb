#!/usr/bin/env bash
# The cost of the portable pow and log: the vak step (core_bench's vak_next, Google Benchmark)
# and vak:next in lua5.1 (bench/lua/bench.lua's vak cases: one object, many objects in turn, the
# batch method), each built with ZIVADE_MATH=libm and =portable, and the ratio portable/libm.
# The goal for vak:next (vak_one, vak_many) is at most 1.35. Builds in build-bench-libm/ and build-bench-portable/;
# the modes take turns, and each case keeps its best of the rounds. Takes about two minutes.
#   bash bench/math_modes.sh [ROUNDS]
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
rounds="${1:-2}"
modes=(libm portable)
jobs="${ZIVADE_BENCH_JOBS:-$(nproc)}"

for mode in "${modes[@]}"; do
  cmake -S . -B "build-bench-$mode" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZIVADE_TESTS=OFF -DZIVADE_BENCHMARKS=ON \
    -DZIVADE_MATH="$mode" >/dev/null
  cmake --build "build-bench-$mode" -j "$jobs" --target core_bench bench_zivade_lua5.1 bench_floor_lua5.1 >/dev/null
done

out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
for ((r = 1; r <= rounds; r++)); do
  for mode in "${modes[@]}"; do
    echo "math_modes: round $r of $rounds, $mode..." >&2
    [ "$(LUA_CPATH="build-bench-$mode/bench/lua5.1/?.so" lua5.1 -e 'io.write(require("zivade").math)')" = "$mode" ] ||
      { echo "math_modes: build-bench-$mode's module is not $mode" >&2; exit 1; }
    "build-bench-$mode/bench/core_bench" --benchmark_filter='^vak_next/' --benchmark_repetitions=3 \
      --benchmark_min_time=0.2 --benchmark_report_aggregates_only=false --benchmark_format=csv 2>/dev/null |
      sed -n 's/^"vak_next\/\([0-9]*\)",[0-9]*,\([0-9.e+]*\),.*/core_step_length_\1 \2/p' >>"$out/$mode.txt"
    LUA_CPATH="build-bench-$mode/bench/lua5.1/?.so" lua5.1 bench/lua/bench.lua "$root/data" "$root/bench/lua" 0.15 |
      sed -n 's/^time \(vak_\(one\|many\|run\)\) \([0-9.]*\)$/lua5.1_\1 \3/p' >>"$out/$mode.txt"
  done
done

# Best of the rounds per case, then the table.
printf "%-26s %10s %10s %8s\n" "ns per call" libm portable ratio
awk -v goal=1.35 '
  FNR == 1 { mode = (FILENAME ~ /portable/) ? "portable" : "libm" }
  { if (!(($1, mode) in best) || $2 < best[$1, mode]) best[$1, mode] = $2; cases[$1] = 1 }
  END {
    for (c in cases) {
      ratio = best[c, "portable"] / best[c, "libm"]
      printf "%-26s %10.2f %10.2f %8.3f%s\n", c, best[c, "libm"], best[c, "portable"], ratio,
        (c ~ /^lua5.1_vak_(one|many)$/ && ratio > goal) ? "  above the goal of " goal : ""
    }
  }' "$out/libm.txt" "$out/portable.txt" | sort -V
