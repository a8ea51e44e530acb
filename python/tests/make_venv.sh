#!/usr/bin/env bash
# Builds the package from a fresh copy of the sources (DEST/src) into a fresh venv (DEST/venv),
# the build's output in DEST/build.log; CFLAGS, CXXFLAGS and LDFLAGS are passed on as given.
#   bash python/tests/make_venv.sh DEST
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
dest="$1"
rm -rf "$dest/src" "$dest/venv"
mkdir -p "$dest/src"
tar -C "$root" --exclude=python/build --exclude='*.egg-info' --exclude=__pycache__ \
  -cf - CMakeLists.txt LICENSE cmake vak tov format math module python | tar -C "$dest/src" -xf -
/usr/bin/python3 -m venv --system-site-packages "$dest/venv"
if ! "$dest/venv/bin/pip" install -v --no-build-isolation --no-index "$dest/src/python" >"$dest/build.log" 2>&1; then
  cat "$dest/build.log" >&2
  exit 1
fi
