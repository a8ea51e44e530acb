#!/usr/bin/env bash
# Builds Lua 5.1, 5.2, 5.3 and 5.4 and zivade.dll for each, for Windows x64 and x86 with MinGW-w64,
# and tests them under wine: the DLLs' imports and exports, the core against the reference
# transcription (once per architecture), the golden run through lua.exe, the Lua face in lua.exe
# and in hosts with their own cookie pair (in the executable, in lua5x.dll, in a Lua DLL of
# another name behind a forwarding lua5x.dll), and the example host; and the platform run in both
# math modes (once per architecture: the core, the 5.1 zivade.dll and a portable one) against the
# Linux x86-64 runs of scripts/platforms.sh, which it makes if they are missing. The 5.1 builds are in
# build-windows/x64/ and x86/, the others in build-windows/lua5.x/x64/ and x86/. Installs what is
# missing with apt-get (as root). Ends with "N passed, N failed".
set -uo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
out="$root/build-windows"
mkdir -p "$out/src"

# A 1-ulp error in every pow of the reference moves the golden outputs by at most 10 ulp (pow
# rounded up everywhere; 6 rounded down), so a C library within an ulp of glibc's stays within
# this. MinGW's pow is 1 ulp off the correctly rounded result in about one call in a thousand (the
# platform run below counts them); the golden run happens to meet none, so its outputs are
# glibc's here, which other inputs' are not. The portable mode's are everywhere.
golden_max_ulp=16

die() {
  echo "windows.sh: $*" >&2
  exit 1
}

# --- What is missing, from Debian -------------------------------------------------------------
packages=(cmake dpkg-dev g++-mingw-w64-x86-64 g++-mingw-w64-i686 wine wine64 wine32:i386)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
apt_get() { DEBIAN_FRONTEND=noninteractive apt-get -q -o DPkg::Lock::Timeout=600 "$@"; }
if [ ${#missing[@]} -gt 0 ]; then
  [ "$(id -u)" = 0 ] || die "missing ${missing[*]}: install them, or run this as root"
  # wine32 is an i386 package.
  dpkg --print-foreign-architectures | grep -qx i386 || dpkg --add-architecture i386
  apt_get update >/dev/null
  apt_get install -y --no-install-recommends "${missing[@]}" >/dev/null || die "apt-get install ${missing[*]} failed"
fi

# --- Each Lua's sources, from Debian's source package, fetched once ---------------------------
versions=(5.1 5.2 5.3 5.4)
# The unpacked sources of Lua $1 in $out/src, if there.
lua_sources() { ls -d "$out/src/lua$1-$1".*/src/lua.h 2>/dev/null | head -1 | sed 's|/src/lua.h$||'; }
declare -A lua_src
for v in "${versions[@]}"; do
  if [ -z "$(lua_sources "$v")" ]; then
    [ "$(id -u)" = 0 ] || die "no Lua $v sources in $out/src: run this as root once"
    if ! apt-get source --print-uris "lua$v" >/dev/null 2>&1; then
      # The same archives as the binary packages, as source entries.
      list=/etc/apt/sources.list.d/zivade-deb-src
      for f in /etc/apt/sources.list.d/*.sources; do
        [ -f "$f" ] && [ "$f" != "$list.sources" ] && sed -n 's/^Types: deb$/Types: deb-src/; /^#/d; p' "$f"
      done > "$list.sources"
      [ -s "$list.sources" ] || rm -f "$list.sources"
      [ -f /etc/apt/sources.list ] && sed -n 's/^deb /deb-src /p' /etc/apt/sources.list > "$list.list"
      [ -s "$list.list" ] || rm -f "$list.list"
      apt_get update >/dev/null
    fi
    (cd "$out/src" && apt-get -q source "lua$v" >/dev/null 2>&1) || die "apt-get source lua$v failed"
  fi
  lua_src[$v]="$(lua_sources "$v")"
  [ -n "${lua_src[$v]}" ] || die "apt-get source lua$v unpacked no src/lua.h"
done

# --- Build ------------------------------------------------------------------------------------
declare -A toolchain=([x64]=mingw-x86_64 [x86]=mingw-i686)
declare -A objdump=([x64]=x86_64-w64-mingw32-objdump [x86]=i686-w64-mingw32-objdump)
# 5.1's builds stay where they were before the other versions came; those go beside them.
build_dir() { if [ "$1" = 5.1 ]; then echo "$out/$2"; else echo "$out/lua$1/$2"; fi; }
# The Lua DLL's name: lua51 ... lua54, as each version's own mingw build names it.
dll_name() { echo "lua${1/./}"; }

# Configures and builds Lua $1 for $2; the logs go beside the build directory.
build() {
  local dir log
  dir="$(build_dir "$1" "$2")"
  log="$(dirname "$dir")/$2"
  mkdir -p "$(dirname "$dir")"
  cmake -S windows -B "$dir" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/${toolchain[$2]}.cmake" \
    -DZIVADE_LUA_VERSION="$1" -DLUA_SOURCE_DIR="${lua_src[$1]}" >"$log.configure.log" 2>&1 ||
    { cat "$log.configure.log"; echo "windows.sh: cmake failed for Lua $1 $2"; return 1; }
  cmake --build "$dir" -j "$jobs" >"$log.build.log" 2>&1 ||
    { cat "$log.build.log"; echo "windows.sh: the Lua $1 $2 build failed"; return 1; }
}
# All eight at once, sharing the cores.
jobs=$(($(nproc) / 2 + 1))
declare -A build_pid
for v in "${versions[@]}"; do
  for arch in x64 x86; do
    build "$v" "$arch" >"$out/build-$v-$arch.out" 2>&1 &
    build_pid[$v-$arch]=$!
  done
done
build_failed=0
for v in "${versions[@]}"; do
  for arch in x64 x86; do
    wait "${build_pid[$v-$arch]}" || { cat "$out/build-$v-$arch.out"; build_failed=1; }
    rm -f "$out/build-$v-$arch.out"
  done
done
[ "$build_failed" -eq 0 ] || die "a build failed"

# --- Checks -----------------------------------------------------------------------------------
passed=0
failed=0
pass() { echo "PASS $*"; passed=$((passed + 1)); }
fail() { echo "FAIL $*"; failed=$((failed + 1)); }

# Runs a program into $text and its status into $rc. Through a file, not a pipe: the wine server
# and its helpers that a run starts inherit the program's output and would hold a pipe open
# until they exit. Windows programs end their lines with CR LF.
captured="$out/captured.txt"
capture() {
  "$@" >"$captured" 2>&1
  rc=$?
  text="$(tr -d '\r' <"$captured")"
}

# Runs a program that prints PASS and FAIL lines; counts them, and a failure if it exits non-zero.
counted() {
  local label="$1" p f
  shift
  capture "$@"
  printf '%s\n' "$text" | sed "s/^\(PASS\|FAIL\) /\1 $label: /"
  p=$(printf '%s\n' "$text" | grep -c '^PASS ')
  f=$(printf '%s\n' "$text" | grep -c '^FAIL ')
  passed=$((passed + p))
  failed=$((failed + f))
  if [ "$rc" -ne 0 ] && [ "$f" -eq 0 ]; then fail "$label: exited with status $rc"; fi
  if [ "$rc" -eq 0 ] && [ "$p" -eq 0 ]; then fail "$label: ran no check"; fi
}

# The Linux x86-64 glibc runs (with FMA) the platform runs here are compared with.
linux_runs="$root/build-platforms/outputs/x86_64-glibc-fma"
if [ ! -f "$linux_runs-libm.txt" ] || [ ! -f "$linux_runs-portable.txt" ]; then
  bash scripts/platforms.sh host >"$out/platforms-host.log" 2>&1
fi
compare="$root/build-platforms/x86_64-glibc/zivade_platform_run_libm"

# The platform run of architecture $1 from the 5.1 build in $2: the core in both modes, holding
# the C library's pow and log to 1 ulp of the correctly rounded ones, and lua.exe with the 5.1
# zivade.dll and the portable one; every portable run gives Linux's bits, and libm the portable
# ones where no call differed.
platform_runs() {
  local arch="$1" dir="$2" runs="$out/outputs" mode same
  mkdir -p "$runs"
  if [ ! -x "$compare" ] || [ ! -f "$linux_runs-libm.txt" ] || [ ! -f "$linux_runs-portable.txt" ]; then
    fail "$arch platform run: no Linux runs to compare with (scripts/platforms.sh host, log in $out/platforms-host.log)"
    return
  fi
  for mode in libm portable; do
    rm -f "$runs/$arch-$mode.txt" "$runs/$arch-lua-$mode.txt"
    counted "$arch platform run $mode" wine "$dir/zivade_platform_run_$mode.exe" run data "${runs#"$root"/}/$arch-$mode.txt"
    [ "$mode" = libm ] && same=$(grep -q '^PASS libm pow: 0 of' <<<"$text" && grep -q '^PASS libm log: 0 of' <<<"$text" && echo same)
  done
  LUA_CPATH="${dir#"$root"/}/?.dll" counted "$arch Lua 5.1 platform run libm" wine "$dir/lua.exe" \
    tests/windows/platform_run.lua data "${runs#"$root"/}/$arch-lua-libm.txt" libm
  LUA_CPATH="${dir#"$root"/}/portable/?.dll" counted "$arch Lua 5.1 platform run portable" wine "$dir/lua.exe" \
    tests/windows/platform_run.lua data "${runs#"$root"/}/$arch-lua-portable.txt" portable
  counted "$arch portable, against Linux x86-64" "$compare" compare "$linux_runs-portable.txt" "$runs/$arch-portable.txt" same
  counted "$arch Lua 5.1 portable, against Linux x86-64" "$compare" compare "$linux_runs-portable.txt" \
    "$runs/$arch-lua-portable.txt" same
  counted "$arch libm, against Linux x86-64" "$compare" compare "$linux_runs-libm.txt" "$runs/$arch-libm.txt"
  counted "$arch Lua 5.1 libm, against the core's" "$compare" compare "$runs/$arch-libm.txt" "$runs/$arch-lua-libm.txt" same
  # shellcheck disable=SC2086 # empty or "same"
  counted "$arch libm, against its portable mode" "$compare" compare "$runs/$arch-portable.txt" "$runs/$arch-libm.txt" $same
}

# The DLLs a file imports, one a line.
imports() { "${objdump[$1]}" -p "$2" | sed -n 's/^\tDLL Name: //p' | sort -u; }

export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wine_version="$(dpkg-query -W -f='${Version}' wine64 wine32:i386)"
for arch in x64 x86; do
  # One prefix per architecture, made after wine was installed, and made again when it changes.
  export WINEPREFIX="$out/wine-$arch"
  if [ "$(cat "$WINEPREFIX/.zivade-wine" 2>/dev/null)" != "$wine_version" ]; then
    rm -rf "$WINEPREFIX"
    WINEARCH=$([ "$arch" = x86 ] && echo win32 || echo win64) wineboot -i >/dev/null 2>&1
    wineserver -w
    echo "$wine_version" >"$WINEPREFIX/.zivade-wine"
  fi
  # One server for all of this architecture's runs, not one started and stopped per run.
  wineserver -p 10

  # The core takes no Lua: once per architecture, from the 5.1 build, which also writes the
  # reference outputs that every version's golden run compares with.
  core="$(build_dir 5.1 "$arch")"
  reference="$core/reference_dax.txt"
  echo "== Windows $arch"
  counted "$arch core" wine "$core/zivade_check.exe"
  wine "$core/zivade_check.exe" reference tests/data/vak_golden_dax.txt "$reference" || rm -f "$reference"
  platform_runs "$arch" "$core"

  # libzivade, the C library (in the 5.1 build, as it takes no Lua): the DLL exports zivade_* only
  # and needs only system DLLs; its import library and the static library are there; its C89
  # caller passes against each; every call hands back any caller's floating-point state and
  # computes in the standard one; the C example prints the Linux Lua module's bits.
  cexports="$("${objdump[$arch]}" -p "$core/libzivade.dll" | sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' | sed -n 's/^\t\[ *[0-9]*\] //p')"
  [ -n "$cexports" ] && ! grep -qv '^zivade_' <<<"$cexports" && pass "$arch: libzivade.dll exports zivade_* only" ||
    fail "$arch: libzivade.dll exports: $(tr '\n' ' ' <<<"$cexports")"
  [ "$(imports "$arch" "$core/libzivade.dll")" = "$(printf '%s\n' KERNEL32.dll msvcrt.dll)" ] &&
    pass "$arch: libzivade.dll imports system DLLs only" ||
    fail "$arch: libzivade.dll imports: $(imports "$arch" "$core/libzivade.dll" | tr '\n' ' ')"
  [ -f "$core/capi/libzivade.dll.a" ] && [ -f "$core/capi/libzivade.a" ] && pass "$arch: import library and static library" ||
    fail "$arch: no libzivade.dll.a or libzivade.a in $core/capi"
  counted "$arch C library, DLL" wine "$core/zivade_c_test_shared.exe"
  counted "$arch C library, static" wine "$core/zivade_c_test_static.exe"
  counted "$arch C library, floating-point state" wine "$core/zivade_c_fp_state.exe"
  if [ -f build/zivade.so ]; then
    capture wine "$core/zivade_c_smooth.exe" data/eustockmarkets.csv
    [ "$rc" -eq 0 ] && [ "$text" = "$(LUA_CPATH="build/?.so" lua5.1 examples/c/expected.lua data/eustockmarkets.csv)" ] &&
      pass "$arch: the C example prints the Lua module's bits" || fail "$arch: the C example (status $rc) differs from the Lua module"
  else
    fail "$arch: no build/zivade.so to check the C example against (run scripts/setup.sh first)"
  fi

  for v in "${versions[@]}"; do
    dir="$(build_dir "$v" "$arch")"
    lua="$(dll_name "$v").dll"
    at="$arch Lua $v"
    echo "== Windows $arch, Lua $v"

    exports="$("${objdump[$arch]}" -p "$dir/zivade.dll" | sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' | sed -n 's/^\t\[ *[0-9]*\] //p')"
    [ "$exports" = luaopen_zivade ] && pass "$at: zivade.dll exports luaopen_zivade only" ||
      fail "$at: zivade.dll exports: $exports"
    [ "$(imports "$arch" "$dir/zivade.dll")" = "$(printf '%s\n' KERNEL32.dll "$lua" msvcrt.dll | sort -u)" ] &&
      pass "$at: zivade.dll imports $lua and system DLLs only" ||
      fail "$at: zivade.dll imports: $(imports "$arch" "$dir/zivade.dll" | tr '\n' ' ')"
    foreign=""
    for f in "$dir"/*.exe "$dir"/*.dll "$dir"/pair_in_*/*.exe "$dir"/pair_in_*/*.dll "$dir"/portable/*.dll; do
      for dll in $(imports "$arch" "$f"); do
        case "$dll" in KERNEL32.dll | msvcrt.dll | "$lua" | "lua$v.dll" | libzivade.dll) ;; *) foreign+=" ${f#"$dir"/}:$dll" ;; esac
      done
    done
    [ -z "$foreign" ] && pass "$at: every program and DLL needs only the Lua DLL and system DLLs" ||
      fail "$at: runtime DLLs needed:$foreign"

    # The one zivade.dll of this version and architecture, for every host.
    export LUA_CPATH="${dir#"$root"/}/?.dll"

    if [ -f "$reference" ]; then
      counted "$at golden" wine "$dir/lua.exe" tests/windows/golden.lua tests/data/vak_golden_dax.txt \
        "$reference" "$golden_max_ulp"
    else
      fail "$at golden: zivade_check wrote no reference outputs"
    fi
    counted "$at lua.exe" wine "$dir/lua.exe" tests/windows/lua_face.lua .
    counted "$at pair in the executable" wine "$dir/zivade_cookie_host.exe" tests/windows/lua_face.lua . host-pair
    counted "$at pair in $lua" wine "$dir/pair_in_${lua%.dll}/zivade_cookie_host.exe" tests/windows/lua_face.lua . host-pair
    counted "$at pair in lua$v.dll, forwarded" wine "$dir/pair_in_lua$v/zivade_cookie_host.exe" tests/windows/lua_face.lua . host-pair

    # The example host prints what docs/hosts.md shows for Linux, and fails if its pair was unused.
    capture wine "$dir/zivade_example_host.exe" examples/host/script.lua
    printf '%s\n' "$text"
    expected="after 60 values: vak 89.894985, tov 91.333845"
    [ "$rc" -eq 0 ] && grep -qxF "$expected" <<<"$text" && grep -qF "$expected" docs/hosts.md &&
      pass "$at: the example host runs examples/host/script.lua" || fail "$at: the example host (status $rc)"
  done
  wineserver -k
done
rm -f "$captured"

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
