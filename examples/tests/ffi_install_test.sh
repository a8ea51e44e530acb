#!/usr/bin/env bash
# `cmake --install` of zivade.ffi: the Lua file lands in <prefix>/share/lua/5.1/zivade/ and
# libzivade beside zivade.so in <prefix>/lib/lua/5.1/, the places LuaJIT's default package.path
# and package.cpath search for the default prefix /usr/local; with only the installed files on the
# paths, zivade.ffi finds its library and gives the installed module's bits and dump bytes.
#   ffi_install_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build_dir="$1" source_dir="$2"
source_dir="$(cd "$source_dir" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "ffi_install_test: $*" >&2; exit 1; }

cmake --install "$build_dir" --prefix "$work/prefix" > "$work/install.log" || { cat "$work/install.log" >&2; fail "cmake --install --prefix failed"; }
for f in share/lua/5.1/zivade/ffi.lua lib/lua/5.1/libzivade.so lib/lua/5.1/zivade.so; do
  [ -e "$work/prefix/$f" ] || fail "--prefix $work/prefix did not give $f"
done
paths="$(env -u LUA_PATH -u LUA_CPATH -u LUA_INIT luajit -e 'io.write(package.path, "|", package.cpath)')"
case ";${paths%|*};" in *";/usr/local/share/lua/5.1/?.lua;"*) ;; *) fail "LuaJIT's default package.path (${paths%|*}) does not search /usr/local/share/lua/5.1" ;; esac
case ";${paths#*|};" in *";/usr/local/lib/lua/5.1/?.so;"*) ;; *) fail "LuaJIT's default package.cpath (${paths#*|}) does not search /usr/local/lib/lua/5.1" ;; esac

cd "$work"
LUA_PATH="$work/prefix/share/lua/5.1/?.lua" LUA_CPATH="$work/prefix/lib/lua/5.1/?.so" luajit - "$source_dir/data/eustockmarkets.csv" <<'LUA' || fail "zivade.ffi, installed, does not give the installed module's bits"
local ffi_face, module = require "zivade.ffi", require "zivade"
local closes = {}
for line in io.lines(arg[1]) do closes[#closes + 1] = tonumber(line:match("^[^,]*,([^,]*)")) end
for _, case in ipairs({ { "vak", 0, 14 }, { "tov", 10 } }) do
  local a, b = ffi_face[case[1]](), module[case[1]]()
  a:init(); b:init()
  a:prepare(case[2], case[3]); b:prepare(case[2], case[3])
  assert(#closes > 1000, "no DAX closes")
  for i = 1, #closes do
    local x, y = a:next(closes[i]), b:next(closes[i])
    assert(x == y, ("%s value %d: %.17g against %.17g"):format(case[1], i, x, y))
  end
  assert(a:dump() == b:dump(), case[1] .. ": other dump bytes")
end
LUA
echo "ffi_install_test: zivade.ffi and libzivade install where LuaJIT looks; the installed face gives the module's bits"
