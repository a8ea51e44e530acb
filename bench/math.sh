#!/usr/bin/env bash
# The portable pow and log per call against the C library's, throughput and latency, the cases
# interleaved in one run (5 repetitions each); prints ns per call and the portable/libm ratios.
#   bash bench/math.sh
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/common.sh
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZIVADE_TESTS=OFF -DZIVADE_BENCHMARKS=ON >/dev/null
cmake --build "$build" -j 6 --target math_bench >/dev/null
out="$(mktemp)"
trap 'rm -f "$out"' EXIT
"$build/bench/math_bench" --benchmark_repetitions=5 --benchmark_min_time=0.2 --benchmark_enable_random_interleaving=true \
  --benchmark_report_aggregates_only=true --benchmark_out="$out" --benchmark_out_format=json >/dev/null 2>&1
/usr/bin/python3 - "$out" <<'PY'
import json, sys
rows = {}
for b in json.load(open(sys.argv[1]))["benchmarks"]:
    if b.get("aggregate_name") == "median":
        rows[b["run_name"]] = 1e9 / b["items_per_second"]
for f in ("pow", "log"):
    for kind in ("throughput", "throughput-wide", "latency") if f == "pow" else ("throughput", "latency"):
        libm = rows[f"{f}/{kind}/libm"]
        port = rows[f"{f}/{kind}/portable"]
        print(f"{f} {kind:15s}  libm {libm:6.2f} ns  portable {port:6.2f} ns  ratio {port / libm:4.2f}")
PY
