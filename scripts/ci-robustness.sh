#!/usr/bin/env bash
# Robustness checks, run by CI after scripts/test.sh; takes a few minutes:
#  1. the fuzz targets (clang, libFuzzer, ASan + UBSan), each first over its whole corpus in
#     fuzz/corpus (hand-written seeds and regression cases), then mutating for a bounded time;
#  2. the fault injection and the shortened soak run, plain and under the sanitizers (CTest label
#     "robustness");
#  3. the Lua specs in lua5.1 with build/zivade.so under valgrind, failing on any memory error or
#     definitely lost block;
#  4. the tests that compare numbers again with glibc's code path for CPUs without FMA and AVX2,
#     whose pow and log round some results otherwise: they must still pass;
#  5. the core tests and the Lua specs again with the module built in the portable math mode
#     (ZIVADE_MATH=portable, in build-portable/).
# FUZZ_SECONDS (default 40) is each run's mutation time; the runs go in parallel.
# A crash, leak, wrong result or timeout leaves its input in build-fuzz/artifacts/.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
fuzz_seconds=${FUZZ_SECONDS:-40}
jobs=$(nproc)

bash scripts/setup.sh >/dev/null

echo "ci-robustness: building the fuzz targets"
cmake -S fuzz -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build build-fuzz -j "$jobs" >/dev/null
mkdir -p build-fuzz/artifacts build-fuzz/logs

# run name:target:corpora (+ between them):FUZZ_REUSE:mutate. With reuse the allocator hands freed
# blocks straight back to requests of their size class, so reused addresses occur; without it ASan
# sees every stale use. The Lua 5.4 targets replay both corpora (the 5.1 one as seeds) and mutate.
targets=(lua_face_fuzzer:lua_face_fuzzer:lua_face:0:1 lua_face_fuzzer_reuse:lua_face_fuzzer:lua_face:1:1
  lua_face_fuzzer_host:lua_face_fuzzer_host:lua_face:1:1
  lua_face_fuzzer_54:lua_face_fuzzer_54:lua_face+lua_face_54:1:1
  lua_face_fuzzer_host_54:lua_face_fuzzer_host_54:lua_face+lua_face_54:1:1 core_fuzzer:core_fuzzer:core:0:1)
# The state loader: forged and damaged dumps of both kinds (seeds from fuzz/dump_seeds.cpp).
targets+=(dump_fuzzer:dump_fuzzer:dump:0:1)
# The C library over records of arbitrary bytes, for a shorter while (a sixth field: at most that
# many seconds).
targets+=(capi_fuzzer:capi_fuzzer:capi:0:1:20)
pids=()
for entry in "${targets[@]}"; do
  IFS=: read -r name target corpus_names reuse mutate seconds <<<"$entry"
  [ -n "$seconds" ] && [ "$seconds" -lt "$fuzz_seconds" ] || seconds=$fuzz_seconds
  limit=(-max_total_time="$seconds")
  [ "$mutate" = 1 ] || limit=(-runs=0)
  corpus=()
  for c in ${corpus_names//+/ }; do corpus+=("$root/fuzz/corpus/$c"); done
  scratch=$(mktemp -d)
  # The repository's corpus is read first and never written; new inputs go to the scratch dir.
  (
    status=0
    FUZZ_REUSE=$reuse build-fuzz/$target "${limit[@]}" -max_len=4096 -timeout=10 -print_final_stats=1 \
      -artifact_prefix="$root/build-fuzz/artifacts/$name-" "$scratch" "${corpus[@]}" \
      >"build-fuzz/logs/$name.log" 2>&1 || status=$?
    rm -rf "$scratch"
    exit $status
  ) &
  pids+=($!)
done

failed=0
for i in "${!targets[@]}"; do
  target=${targets[$i]%%:*}
  log=build-fuzz/logs/$target.log
  if wait "${pids[$i]}"; then
    summary=$(grep -E '^#[0-9]+' "$log" | tail -1 | sed -E 's/^#([0-9]+)[[:space:]]+[A-Z]+[[:space:]]+/\1 runs, /')
    echo "ci-robustness: $target passed: $summary"
  else
    echo "ci-robustness: $target FAILED (log $log):" >&2
    grep -E '_fuzzer: |ERROR|SUMMARY|Test unit written' "$log" >&2 || tail -20 "$log" >&2
    failed=1
  fi
done

echo "ci-robustness: fault injection and the shortened soak run"
(cd build && ctest -L robustness --output-on-failure -j "$jobs") || failed=1

echo "ci-robustness: the Lua specs under valgrind"
if valgrind -q --error-exitcode=1 --leak-check=full --errors-for-leak-kinds=definite \
  lua5.1 "$(command -v busted)" --cpath="$root/build/?.so" --lpath="$root/tests/spec/?.lua" -o TAP \
  "$root/tests/spec" >build-fuzz/logs/specs_valgrind.log 2>&1; then
  echo "ci-robustness: specs under valgrind passed: $(grep -c '^ok ' build-fuzz/logs/specs_valgrind.log) tests"
else
  echo "ci-robustness: specs under valgrind FAILED (log build-fuzz/logs/specs_valgrind.log)" >&2
  grep -E '^not ok|==[0-9]+==' build-fuzz/logs/specs_valgrind.log | head -40 >&2
  failed=1
fi

echo "ci-robustness: the numeric tests with glibc's pow and log for CPUs without FMA"
(cd build && GLIBC_TUNABLES=glibc.cpu.hwcaps=-AVX2,-FMA ctest -R 'Vak|Tov|fp_state|reference_run|lua_specs_lua5.1$|lua_specs_luajit$|lua_specs_lua5.4$' \
  --output-on-failure -j "$jobs") || failed=1

echo "ci-robustness: the core tests and the Lua specs in the portable math mode"
if cmake -S . -B build-portable -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZIVADE_MATH=portable >/dev/null &&
  cmake --build build-portable -j "$jobs" --target core_tests zivade vak_reference_dump >/dev/null; then
  (cd build-portable && ctest -R '^Vak|^Tov|^Dump|reference_run|lua_specs_lua5.1$|lua_specs_luajit$' \
    --output-on-failure -j "$jobs") || failed=1
else
  echo "ci-robustness: the portable build failed" >&2
  failed=1
fi

exit $failed
