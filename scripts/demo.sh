#!/usr/bin/env bash
# The main job: builds the module, smooths the bundled DAX closes with both smoothers, and draws
# them. Writes build/out/dax_smoothed.csv and build/out/dax_smoothers.png.
set -euo pipefail
cd "$(dirname "$0")/.."

echo "demo: setting up: installs missing Debian packages (a few minutes the first time), builds build/zivade.so"
mkdir -p build/out
if ! bash scripts/setup.sh > build/out/setup.log 2>&1; then
  cat build/out/setup.log >&2
  echo "demo: setup failed (its output is above, and in build/out/setup.log)" >&2
  exit 1
fi
export LUA_CPATH="$PWD/build/?.so"

csv=build/out/dax_smoothed.csv
lua5.1 examples/smooth.lua data/eustockmarkets.csv DAX vak:0:14 tov:10 > "$csv"
echo
echo "demo: smoothed the DAX closes (data/eustockmarkets.csv, 1860 days) with"
echo "      vak (adaptive, phase 0, length 14) and tov (fixed rate, length 10) into $csv:"
echo "      t and DAX are the input; vak gives 0 for 30 days, then day 31's close, then smooths"
table() { awk -F, '{ printf "      %-18s %-9s %-20s %s\n", $1, $2, $6, $7 }'; }
sed -n '1p;30,34p' "$csv" | table
echo "      ..."
tail -n 3 "$csv" | table

echo
bash examples/plot.sh build/out/dax_smoothers.png
echo "demo: open build/out/dax_smoothers.png to see the price and both smoothers (docs/dax_smoothers.png"
echo "      is the same picture); more in README.md: the API, examples/snapshot.lua, installing."
