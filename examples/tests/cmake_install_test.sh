#!/usr/bin/env bash
# `cmake --install`: zivade.so lands in <prefix>/lib/lua/5.1, which the default package.cpath of
# Debian's lua5.1 searches for the default prefix /usr/local, and the installed copy loads.
#   cmake_install_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build_dir="$1" source_dir="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "cmake_install_test: $*" >&2; exit 1; }

# DESTDIR keeps the configured prefix in the paths while writing below the work directory.
DESTDIR="$work/root" cmake --install "$build_dir" > "$work/install.log" || { cat "$work/install.log" >&2; fail "cmake --install failed"; }
installed="$(find "$work/root" -name zivade.so 2>/dev/null || true)"
[ "$(echo "$installed" | wc -l)" = 1 ] && [ -n "$installed" ] || fail "expected one zivade.so, installed: ${installed:-none}"
dir="${installed%/zivade.so}"
dir="${dir#"$work/root"}"
prefix="$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$build_dir/CMakeCache.txt")"
[ "$dir" = "$prefix/lib/lua/5.1" ] || fail "installed into $dir, expected $prefix/lib/lua/5.1"
if [ "$prefix" = /usr/local ]; then
  cpath="$(env -u LUA_CPATH -u LUA_INIT lua5.1 -e 'io.write(package.cpath)')"
  case ";$cpath;" in
    *";$dir/?.so;"*) ;;
    *) fail "lua5.1's default package.cpath ($cpath) does not search $dir" ;;
  esac
fi

# --prefix, as the README shows it.
cmake --install "$build_dir" --prefix "$work/prefix" > "$work/install.log" || { cat "$work/install.log" >&2; fail "cmake --install --prefix failed"; }
[ -f "$work/prefix/lib/lua/5.1/zivade.so" ] || fail "--prefix $work/prefix did not give $work/prefix/lib/lua/5.1/zivade.so"
LUA_CPATH="$work/prefix/lib/lua/5.1/?.so" lua5.1 -e '
  local z = require "zivade"
  local t = z.tov()
  t:init()
  t:prepare(1)
  assert(t:next(7) == 7, "tov with length 1 must return its input")' ||
  fail "lua5.1 cannot use the installed copy"
echo "cmake_install_test: installs into $dir (the default package.cpath's place) and under --prefix"
