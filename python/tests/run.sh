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

mkdir "$work/src"
tar -C "$root" --exclude=python/build --exclude='*.egg-info' --exclude=__pycache__ \
  -cf - CMakeLists.txt LICENSE cmake vak tov format module python | tar -C "$work/src" -xf -
/usr/bin/python3 -m venv --system-site-packages "$work/venv"
if ! CFLAGS="-ffast-math" CXXFLAGS="-ffast-math -O3" LDFLAGS="-ffast-math" \
  "$work/venv/bin/pip" install -v --no-build-isolation --no-index "$work/src/python" >"$work/build.log" 2>&1; then
  cat "$work/build.log" >&2
  exit 1
fi
cd "$work"
ZIVADE_DATA_DIR="$root/data" ZIVADE_LUA_CPATH="$build/?.so" ZIVADE_BUILD_LOG="$work/build.log" \
  "$work/venv/bin/python" -m pytest -p no:cacheprovider -q "$root/python/tests"
