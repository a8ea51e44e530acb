#!/usr/bin/env bash
# The platform run (tests/platforms/) in both math modes on x86-64 glibc, with its pow and log for
# CPUs with FMA and again for CPUs without (GLIBC_TUNABLES), on x86-64 musl (static) and on aarch64
# glibc (static, under qemu-aarch64); scripts/windows.sh adds the MinGW DLLs' C library.
# - portable: every platform's outputs are x86-64 glibc's with FMA, bit for bit;
# - libm: each run holds every pow and log of the C library to 1 ulp of the correctly rounded
#   result, call by call; a run none of whose calls differ gives the portable outputs; the
#   outputs' distance from x86-64 glibc's with FMA is reported.
# Builds in build-platforms/, the outputs in build-platforms/outputs/. Installs what is missing with
# apt-get (as root). With "host", only the x86-64 glibc runs (scripts/windows.sh compares with
# them). Ends with "N passed, N failed".
set -uo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
out="$root/build-platforms"
outputs="$out/outputs"
only_host=0
[ "${1:-}" = host ] && only_host=1

die() {
  echo "platforms.sh: $*" >&2
  exit 1
}

packages=(cmake musl-tools gcc-aarch64-linux-gnu g++-aarch64-linux-gnu libc6-dev-arm64-cross qemu-user)
[ "$only_host" = 1 ] && packages=(cmake)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  [ "$(id -u)" = 0 ] || die "missing ${missing[*]}: install them, or run this as root"
  apt_get() { DEBIAN_FRONTEND=noninteractive apt-get -q -o DPkg::Lock::Timeout=600 "$@"; }
  apt_get update >/dev/null
  apt_get install -y --no-install-recommends "${missing[@]}" >/dev/null || die "apt-get install ${missing[*]} failed"
fi

# --- Build: the core and the run, per toolchain, in parallel ----------------------------------
declare -A toolchain=([x86_64-glibc]="" [x86_64-musl]=musl-x86_64 [aarch64-glibc]=aarch64-linux-gnu)
builds=(x86_64-glibc)
[ "$only_host" = 1 ] || builds+=(x86_64-musl aarch64-glibc)
build() {
  local dir="$out/$1" args=()
  [ -n "${toolchain[$1]}" ] && args=(-DCMAKE_TOOLCHAIN_FILE="$root/cmake/${toolchain[$1]}.cmake")
  { cmake -S tests/platforms -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${args[@]}" &&
    cmake --build "$dir" -j 2; } >"$out/$1.build.log" 2>&1 || { cat "$out/$1.build.log"; return 1; }
}
mkdir -p "$outputs"
declare -A pid
for b in "${builds[@]}"; do
  build "$b" &
  pid[$b]=$!
done
for b in "${builds[@]}"; do wait "${pid[$b]}" || die "the $b build failed"; done

# --- Runs -------------------------------------------------------------------------------------
passed=0
failed=0
# Runs a program that prints PASS and FAIL lines and counts them; its output stays in $text.
counted() {
  local label="$1" p f rc
  shift
  text="$("$@" 2>&1)"
  rc=$?
  printf '%s\n' "$text" | sed "s/^\(PASS\|FAIL\) /\1 $label: /"
  p=$(printf '%s\n' "$text" | grep -c '^PASS ')
  f=$(printf '%s\n' "$text" | grep -c '^FAIL ')
  passed=$((passed + p))
  failed=$((failed + f))
  if [ "$rc" -ne 0 ] && [ "$f" -eq 0 ]; then echo "FAIL $label: exited with status $rc"; failed=$((failed + 1)); fi
  if [ "$rc" -eq 0 ] && [ "$p" -eq 0 ]; then echo "FAIL $label: ran no check"; failed=$((failed + 1)); fi
}
compare="$out/x86_64-glibc/zivade_platform_run_libm compare"

# platform name, build, then the command prefix that runs its programs.
no_fma=(env GLIBC_TUNABLES=glibc.cpu.hwcaps=-AVX2,-FMA,-AVX)
platforms=("x86_64-glibc-fma x86_64-glibc" "x86_64-glibc-nofma x86_64-glibc ${no_fma[*]}")
[ "$only_host" = 1 ] || platforms+=("x86_64-musl x86_64-musl" "aarch64-glibc aarch64-glibc qemu-aarch64")
declare -A exact
echo "== platforms: x86-64 $(grep -qw fma /proc/cpuinfo && echo "with" || echo "WITHOUT") FMA here"
for entry in "${platforms[@]}"; do
  read -r name b runner <<<"$entry"
  for mode in libm portable; do
    rm -f "$outputs/$name-$mode.txt"
    # shellcheck disable=SC2086 # the runner is words
    counted "$name $mode" $runner "$out/$b/zivade_platform_run_$mode" run data "$outputs/$name-$mode.txt"
    if [ "$mode" = libm ]; then
      grep -q '^PASS libm pow: 0 of' <<<"$text" && grep -q '^PASS libm log: 0 of' <<<"$text" && exact[$name]=same
    fi
  done
done

if [ "$only_host" = 0 ]; then
  # The musl libm program must have linked musl's pow and log, and no other C library.
  map="$out/x86_64-musl/zivade_platform_run_libm.map"
  if grep -q 'x86_64-linux-musl/libc\.a(pow\.lo)' "$map" && grep -q 'x86_64-linux-musl/libc\.a(log\.lo)' "$map" &&
    ! grep -q 'x86_64-linux-gnu/libc\|libstdc++\|\.so\b' "$map"; then
    echo "PASS x86_64-musl libm: pow and log are musl's, from its static libc.a"
    passed=$((passed + 1))
  else
    echo "FAIL x86_64-musl libm: the link map ($map) does not show musl's pow and log alone"
    failed=$((failed + 1))
  fi
fi

# --- The comparisons --------------------------------------------------------------------------
base="$outputs/x86_64-glibc-fma"
for entry in "${platforms[@]}"; do
  read -r name _ <<<"$entry"
  [ "$name" = x86_64-glibc-fma ] && continue
  counted "$name portable, against x86_64-glibc-fma" $compare "$base-portable.txt" "$outputs/$name-portable.txt" same
  counted "$name libm, against x86_64-glibc-fma" $compare "$base-libm.txt" "$outputs/$name-libm.txt"
done
# The libm outputs differ from the portable ones through the C library's pow and log alone: where
# it rounded every call correctly, they are the same.
for entry in "${platforms[@]}"; do
  read -r name _ <<<"$entry"
  counted "$name libm, against its portable mode" $compare "$outputs/$name-portable.txt" "$outputs/$name-libm.txt" \
    ${exact[$name]:-}
done

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
