#!/usr/bin/env bash
# Installs the module the way Lua users do, `luarocks make` from a checkout into a local tree,
# and checks that lua5.1 loads the installed copy and that it gives the same doubles as the
# module of the build under test; then the same for Lua 5.4 with `luarocks --lua-version 5.4`,
# in the same checkout and tree.
#   luarocks_test.sh SOURCE_DIR MODULE_DIR
# luarocks builds inside the checkout (build.luarocks/); the test builds in a copy of it, so that
# it neither leaves files in the source tree nor meets a build directory left there.
set -euo pipefail
source_dir="$1" module_dir="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "luarocks_test: $*" >&2; exit 1; }

mkdir "$work/checkout"
tar -C "$source_dir" --exclude=./.git --exclude='./build*' -cf - . | tar -C "$work/checkout" -xf -
(cd "$work/checkout" && luarocks make --tree "$work/tree" > "$work/make.log" 2>&1) ||
  { cat "$work/make.log" >&2; fail "luarocks make failed"; }
# A second run over the same build directory and tree, as a user updating a checkout does.
(cd "$work/checkout" && luarocks make --tree "$work/tree" > "$work/make.log" 2>&1) ||
  { cat "$work/make.log" >&2; fail "luarocks make failed on the second run"; }

installed="$work/tree/lib/lua/5.1/zivade.so"
[ -f "$installed" ] || fail "luarocks did not install $installed"
# The users' way to reach a tree.
(eval "$(luarocks --tree "$work/tree" path)" && cd "$work" && lua5.1 -e 'require "zivade"') ||
  fail "lua5.1 cannot load the module with the tree's luarocks path"

# Only the tree on the path, so nothing but the installed copy can answer.
data="$source_dir/data/eustockmarkets.csv"
smoothers=(vak:-100:7 vak:0:14 vak:100:200 tov:1 tov:10 tov:40)
LUA_CPATH="$work/tree/lib/lua/5.1/?.so" lua5.1 "$source_dir/examples/smooth.lua" "$data" DAX "${smoothers[@]}" > "$work/installed.csv"
LUA_CPATH="$module_dir/?.so" lua5.1 "$source_dir/examples/smooth.lua" "$data" DAX "${smoothers[@]}" > "$work/built.csv"
cmp -s "$work/installed.csv" "$work/built.csv" || fail "the installed module gives other doubles than $module_dir/zivade.so"
echo "luarocks_test: luarocks make installed $installed; lua5.1 loads it; its doubles equal the build's"
# zivade.ffi for LuaJIT, from the same tree: the Lua file and libzivade beside the module.
(eval "$(luarocks --tree "$work/tree" path)" && cd "$work" &&
  luajit -e 'local t = require("zivade.ffi").tov(); t:prepare(1); assert(t:next(7) == 7)') ||
  fail "luajit cannot use zivade.ffi with the tree's luarocks path"

# Another Lua over the build directory that 5.1 left: LuaRocks passes that Lua's headers, whose
# lua.h must win over the cached version, and the tree then serves both.
(cd "$work/checkout" && luarocks --lua-version 5.4 make --tree "$work/tree" > "$work/make.log" 2>&1) ||
  { cat "$work/make.log" >&2; fail "luarocks --lua-version 5.4 make failed"; }
installed54="$work/tree/lib/lua/5.4/zivade.so"
[ -f "$installed54" ] || fail "luarocks --lua-version 5.4 did not install $installed54"
(eval "$(luarocks --lua-version 5.4 --tree "$work/tree" path)" && cd "$work" && lua5.4 -e 'require "zivade"') ||
  fail "lua5.4 cannot load the module with the tree's luarocks path for 5.4"
LUA_CPATH="$work/tree/lib/lua/5.4/?.so" lua5.4 "$source_dir/examples/smooth.lua" "$data" DAX "${smoothers[@]}" > "$work/installed54.csv"
cmp -s "$work/installed54.csv" "$work/built.csv" || fail "the module installed for 5.4 gives other doubles than $module_dir/zivade.so in 5.1"
LUA_CPATH="$work/tree/lib/lua/5.1/?.so" lua5.1 -e 'require "zivade"' || fail "after the 5.4 install, lua5.1 cannot load $installed"
echo "luarocks_test: luarocks --lua-version 5.4 make installed $installed54 beside it; lua5.4 loads it; the same doubles"
