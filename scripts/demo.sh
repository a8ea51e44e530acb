#!/usr/bin/env bash
# Builds the module and smooths the bundled DAX series with both smoothers.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh >/dev/null
mkdir -p build/out
LUA_CPATH="build/?.so" lua5.1 examples/smooth.lua data/eustockmarkets.csv DAX vak:0:14 tov:10 \
  > build/out/dax_smoothed.csv
echo "Smoothed the DAX closes (1860 days) with vak (phase 0, length 14) and tov (length 10):"
echo "first and last rows of build/out/dax_smoothed.csv"
cut -d, -f1,2,6- build/out/dax_smoothed.csv | sed -n '1p;30,34p'
echo "..."
cut -d, -f1,2,6- build/out/dax_smoothed.csv | tail -n 5
