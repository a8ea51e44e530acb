#!/usr/bin/env bash
# Builds the package from a fresh copy of the sources in a fresh venv, with fast-math and its
# kin in CFLAGS, CXXFLAGS and LDFLAGS (the build must drop them and change no bit), then runs the
# tests against the Lua module in BUILD_DIR (build/zivade.so) and the C library there
# (build/capi/libzivade.so). With --sanitize, the extension is built under ASan and UBSan instead
# (their runtimes preloaded into Python).
#   bash python/tests/run.sh [--sanitize] [BUILD_DIR]
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
sanitize=0
if [ "${1:-}" = "--sanitize" ]; then
  sanitize=1
  shift
fi
build="$(cd "${1:-$root/build}" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

if [ "$sanitize" = 1 ]; then
  flags="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
  CFLAGS="$flags" CXXFLAGS="$flags" LDFLAGS="$flags" bash "$root/python/tests/make_venv.sh" "$work"
  compiler="$(grep -m1 -o 'CMAKE_CXX_COMPILER:[A-Z]*=.*' "$(find "$work/src/python/build" -name CMakeCache.txt | head -1)" | cut -d= -f2)"
  run=(env "LD_PRELOAD=$("$compiler" -print-file-name=libasan.so) $("$compiler" -print-file-name=libubsan.so)"
    ASAN_OPTIONS=detect_leaks=0)
  log=""
else
  CFLAGS="-ffast-math" CXXFLAGS="-ffast-math -O3" LDFLAGS="-ffast-math" bash "$root/python/tests/make_venv.sh" "$work"
  run=()
  log="$work/build.log"
fi
cd "$work"
ZIVADE_DATA_DIR="$root/data" ZIVADE_LUA_CPATH="$build/?.so" ZIVADE_BUILD_LOG="$log" \
  ZIVADE_C_LIBRARY="$build/capi/libzivade.so" \
  "${run[@]}" "$work/venv/bin/python" -m pytest -p no:cacheprovider -q "$root/python/tests"
