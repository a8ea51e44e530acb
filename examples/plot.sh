#!/usr/bin/env bash
# Renders the bundled DAX closes with both smoothers into a PNG.
#
#   bash examples/plot.sh [OUT.png]      (default: dax_smoothers.png)
#
# Runs smooth.lua (with $LUA, default lua5.1; the module is found through LUA_CPATH) and then
# gnuplot on plot.gp. Any complaint from gnuplot fails the run, so a broken plot never passes
# unnoticed.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
out="${1:-dax_smoothers.png}"
lua="${LUA:-lua5.1}"
days=300

fail() { echo "plot.sh: $*" >&2; exit 1; }
command -v "$lua" >/dev/null || fail "$lua not found: install lua5.1 (bash scripts/setup.sh does)"
command -v gnuplot >/dev/null || fail "gnuplot not found: install gnuplot-nox (bash scripts/setup.sh does)"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
"$lua" "$here/smooth.lua" "$here/../data/eustockmarkets.csv" DAX \
  vak:-100:20 vak:0:20 vak:100:20 vak:0:10 tov:10 vak:0:40 tov:40 > "$work/smoothed.csv" ||
  fail "smooth.lua failed (its message is above)"

rows=$(($(wc -l < "$work/smoothed.csv") - 1))
first=$((rows > days ? rows - days : 0))
# The smoothers run over the whole series; only the drawn window is cut.
if ! gnuplot -e "csv='$work/smoothed.csv'; out='$out'; first=$first" "$here/plot.gp" 2> "$work/gnuplot.err" ||
   [ -s "$work/gnuplot.err" ]; then
  cat "$work/gnuplot.err" >&2
  fail "gnuplot could not draw $out"
fi
echo "plot.sh: wrote $out (DAX, last $days of $rows days, vak and tov at several phases and lengths)"
