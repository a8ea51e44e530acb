#!/usr/bin/env bash
# Builds the benchmarks and prints the table, one column per Lua: lua5.1, luajit (with 5.1's
# module), lua5.2, lua5.3 and lua5.4, each with the module and the floor built for its own
# headers. obj:next(x) and obj:run against the floor and the plain-Lua smoothers, the module's own
# cost above the floor against 5.1's, instructions per call under callgrind (when valgrind is
# installed), the core step against the formulas as written, and the bytes per object. The build
# goes to build-bench/ (or $ZIVADE_BENCH_BUILD); takes about two minutes. Last, the Python section
# (bench/python/run.sh): the package's run against the Lua module's and a plain Python loop.
#   bash bench/run.sh
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/common.sh

for p in cmake g++ pkg-config lua5.1 luajit liblua5.1-0-dev lua5.2 liblua5.2-dev lua5.3 liblua5.3-dev \
  lua5.4 liblua5.4-dev libbenchmark-dev; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    bash scripts/setup.sh >/dev/null
    break
  fi
done

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZIVADE_TESTS=OFF -DZIVADE_BENCHMARKS=ON >/dev/null
cmake --build "$build" -j "$(nproc)" --target bench_lua core_bench zivade_shared capi_bench >/dev/null

out="$(mktemp -d)"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$out"
}
trap cleanup EXIT
echo "bench: core step..." >&2
"$build/bench/core_bench" --benchmark_repetitions=5 --benchmark_min_time=0.2 --benchmark_enable_random_interleaving=true \
  --benchmark_out="$out/core.json" --benchmark_out_format=json >/dev/null 2>&1

# One bench.lua per interpreter, all started at once, each behind a pair of pipes; they check
# and calibrate side by side, then time one case at a time, one interpreter after another, so
# that whatever else the machine does falls on every column alike.
# Every interpreter starts before any pipe is open, so that none inherits another's pipes; each
# then opens its pair as this shell does, one after another.
declare -A to from
for interp in "${interpreters[@]}"; do
  mkfifo "$out/$interp.in" "$out/$interp.out"
  LUA_CPATH="$build/bench/lua$(version_of "$interp")/?.so" \
    "$interp" bench/lua/bench.lua "$root/data" "$root/bench/lua" 0.15 serve \
    <"$out/$interp.in" >"$out/$interp.out" 2>"$out/$interp.err" &
  pids+=($!)
done
for interp in "${interpreters[@]}"; do
  exec {fd}>"$out/$interp.in"
  to[$interp]=$fd
  exec {fd}<"$out/$interp.out"
  from[$interp]=$fd
done
send() { printf '%s\n' "$2" >&"${to[$1]}"; }
# Reads an interpreter's lines up to its "ok", keeping the others for report.lua.
await() {
  local line
  while IFS= read -r -u "${from[$1]}" line; do
    if [ "$line" = ok ]; then return 0; fi
    printf '%s\n' "$line" >>"$out/$1.txt"
  done
  echo "bench: $1 stopped" >&2
  cat "$out/$1.txt" "$out/$1.err" >&2 2>/dev/null || true
  exit 1
}

echo "bench: checking the plain-Lua smoothers, calibrating..." >&2
for interp in "${interpreters[@]}"; do await "$interp"; done
for interp in "${interpreters[@]}"; do send "$interp" calibrate; done
for interp in "${interpreters[@]}"; do await "$interp"; done
read -r -a cases <<<"$(sed -n 's/^cases //p' "$out/lua5.1.txt")"
rounds=7
for ((r = 0; r < rounds; r++)); do
  echo "bench: round $((r + 1)) of $rounds..." >&2
  for ((c = 0; c < ${#cases[@]}; c++)); do
    # Each case starts its turn at another interpreter, round by round.
    for ((i = 0; i < ${#interpreters[@]}; i++)); do
      interp="${interpreters[(i + r + c) % ${#interpreters[@]}]}"
      send "$interp" "time ${cases[c]}"
      await "$interp"
    done
  done
done
for interp in "${interpreters[@]}"; do send "$interp" finish; done
for interp in "${interpreters[@]}"; do await "$interp"; done
for pid in "${pids[@]}"; do wait "$pid"; done
pids=()

echo "bench: memory..." >&2
for version in 5.1 5.2 5.3 5.4; do
  "$build/bench/lua$version/memory_host" "$build/bench/lua$version/?.so" 10000 >"$out/memory-lua$version.txt"
done

# Instructions per call under callgrind: bench/lua/calls.lua sends one object of each kind 20
# times over the path, between marks at which callgrind dumps its counts; per call, a stretch's
# dump over its calls. Counts do not depend on load, so the interpreters run side by side.
if command -v valgrind >/dev/null; then
  echo "bench: instructions per call (callgrind)..." >&2
  for interp in "${interpreters[@]}"; do
    (
      callgrind_calls "$out/callgrind-$interp" "$interp"
      read -r -a kinds <<<"$(sed -n 's/^kinds //p' "$out/callgrind-$interp/calls.txt")"
      calls="$(sed -n 's/^calls //p' "$out/callgrind-$interp/calls.txt")"
      for ((k = 0; k < ${#kinds[@]}; k++)); do
        total="$(sed -n 's/^totals: //p' "$out/callgrind-$interp/counts.$((k + 2))")"
        echo "instructions $interp ${kinds[k]} $total $calls"
      done >"$out/callgrind-$interp.txt"
    ) &
    pids+=($!)
  done
  for pid in "${pids[@]}"; do wait "$pid"; done
  pids=()
  cat "$out"/callgrind-*.txt >"$out/callgrind.txt"
fi

lua5.1 bench/lua/report.lua "$out"

# zivade.ffi in LuaJIT beside the module (the C API) and plain Lua, and the C library from C.
echo "bench: zivade.ffi..." >&2
"$build/bench/capi_bench" --benchmark_repetitions=5 --benchmark_min_time=0.2 --benchmark_report_aggregates_only=false \
  --benchmark_out="$out/capi.csv" --benchmark_out_format=csv >/dev/null 2>&1
echo
LUA_CPATH="$build/bench/lua5.1/?.so;$build/capi/?.so" LUA_PATH="$root/lua/?.lua" \
  luajit bench/lua/ffi_bench.lua "$root/data" "$root/bench/lua" 0.15 "$out/capi.csv"

# The Python package's run beside the Lua module's and a plain Python loop (bench/python/).
echo "bench: Python..." >&2
echo
bash bench/python/run.sh "$build"
