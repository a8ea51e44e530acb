#!/usr/bin/env bash
# resume.lua across restarts: sessions that stop and start again, each in another Lua (with that
# Lua's build of the module), print bit for bit what one uninterrupted session prints; a damaged
# state file stops the script with the loader's message instead of going on from fresh smoothers.
#   resume_test.sh MODULE_DIR_5.1 [LUA=MODULE_DIR ...]   (LUA: an interpreter, e.g. lua5.4)
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
script="$here/../resume.lua"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0
report() { if [ "$2" = ok ]; then echo "ok - $1"; else echo "not ok - $1: $2"; failures=$((failures + 1)); fi; }

# The interpreters of the sessions, in turn: lua5.1 and luajit with the 5.1 build, then the others.
luas=("lua5.1=$1")
command -v luajit >/dev/null && luas+=("luajit=$1")
luas+=("${@:2}")
session() { # session LUA=DIR STATE UNTIL
  LUA_CPATH="${1#*=}/?.so" "${1%%=*}" "$script" "$2" "$3"
}

session "lua5.1=$1" "$work/whole.state" 1860 > "$work/whole.txt" 2> "$work/err" ||
  report "an uninterrupted session" "$(cat "$work/err")"
# Restarts before, at and after vak's 30-value warm-up, then every few hundred values.
: > "$work/pieces.txt"
k=0
for until in 0 1 29 30 31 61 500 1000 1500 1860; do
  lua=${luas[$((k % ${#luas[@]}))]}
  k=$((k + 1))
  session "$lua" "$work/pieces.state" "$until" >> "$work/pieces.txt" 2> "$work/err" ||
    report "a session to value $until in ${lua%%=*}" "$(cat "$work/err")"
done
if cmp -s "$work/whole.txt" "$work/pieces.txt"; then
  report "ten sessions in ${#luas[@]} interpreters print what one session prints" ok
else
  report "ten sessions in ${#luas[@]} interpreters print what one session prints" "$(cmp "$work/whole.txt" "$work/pieces.txt" 2>&1)"
fi
cmp -s "$work/whole.state" "$work/pieces.state" && report "and leave the same state file" ok ||
  report "and leave the same state file" "the files differ"

# A damaged state: one byte changed inside the vak dump.
lua5.1 - "$work/pieces.state" <<'LUA'
local f = assert(io.open(arg[1], "rb"))
local s = f:read("*a")
f:close()
local at = s:find("vak %d+\n") + 40
f = assert(io.open(arg[1], "wb"))
f:write(s:sub(1, at - 1), string.char((s:byte(at) + 1) % 256), s:sub(at + 1))
f:close()
LUA
if session "lua5.1=$1" "$work/pieces.state" 1860 > /dev/null 2> "$work/err"; then
  report "a damaged state stops the script" "it went on"
elif grep -q "^resume.lua: .*pieces.state: vak: zivade: " "$work/err"; then
  report "a damaged state stops the script" ok
else
  report "a damaged state stops the script" "message: $(cat "$work/err")"
fi

[ "$failures" = 0 ]
