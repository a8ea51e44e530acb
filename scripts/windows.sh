#!/usr/bin/env bash
# Builds Lua 5.1 and zivade.dll for Windows x64 and x86 with MinGW-w64 and tests them under wine:
# the DLLs' imports and exports, the core against the reference transcription, the golden run
# through lua.exe, the Lua face in lua.exe and in hosts with their own cookie pair (in the
# executable, in lua51.dll, in a Lua DLL of another name behind a forwarding lua51.dll), and the
# example host. Installs what is missing with apt-get (as root). Ends with "N passed, N failed".
set -uo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
out="$root/build-windows"
mkdir -p "$out/src"

# A 1-ulp error in every pow of the reference moves the golden outputs by at most 10 ulp (pow
# rounded up everywhere; 6 rounded down), so a C library within an ulp of glibc's stays within
# this. Measured: MinGW's pow and log give glibc's very outputs, 0 ulp on x64 and x86.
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

# --- Lua 5.1's sources, from Debian's source package, fetched once ----------------------------
lua_src="$(ls -d "$out"/src/lua5.1-5.1.*/ 2>/dev/null | head -1)"
if [ -z "$lua_src" ] || [ ! -f "$lua_src/src/lua.h" ]; then
  [ "$(id -u)" = 0 ] || die "no Lua 5.1 sources in $out/src: run this as root once"
  if ! apt-get source --print-uris lua5.1 >/dev/null 2>&1; then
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
  (cd "$out/src" && apt-get -q source lua5.1 >/dev/null 2>&1) || die "apt-get source lua5.1 failed"
  lua_src="$(ls -d "$out"/src/lua5.1-5.1.*/ | head -1)"
fi
lua_src="${lua_src%/}"

# --- Build ------------------------------------------------------------------------------------
declare -A toolchain=([x64]=mingw-x86_64 [x86]=mingw-i686)
declare -A objdump=([x64]=x86_64-w64-mingw32-objdump [x86]=i686-w64-mingw32-objdump)
for arch in x64 x86; do
  cmake -S windows -B "$out/$arch" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/${toolchain[$arch]}.cmake" \
    -DLUA_SOURCE_DIR="$lua_src" >"$out/$arch.configure.log" 2>&1 || { cat "$out/$arch.configure.log"; die "cmake failed for $arch"; }
  cmake --build "$out/$arch" -j "$(nproc)" >"$out/$arch.build.log" 2>&1 || { cat "$out/$arch.build.log"; die "the $arch build failed"; }
done

# --- Checks -----------------------------------------------------------------------------------
passed=0
failed=0
pass() { echo "PASS $*"; passed=$((passed + 1)); }
fail() { echo "FAIL $*"; failed=$((failed + 1)); }

# Runs a program that prints PASS and FAIL lines; counts them, and a failure if it exits non-zero.
counted() {
  local label="$1" text rc p f
  shift
  # Windows programs end their lines with CR LF.
  text="$("$@" 2>&1 | tr -d '\r')"
  rc=$?
  printf '%s\n' "$text" | sed "s/^\(PASS\|FAIL\) /\1 $label: /"
  p=$(printf '%s\n' "$text" | grep -c '^PASS ')
  f=$(printf '%s\n' "$text" | grep -c '^FAIL ')
  passed=$((passed + p))
  failed=$((failed + f))
  if [ "$rc" -ne 0 ] && [ "$f" -eq 0 ]; then fail "$label: exited with status $rc"; fi
  if [ "$rc" -eq 0 ] && [ "$p" -eq 0 ]; then fail "$label: ran no check"; fi
}

# The DLLs a file imports, one a line.
imports() { "${objdump[$1]}" -p "$2" | sed -n 's/^\tDLL Name: //p' | sort -u; }

export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wine_version="$(dpkg-query -W -f='${Version}' wine64 wine32:i386)"
for arch in x64 x86; do
  dir="$out/$arch"
  echo "== Windows $arch"

  exports="$("${objdump[$arch]}" -p "$dir/zivade.dll" | sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' | sed -n 's/^\t\[ *[0-9]*\] //p')"
  [ "$exports" = luaopen_zivade ] && pass "$arch: zivade.dll exports luaopen_zivade only" ||
    fail "$arch: zivade.dll exports: $exports"
  [ "$(imports "$arch" "$dir/zivade.dll" | tr '\n' ' ')" = "KERNEL32.dll lua51.dll msvcrt.dll " ] &&
    pass "$arch: zivade.dll imports lua51.dll and system DLLs only" ||
    fail "$arch: zivade.dll imports: $(imports "$arch" "$dir/zivade.dll" | tr '\n' ' ')"
  foreign=""
  for f in "$dir"/*.exe "$dir"/*.dll "$dir"/pair_in_*/*.exe "$dir"/pair_in_*/*.dll; do
    for dll in $(imports "$arch" "$f"); do
      case "$dll" in KERNEL32.dll | msvcrt.dll | lua51.dll | lua5.1.dll) ;; *) foreign+=" ${f#"$dir"/}:$dll" ;; esac
    done
  done
  [ -z "$foreign" ] && pass "$arch: every program and DLL needs only the Lua DLL and system DLLs" ||
    fail "$arch: runtime DLLs needed:$foreign"

  # One prefix per architecture, made after wine was installed, and made again when it changes.
  export WINEPREFIX="$out/wine-$arch"
  if [ "$(cat "$WINEPREFIX/.zivade-wine" 2>/dev/null)" != "$wine_version" ]; then
    rm -rf "$WINEPREFIX"
    WINEARCH=$([ "$arch" = x86 ] && echo win32 || echo win64) wineboot -i >/dev/null 2>&1
    wineserver -w
    echo "$wine_version" >"$WINEPREFIX/.zivade-wine"
  fi
  # The one zivade.dll of this architecture, for every host.
  export LUA_CPATH="build-windows/$arch/?.dll"

  counted "$arch core" wine "$dir/zivade_check.exe"
  if wine "$dir/zivade_check.exe" reference tests/data/vak_golden_dax.txt "$dir/reference_dax.txt"; then
    counted "$arch golden" wine "$dir/lua.exe" tests/windows/golden.lua tests/data/vak_golden_dax.txt \
      "$dir/reference_dax.txt" "$golden_max_ulp"
  else
    fail "$arch golden: zivade_check wrote no reference outputs"
  fi
  counted "$arch lua.exe" wine "$dir/lua.exe" tests/windows/lua_face.lua .
  counted "$arch pair in the executable" wine "$dir/zivade_cookie_host.exe" tests/windows/lua_face.lua . host-pair
  counted "$arch pair in lua51.dll" wine "$dir/pair_in_lua51/zivade_cookie_host.exe" tests/windows/lua_face.lua . host-pair
  counted "$arch pair in lua5.1.dll, forwarded" wine "$dir/pair_in_lua5.1/zivade_cookie_host.exe" tests/windows/lua_face.lua . host-pair

  # The example host prints what docs/hosts.md shows for Linux, and fails if its pair was unused.
  text="$(wine "$dir/zivade_example_host.exe" examples/host/script.lua 2>&1 | tr -d '\r')"
  rc=$?
  printf '%s\n' "$text"
  expected="after 60 values: vak 89.894985, tov 91.333845"
  [ "$rc" -eq 0 ] && grep -qxF "$expected" <<<"$text" && grep -qF "$expected" docs/hosts.md &&
    pass "$arch: the example host runs examples/host/script.lua" || fail "$arch: the example host (status $rc)"
done

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
