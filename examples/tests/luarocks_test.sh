#!/usr/bin/env bash
# Installs the module the way Lua users do, `luarocks make` from a checkout into a local tree,
# and checks that lua5.1 loads the installed copy and that it gives the same doubles as the
# module of the build under test.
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
