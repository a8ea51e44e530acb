#!/usr/bin/env bash
# plot.sh draws its PNG: gnuplot ran without a complaint (plot.sh fails on any) and the file is
# a PNG of the size plot.gp asks for.
#   plot_test.sh MODULE_DIR
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
export LUA_CPATH="$1/?.so"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
bash "$here/../plot.sh" "$work/plot.png"
# PNG signature, then the IHDR chunk: width and height as 4-byte big-endian numbers.
header="$(od -An -tx1 -N24 "$work/plot.png" | tr -d ' \n')"
[ "${header:0:16}" = 89504e470d0a1a0a ] || { echo "plot_test: not a PNG: $header" >&2; exit 1; }
width=$((16#${header:32:8})) height=$((16#${header:40:8}))
[ "$width" = 1200 ] && [ "$height" = 1000 ] || { echo "plot_test: PNG is ${width}x$height, expected 1200x1000" >&2; exit 1; }
