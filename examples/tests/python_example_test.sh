#!/usr/bin/env bash
# The Python examples: the backtest in a fresh venv writes its dumps, and live.lua in lua5.1 with
# the module in BUILD_DIR goes on from them bit for bit; panel.py smooths the four indices as panels;
# dask_universe.py smooths a universe on a local cluster and checks it against one run.
#   bash examples/tests/python_example_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
root="$1"
build="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
bash "$root/python/tests/make_venv.sh" "$work"
export LUA_CPATH="$build/?.so"
"$work/venv/bin/python" "$root/examples/python/backtest.py" "$root/data" "$work/dumps"
lua5.1 "$root/examples/python/live.lua" "$root/data" "$work/dumps"
"$work/venv/bin/python" "$root/examples/python/panel.py" "$root/data"
"$work/venv/bin/python" "$root/examples/python/dask_universe.py" "$root/data"
