#!/usr/bin/env bash
# Builds everything and runs every test: the C++ core tests, the allocation-failure tests, the
# Lua specs in lua5.1, luajit and the test hosts, plain and under the sanitizers, and luacheck and
# cppcheck; then the platform run in both math modes on x86-64 glibc (with and without its FMA
# code), musl and aarch64 (qemu), the Windows builds under wine, and last the coverage report of
# the product code.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cd build
ctest --output-on-failure -j "$(nproc)"
cd .. && bash scripts/platforms.sh
bash scripts/windows.sh
bash scripts/coverage.sh
