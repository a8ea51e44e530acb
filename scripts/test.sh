#!/usr/bin/env bash
# Builds everything and runs every test: the C++ core tests, the allocation-failure tests, and the
# Lua specs in lua5.1, luajit and the test hosts, plain and under the sanitizers.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cd build
ctest --output-on-failure -j "$(nproc)"
cd .. && bash scripts/windows.sh
