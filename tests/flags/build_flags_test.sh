#!/usr/bin/env bash
# Builds the module with the flags a user, a distribution or LuaRocks may pass in CFLAGS, CXXFLAGS
# and LDFLAGS, all at once and some alone, and checks that each build leaves the process's
# floating-point state alone (no flush to zero after require, no start-up routine that sets flush
# to zero or the x87 precision) and gives the normal build's doubles; and so does the C library
# built alongside (libzivade.so, through the C example compiled without those flags).
#   bash build_flags_test.sh SOURCE_DIR NORMAL_MODULE_DIR LUA51 NM
set -euo pipefail
src="$1" normal="$2" lua="$3" nm="$4"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

bad="-ffast-math -Ofast -funsafe-math-optimizations -ffp-contract=fast -mfpmath=387 -ffinite-math-only
  -fassociative-math -freciprocal-math -fno-signed-zeros -fno-trapping-math -fsingle-precision-constant
  -fexcess-precision=fast -mpc64"
bad="$(echo $bad)"
# name|CFLAGS and CXXFLAGS|LDFLAGS
cases=(
  "all|$bad|-ffast-math -Ofast -funsafe-math-optimizations -mpc32"
  "fast_math|-ffast-math|"
  "ldflags_ofast|-O2|-Ofast"
  "fpmath_387|-mfpmath=387|"
  "ldflags_mpc32|-O2|-mpc32"
)

build() {
  local name="$1" flags="$2" ldflags="$3"
  CFLAGS="$flags" CXXFLAGS="$flags" LDFLAGS="$ldflags" cmake -S "$src" -B "$work/$name" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZIVADE_TESTS=OFF >"$work/$name.log" 2>&1 &&
    cmake --build "$work/$name" --target zivade zivade_shared -j 4 >>"$work/$name.log" 2>&1
}

pids=()
for c in "${cases[@]}"; do
  IFS='|' read -r name flags ldflags <<<"$c"
  build "$name" "$flags" "$ldflags" &
  pids+=($!)
done
failed=0
for i in "${!cases[@]}"; do
  name="${cases[$i]%%|*}"
  if ! wait "${pids[$i]}"; then
    echo "FAIL $name: the build failed" >&2
    tail -20 "$work/$name.log" >&2
    failed=1
  fi
done
[ "$failed" -eq 0 ] || exit 1

"$lua" "$src/tests/flags/outputs.lua" "$normal" "$src/data" >"$work/normal.txt"
[ "$(wc -l <"$work/normal.txt")" -gt 40000 ] || { echo "FAIL: the normal build's outputs are missing" >&2; exit 1; }
LUA_CPATH="$normal/?.so" "$lua" "$src/examples/c/expected.lua" "$src/data/eustockmarkets.csv" >"$work/normal_c.txt"

for c in "${cases[@]}"; do
  name="${c%%|*}"
  if ! "$lua" "$src/tests/flags/outputs.lua" "$work/$name" "$src/data" >"$work/$name.txt"; then
    echo "FAIL $name: the module does not run" >&2
    failed=1
    continue
  fi
  q="$(head -1 "$work/$name.txt")"
  if [ "$q" != "5.5626846462680035e-309" ]; then
    echo "FAIL $name: after require, 2.2250738585072014e-308 / 4 is $q, not 5.5626846462680035e-309" >&2
    failed=1
  fi
  # GCC's crtfastmath.o and crtprec*.o, named by their static constructors.
  startup="$("$nm" "$work/$name/zivade.so" | grep -Eo 'set_fast_math|set_precision' | sort -u | tr '\n' ' ')" || true
  if [ -n "$startup" ]; then
    echo "FAIL $name: the module holds ${startup}from GCC's start-up files" >&2
    failed=1
  fi
  first="$(cmp <(tail -n +2 "$work/normal.txt") <(tail -n +2 "$work/$name.txt") | awk '{print $NF}')" || true
  if [ -n "$first" ]; then
    echo "FAIL $name: outputs differ from the normal build's, from output line $first" >&2
    failed=1
  fi
  startup="$("$nm" "$work/$name/capi/libzivade.so" | grep -Eo 'set_fast_math|set_precision' | sort -u | tr '\n' ' ')" || true
  if [ -n "$startup" ]; then
    echo "FAIL $name: libzivade.so holds ${startup}from GCC's start-up files" >&2
    failed=1
  fi
  if ! cc -o "$work/$name.smooth" "$src/examples/c/smooth.c" -I"$src/include" -L"$work/$name/capi" -lzivade \
      -Wl,-rpath,"$work/$name/capi" 2>"$work/$name.cc.log" || ! "$work/$name.smooth" "$src/data/eustockmarkets.csv" >"$work/$name.c.txt"; then
    echo "FAIL $name: the C example does not build or run against libzivade.so: $(cat "$work/$name.cc.log")" >&2
    failed=1
  elif ! cmp -s "$work/normal_c.txt" "$work/$name.c.txt"; then
    echo "FAIL $name: libzivade.so gives other doubles than the normal build's module" >&2
    failed=1
  fi
done
[ "$failed" -eq 0 ] && echo "ok: ${#cases[@]} builds"
exit "$failed"
