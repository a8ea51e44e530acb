#!/usr/bin/env bash
# Installs what building, running and testing zivade need on Debian 12 (as root), then
# configures and builds it in build/. Packages already present are not touched.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(build-essential cmake pkg-config git zip
  lua5.1 liblua5.1-0-dev luajit libluajit-5.1-dev
  lua5.2 liblua5.2-dev lua5.3 liblua5.3-dev lua5.4 liblua5.4-dev lua-busted luarocks
  googletest libgtest-dev libbenchmark-dev clang libclang-rt-14-dev valgrind gnuplot-nox fonts-dejavu-core
  lua-check cppcheck gcovr zlib1g-dev libmpfr-dev libgmp-dev
  python3-dev python3-venv python3-pip python3-setuptools python3-pybind11 python3-numpy python3-pytest python3-pandas
  python3-dask python3-distributed)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "setup: missing packages: ${missing[*]}; run as root or install them with apt-get" >&2
    exit 1
  fi
  echo "setup: installing ${missing[*]}"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
fi

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)"
