# shellcheck shell=bash
# What bench/run.sh and bench/api_costs.sh share, sourced from the repository root: the build
# directory, the interpreters (one column each) and the callgrind run of bench/lua/calls.lua.
root="$PWD"
build="${ZIVADE_BENCH_BUILD:-$root/build-bench}"
# shellcheck disable=SC2034 # read by the scripts that source this
interpreters=(lua5.1 luajit lua5.2 lua5.3 lua5.4)
# The module's Lua version for an interpreter: LuaJIT loads 5.1's.
version_of() { if [ "$1" = luajit ]; then echo 5.1; else echo "${1#lua}"; fi; }

# callgrind_calls DIR INTERP: bench/lua/calls.lua in INTERP under callgrind, one object of each
# kind 20 times over the path, with a dump at each mark: DIR/counts.N (dump 1 holds everything
# before the first mark), DIR/log, and the script's own lines ("kinds ...", "calls N") in
# DIR/calls.txt.
callgrind_calls() {
  mkdir -p "$1"
  LUA_CPATH="$build/bench/lua$(version_of "$2")/?.so" valgrind --tool=callgrind --dump-before='*floor_mark*' \
    --callgrind-out-file="$1/counts" --log-file="$1/log" \
    "$2" bench/lua/calls.lua "$root/data" "$root/bench/lua" 20 >"$1/calls.txt"
}
