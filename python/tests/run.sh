#!/usr/bin/env bash
# Builds the package from a fresh copy of the sources in a fresh venv, with fast-math and its
# kin in CFLAGS, CXXFLAGS and LDFLAGS (the build must drop them and change no bit), then runs the
# tests against the Lua module in BUILD_DIR (build/zivade.so).
#   bash python/tests/run.sh [BUILD_DIR]
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

CFLAGS="-ffast-math" CXXFLAGS="-ffast-math -O3" LDFLAGS="-ffast-math" bash "$root/python/tests/make_venv.sh" "$work"
cd "$work"
ZIVADE_DATA_DIR="$root/data" ZIVADE_LUA_CPATH="$build/?.so" ZIVADE_BUILD_LOG="$work/build.log" \
  "$work/venv/bin/python" -m pytest -p no:cacheprovider -q "$root/python/tests"
