#!/usr/bin/env bash
# Builds the release files of zivade into dist/ from a commit (HEAD unless --ref), through git
# archive, so that what it packs is what the commit holds, whatever the working tree has:
#   zivade-V-linux-x86_64-lua5.x.tar.gz     zivade.so for Lua 5.x (5.1 serves LuaJIT too; its archive has zivade.ffi as well)
#   zivade-V-windows-<arch>-lua5.x.zip      zivade.dll, for every version and architecture that
#                                           scripts/windows.sh builds and tests under wine
#   zivade-V-linux-x86_64-c.tar.gz          libzivade, the C library: include/, lib/ (shared, static,
#                                           pkg-config, CMake package) as cmake --install puts them
#   zivade-V-windows-<arch>-c.zip           libzivade.dll with its import library, and libzivade.a
#   ...-portable.tar.gz, ...-portable.zip   the same with the portable pow and log
#                                           (ZIVADE_MATH=portable: the same bits on every platform)
#   zivade-V.tar.gz, zivade-V-1.rockspec, zivade-V-1.src.rock   the sources, for LuaRocks too
#   python/zivade-V.tar.gz                  the Python package's sdist (the core sources in it)
#   python/zivade-V-cpXY-cpXY-linux_<arch>.whl   its wheel for /usr/bin/python3, built from the sdist
#   SHA256SUMS
# Each binary archive holds one folder with the module, LICENSE and README-install.txt. V is the
# version in CMakeLists.txt's project(). Build directories go to build-dist/.
#   scripts/dist.sh [--ref REF] [--tree] [--lua 5.x]... [--no-windows] [--no-python] [--out DIR] [--work DIR]
# --tree packs the working tree as it is (tracked and untracked files, not ignored ones), for
# trying the packaging before a commit; --lua (repeatable) limits the Lua versions.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"

die() {
  echo "dist.sh: $*" >&2
  exit 1
}
usage() { die "usage: scripts/dist.sh [--ref REF] [--tree] [--lua 5.x]... [--no-windows] [--no-python] [--out DIR] [--work DIR]"; }

ref=HEAD tree=0 windows=1 python=1 out="$root/dist" work="$root/build-dist"
versions=()
while [ $# -gt 0 ]; do
  case "$1" in
    --ref) [ $# -ge 2 ] || usage; ref="$2"; shift ;;
    --tree) tree=1 ;;
    --lua) [ $# -ge 2 ] || usage; [[ "$2" =~ ^5\.[1-4]$ ]] || die "--lua $2: choose 5.1, 5.2, 5.3 or 5.4"; versions+=("$2"); shift ;;
    --no-windows) windows=0 ;;
    --no-python) python=0 ;;
    --out) [ $# -ge 2 ] || usage; out="$2"; shift ;;
    --work) [ $# -ge 2 ] || usage; work="$2"; shift ;;
    *) usage ;;
  esac
  shift
done
[ ${#versions[@]} -gt 0 ] || versions=(5.1 5.2 5.3 5.4)
[ "$tree" = 0 ] || [ "$ref" = HEAD ] || die "--tree packs the working tree; it takes no --ref"
for tool in git cmake tar gzip zip sha256sum objdump; do
  command -v "$tool" >/dev/null || die "$tool is missing; run scripts/setup.sh"
done
mkdir -p "$out" "$work"
out="$(cd "$out" && pwd)" work="$(cd "$work" && pwd)"
[ "$out" != "$root" ] && [ "$work" != "$root" ] || die "--out and --work need a directory of their own"
logs="$work/logs"
rm -rf "$logs" "$work/stage" && mkdir -p "$logs" "$work/stage"

# Runs a step with its output in a log, shown when it fails.
step() {
  local log="$logs/$1.log"
  shift
  "$@" >"$log" 2>&1 || { tail -40 "$log" >&2; die "failed: $* (log: $log)"; }
}

# --- The sources -------------------------------------------------------------------------------
git -C "$root" rev-parse --git-dir >/dev/null 2>&1 || die "$root is not a git checkout: the release is made from a commit"
commit="$(git -C "$root" rev-parse --verify --quiet "$ref^{commit}")" || die "no commit $ref"
short="$(git -C "$root" rev-parse --short=12 "$commit")"
epoch="$(git -C "$root" show -s --format=%ct "$commit")"
# Neither this check nor the file list below may take the index lock that others' git commands use.
dirty="$(git -C "$root" --no-optional-locks status --porcelain --untracked-files=no)"
version_of() { sed -n 's/^project(zivade VERSION \([0-9][0-9]*\.[0-9][0-9]*\.[0-9][0-9]*\)[ )].*/\1/p'; }
if [ "$tree" = 1 ]; then
  version="$(version_of <"$root/CMakeLists.txt")"
  built_from="the working tree at commit $short$([ -z "$dirty" ] || echo ", with uncommitted changes")"
else
  version="$(git -C "$root" show "$commit:CMakeLists.txt" | version_of)"
  built_from="commit $short"
  [ "$ref" != HEAD ] || [ -z "$dirty" ] ||
    echo "dist.sh: the tree has uncommitted changes; the release is HEAD ($short) without them (--tree packs them)"
fi
[ -n "$version" ] || die "no project(zivade VERSION x.y.z ...) in CMakeLists.txt of $built_from"
echo "dist.sh: zivade $version from $built_from, Lua ${versions[*]}, into $out"

source_name="zivade-$version"
source_tar="$work/$source_name.tar"
if [ "$tree" = 1 ]; then
  (cd "$root" && git --no-optional-locks ls-files -z --cached --others --exclude-standard |
    while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done |
    tar --null -T - --sort=name --owner=0 --group=0 --numeric-owner --mtime="@$epoch" \
      --transform="s,^,$source_name/," -cf "$source_tar")
else
  git -C "$root" archive --format=tar --prefix="$source_name/" -o "$source_tar" "$commit"
fi
# The build tree has one path for every version, so that the Windows build directories, kept
# between runs for their wine prefixes, stay valid; -m gives its files the time of extraction, so
# that nothing built from another commit looks up to date.
src="$work/tree"
rm -rf "$src" && mkdir -p "$src"
tar -x -m -f "$source_tar" -C "$src" --strip-components=1
rockspec="$source_name-1.rockspec"
[ -f "$src/$rockspec" ] ||
  die "no $rockspec in $built_from: copy zivade-scm-1.rockspec to it with the version and the source archive's name"

rm -f "$out"/zivade-*.tar.gz "$out"/zivade-*.zip "$out"/zivade-*.rockspec "$out"/zivade-*.src.rock "$out/SHA256SUMS"
rm -rf "$out/python"
gzip -n -9 <"$source_tar" >"$out/$source_name.tar.gz"
cp "$src/$rockspec" "$out/$rockspec"
# A source rock is the rockspec and the archive its source.url names, side by side.
(cd "$out" && touch -d "@$epoch" "$rockspec" "$source_name.tar.gz" &&
  zip -q -X "$source_name-1.src.rock" "$rockspec" "$source_name.tar.gz")

# Writes the archive of folder $1 of the stage: tar.gz or zip, by the name's ending.
pack() {
  local name="$1" file="$2"
  find "$work/stage/$name" -exec touch -h -d "@$epoch" {} +
  case "$file" in
    *.tar.gz) tar -C "$work/stage" --sort=name --owner=0 --group=0 --numeric-owner --mtime="@$epoch" -cf - "$name" |
      gzip -n -9 >"$out/$file" ;;
    *.zip) (cd "$work/stage" && rm -f "$out/$file" && find "$name" | LC_ALL=C sort | zip -q -X -@ "$out/$file") ;;
  esac
}

# --- Linux -------------------------------------------------------------------------------------
machine="$(uname -m)"
# The newest version of each library's symbols that a module needs, e.g. "libc.so.6 with GLIBC_2.34".
needs() {
  objdump -p "$1" | awk '
    /^  required from / { lib = $3; sub(":$", "", lib); libs[++n] = lib; next }
    lib != "" && NF == 4 { split($4, v, "_"); if (best[lib] == "" || vers(v[2]) > vers(bv[lib])) { best[lib] = $4; bv[lib] = v[2] } next }
    { lib = "" }
    function vers(s,  p, k, r) { k = split(s, p, "."); r = 0; for (i = 1; i <= 3; i++) r = r * 1000 + (i <= k ? p[i] : 0); return r }
    END { for (i = 1; i <= n; i++) printf "%s%s with %s", (i > 1 ? ", " : ""), libs[i], best[libs[i]] }'
}

# What a build's pow and log are, for the notes.
math_note() {
  if [ "$1" = portable ]; then
    echo "Its pow and log are zivade's own, correctly rounded (zivade.math is \"portable\"): its outputs are
the same bits on every platform and C library."
  else
    echo "Its pow and log are the C library's (zivade.math is \"libm\"), which may round a result 1 ulp
apart between C libraries and CPUs; the -portable archive has zivade's own, the same everywhere."
  fi
}

linux_note() {
  local v="$1" so="$2" mode="$3" interpreters="lua$v" lua="Lua $v"
  if [ "$v" = 5.1 ]; then interpreters="lua5.1 and luajit" lua="Lua 5.1 and LuaJIT 2.x"; fi
  cat <<EOF
zivade $version for $lua, Linux $machine (built from $built_from)

zivade.so is the module; scripts load it with require "zivade", which looks for it along
package.cpath. Put it where $interpreters look by default:
  /usr/local/lib/lua/$v/zivade.so
or into any directory DIR, and name DIR in LUA_CPATH (";;" stands for the default path):
  LUA_CPATH="DIR/?.so;;" lua$v script.lua       or, in Lua: package.cpath = "DIR/?.so;" .. package.cpath
It needs, at these symbol versions or later: $(needs "$so").
$(math_note "$mode")

What the host must export to the modules it loads (the stock interpreters do; docs/hosts.md in the sources has the details):
  the Lua $v C API: linked against the shared Lua library, or, with Lua linked in, with -rdynamic (CMake: ENABLE_EXPORTS);
  optionally luax_setcookie and luax_getcookie, with C linkage; without them the module keeps its cookies itself.

Licence: MIT, in LICENSE.
EOF
  [ "$v" = 5.1 ] || return 0
  cat <<'EOF'

For LuaJIT, zivade/ffi.lua is require "zivade.ffi", the same smoothers through LuaJIT's FFI over
libzivade.so, which it finds on package.cpath: put libzivade.so beside zivade.so, and the folder
zivade/ where LuaJIT looks for Lua files (/usr/local/share/lua/5.1/zivade/ffi.lua), or name its
parent DIR in LUA_PATH: LUA_PATH="DIR/?.lua;;". It is for hosts that give their scripts ffi.
EOF
}

# Each version in both math modes: "-portable" names the portable one.
suffix() { [ "$1" = portable ] && echo -portable || true; }
for v in "${versions[@]}"; do
  for mode in libm portable; do
    build="$work/linux-lua$v$(suffix "$mode")"
    rm -rf "$build"
    # 5.1's archives also serve LuaJIT: zivade.ffi with libzivade beside the module.
    ffi_face=OFF targets=zivade
    if [ "$v" = 5.1 ]; then ffi_face=ON targets="zivade zivade_shared"; fi
    step "linux-lua$v-$mode.configure" cmake -S "$src" -B "$build" -DZIVADE_LUA_VERSION="$v" -DZIVADE_MATH="$mode" \
      -DZIVADE_TESTS=OFF -DZIVADE_C_LIBRARY=$ffi_face -DZIVADE_C_INSTALL=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo
    step "linux-lua$v-$mode.build" cmake --build "$build" --target $targets -j "$(nproc)"
    step "linux-lua$v-$mode.install" cmake --install "$build" --strip --prefix "$build/prefix"
    so="$build/prefix/lib/lua/$v/zivade.so"
    [ -f "$so" ] || die "cmake --install left no $so"
    # What the user will load: the stripped copy, in the interpreters it is for.
    for lua in "lua$v" $([ "$v" = 5.1 ] && echo luajit); do
      LUA_CPATH="${so%zivade.so}?.so" MODE="$mode" "$lua" -e 'local z = require "zivade"
        assert(type(z.vak) == "function" and type(z.tov) == "function" and z.math == os.getenv("MODE"))' ||
        die "$lua cannot load $so, or its zivade.math is not $mode"
    done
    name="zivade-$version-linux-$machine-lua$v$(suffix "$mode")"
    mkdir "$work/stage/$name"
    cp "$so" "$src/LICENSE" "$work/stage/$name/"
    if [ "$v" = 5.1 ]; then
      LUA_PATH="$build/prefix/share/lua/5.1/?.lua" LUA_CPATH="${so%zivade.so}?.so" luajit -e \
        'local t = require("zivade.ffi").tov(); t:prepare(1); assert(t:next(7) == 7)' || die "luajit cannot use zivade.ffi from $build/prefix"
      mkdir "$work/stage/$name/zivade"
      cp "${so%zivade.so}libzivade.so" "$work/stage/$name/"
      strip --strip-unneeded "$work/stage/$name/libzivade.so"
      cp "$build/prefix/share/lua/5.1/zivade/ffi.lua" "$work/stage/$name/zivade/"
    fi
    linux_note "$v" "$so" "$mode" >"$work/stage/$name/README-install.txt"
    pack "$name" "$name.tar.gz"
  done
done

# --- The C library, Linux ----------------------------------------------------------------------
# The note in the C library's archive for $1 (Linux ... or Windows), with the library's symbol needs $2.
c_note() {
  local system="$1" needs_line="$2"
  echo "libzivade $version, the C library of zivade, for $system (built from $built_from)"
  echo
  echo "include/zivade.h is its one header; docs/c-api.md in the sources documents every function."
  if [ "$system" = Windows ]; then
    cat <<'NOTE'
bin/libzivade.dll is the library, lib/libzivade.dll.a its import library, lib/libzivade.a the
static library (define ZIVADE_STATIC before including the header to link it). It needs only
KERNEL32.dll and msvcrt.dll from Windows, and no MinGW runtime DLL.
NOTE
  else
    cat <<NOTE
lib/ holds the shared library (libzivade.so.1), the static one (libzivade.a, which needs the C++
runtime and libm: pkg-config --static adds them), lib/pkgconfig/zivade.pc and the CMake package
lib/cmake/zivade. Unpack the folder anywhere, DIR say, or copy include/ and lib/ into a prefix:
  cc app.c \$(PKG_CONFIG_PATH=DIR/lib/pkgconfig pkg-config --cflags --libs zivade) -Wl,-rpath,DIR/lib
  cmake -DCMAKE_PREFIX_PATH=DIR ...   with find_package(zivade) and zivade::zivade (or zivade::static)
It needs, at these symbol versions or later: $needs_line.
NOTE
  fi
  echo
  echo "Licence: MIT, in LICENSE."
}
build="$work/linux-c"
rm -rf "$build"
# The Lua module is built too, as the install step installs it beside the library; it is left out.
step linux-c.configure cmake -S "$src" -B "$build" -DZIVADE_TESTS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_LIBDIR=lib
step linux-c.build cmake --build "$build" --target zivade zivade_shared zivade_static -j "$(nproc)"
step linux-c.install cmake --install "$build" --strip --prefix "$build/prefix"
[ -f "$build/prefix/include/zivade.h" ] && [ -f "$build/prefix/lib/libzivade.so.1" ] || die "cmake --install left no libzivade in $build/prefix"
name="zivade-$version-linux-$machine-c"
mkdir "$work/stage/$name"
cp -a "$build/prefix/include" "$build/prefix/lib" "$src/LICENSE" "$work/stage/$name/"
rm -rf "$work/stage/$name/lib/lua"
c_note "Linux $machine" "$(needs "$build/prefix/lib/libzivade.so.1")" >"$work/stage/$name/README-install.txt"
pack "$name" "$name.tar.gz"

# --- Windows -----------------------------------------------------------------------------------
windows_note() {
  local v="$1" arch="$2" lua_dll="$3" system="$4" mode="$5"
  cat <<EOF
zivade $version for Lua $v, Windows $arch (built from $built_from)

zivade.dll is the module; scripts load it with require "zivade", which looks for it along
package.cpath. Put it beside the Lua executable (lua.exe): "!\\?.dll" in the default path.
Or put it into any directory DIR and name DIR in LUA_CPATH (";;" stands for the default path):
  set LUA_CPATH=DIR\\?.dll;;        or, in Lua: package.cpath = [[DIR\\?.dll;]] .. package.cpath
It needs only $system from Windows, and no MinGW runtime DLL.$([ "$arch" = x86 ] && printf '\nIt computes in SSE2, like x64 and Linux, and so needs a CPU with SSE2.')
$(math_note "$mode")

What the host must provide (docs/hosts.md in the sources has the details):
  the Lua $v C API in a DLL named $lua_dll, which zivade.dll imports it from (a Lua DLL of another name: a forwarding $lua_dll);
  optionally luax_setcookie and luax_getcookie, exported from the executable or from $lua_dll; without them the module keeps its cookies itself.

Licence: MIT, in LICENSE.
EOF
}

if [ "$windows" = 1 ]; then
  # scripts/windows.sh builds into build-windows/ beside itself: here a folder kept between runs
  # for its wine prefixes, with the Lua sources it fetched into the checkout's, which it fetches
  # with apt-get as root otherwise.
  mkdir -p "$work/windows"
  ln -sfn "$work/windows" "$src/build-windows"
  if [ -d "$root/build-windows/src" ]; then
    mkdir -p "$work/windows/src"
    cp -an "$root/build-windows/src/." "$work/windows/src/"
  fi
  # Nothing of an earlier run may pass for this one's.
  find "$work/windows" \( -name zivade.dll -o -name libzivade.dll \) -delete
  echo "dist.sh: scripts/windows.sh (builds and tests under wine; log: $logs/windows.log)"
  step windows bash "$src/scripts/windows.sh"
  grep -E '^[0-9]+ passed, [0-9]+ failed$' "$logs/windows.log" | sed 's/^/dist.sh: windows.sh: /'
  declare -A objdump=([x64]=x86_64-w64-mingw32-objdump [x86]=i686-w64-mingw32-objdump)
  for v in "${versions[@]}"; do
    for arch in x64 x86; do
      dir="$work/windows/lua$v/$arch"
      # Lua 5.1's builds have their folders at the top.
      [ -d "$dir" ] || [ "$v" != 5.1 ] || dir="$work/windows/$arch"
      if [ ! -f "$dir/zivade.dll" ]; then
        echo "dist.sh: skipped Windows $arch, Lua $v: scripts/windows.sh builds no zivade.dll for it (build-windows/lua$v/$arch/)"
        continue
      fi
      # The portable DLL: windows.sh builds and tests 5.1's; the others' are the same sources.
      if [ ! -f "$dir/portable/zivade.dll" ]; then
        step "windows-lua$v-$arch-portable" cmake --build "$dir" --target zivade_portable -j "$(nproc)"
      fi
      for mode in libm portable; do
        dll="$dir/zivade.dll"
        [ "$mode" = libm ] || dll="$dir/portable/zivade.dll"
        imports="$("${objdump[$arch]}" -p "$dll" | sed -n 's/^\tDLL Name: //p' | sort -u)"
        lua_dll="$(grep -ivE '^(kernel32|msvcrt)\.dll$' <<<"$imports" || true)"
        [ "$(wc -w <<<"$lua_dll")" = 1 ] && [[ "$lua_dll" == *"${v/./}"* || "$lua_dll" == *"$v"* ]] ||
          die "$dll: expected one Lua $v DLL among its imports, found: $(tr '\n' ' ' <<<"$imports")"
        system="$(grep -iE '^(kernel32|msvcrt)\.dll$' <<<"$imports" | sed -e ':a' -e 'N' -e '$!ba' -e 's/\n\([^\n]*\)$/ and \1/' -e 's/\n/, /g')"
        name="zivade-$version-windows-$arch-lua$v$(suffix "$mode")"
        mkdir "$work/stage/$name"
        cp "$dll" "$src/LICENSE" "$work/stage/$name/"
        windows_note "$v" "$arch" "$lua_dll" "$system" "$mode" >"$work/stage/$name/README-install.txt"
        pack "$name" "$name.zip"
      done
    done
  done
  # The C library, from the Lua 5.1 builds (it takes no Lua).
  for arch in x64 x86; do
    dir="$work/windows/$arch"
    if [ ! -f "$dir/libzivade.dll" ]; then
      echo "dist.sh: skipped the C library for Windows $arch: scripts/windows.sh builds no libzivade.dll for it"
      continue
    fi
    name="zivade-$version-windows-$arch-c"
    mkdir -p "$work/stage/$name/include" "$work/stage/$name/bin" "$work/stage/$name/lib"
    cp "$src/include/zivade.h" "$work/stage/$name/include/"
    cp "$dir/libzivade.dll" "$work/stage/$name/bin/"
    cp "$dir/capi/libzivade.dll.a" "$dir/capi/libzivade.a" "$work/stage/$name/lib/"
    cp "$src/LICENSE" "$work/stage/$name/"
    c_note Windows "" >"$work/stage/$name/README-install.txt"
    pack "$name" "$name.zip"
  done
else
  echo "dist.sh: no Windows archives (--no-windows)"
fi

# --- Python ------------------------------------------------------------------------------------
# The sdist holds python/ with the core sources beside it, as in the repository, and a setup.py
# and pyproject.toml at its top that build python/'s package from there; the wheel is built from
# the sdist (so the sdist is known to build), offline, with Debian's setuptools and pybind11.
if [ "$python" = 1 ]; then
  stage="$work/python-sdist/$source_name"
  rm -rf "$work/python-sdist" "$work/python-wheel" "$work/python-venv"
  mkdir -p "$stage" "$out/python"
  (cd "$src" && cp -r CMakeLists.txt LICENSE cmake vak tov format math module python "$stage/")
  rm -rf "$stage/python/tests" "$stage/python/build" "$stage"/python/src/*.egg-info
  sed -e 's|^readme = "README.md"|readme = "python/README.md"|' -e 's|{ "" = "src" }|{ "" = "python/src" }|' \
    "$src/python/pyproject.toml" >"$stage/pyproject.toml"
  grep -q '"python/src"' "$stage/pyproject.toml" || die "python/pyproject.toml: no package-dir of src/ to point at python/src"
  printf '%s\n' \
    "# The package's own setup (python/setup.py), run from the top of this sdist, where the core" \
    "# sources sit beside python/ as in the repository." \
    "import os" "import runpy" "" \
    'runpy.run_path(os.path.join(os.path.dirname(os.path.abspath(__file__)), "python", "setup.py"), run_name="__main__")' \
    >"$stage/setup.py"
  printf '%s\n' "include CMakeLists.txt LICENSE setup.py pyproject.toml" "graft cmake" "graft vak" "graft tov" \
    "graft format" "graft math" "graft module" "graft python" "global-exclude __pycache__ *.py[cod]" >"$stage/MANIFEST.in"
  step python-sdist sh -c 'cd "$1" && /usr/bin/python3 setup.py -q sdist --formats=gztar -d "$2"' sh "$stage" "$out/python"
  sdist="$out/python/$source_name.tar.gz"
  [ -f "$sdist" ] || die "setup.py sdist left no $sdist"
  step python-wheel /usr/bin/python3 -m pip wheel --no-build-isolation --no-deps --no-index "$sdist" -w "$work/python-wheel"
  wheel="$(find "$work/python-wheel" -name "zivade-$version-*.whl" | head -1)"
  [ -n "$wheel" ] || die "pip wheel left no zivade-$version-*.whl"
  cp "$wheel" "$out/python/"
  # What a user installs: the wheel in a fresh venv, away from the sources.
  step python-venv /usr/bin/python3 -m venv --system-site-packages "$work/python-venv"
  step python-install "$work/python-venv/bin/pip" install --no-index --no-deps "$wheel"
  (cd "$work" && "$work/python-venv/bin/python" -c 'import zivade; assert zivade.Tov(10).next(8) == 0.324951171875') ||
    die "the wheel's zivade does not load, or gives another value, in a fresh venv"
  echo "dist.sh: Python sdist and wheel ($(basename "$wheel"))"
else
  echo "dist.sh: no Python sdist and wheel (--no-python)"
fi

# --- Sums --------------------------------------------------------------------------------------
(cd "$out" && { find . -maxdepth 1 -type f -name 'zivade-*' -printf '%f\n'; find python -maxdepth 1 -type f -name 'zivade-*' 2>/dev/null; } |
  LC_ALL=C sort | xargs sha256sum >SHA256SUMS)
echo "dist.sh: in $out:"
(cd "$out" && LC_ALL=C ls -l --time-style=+ zivade-* $(find python -maxdepth 1 -name 'zivade-*' 2>/dev/null) SHA256SUMS | awk '{ printf "  %9d  %s\n", $5, $NF }')
