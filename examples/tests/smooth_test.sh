#!/usr/bin/env bash
# smooth.lua end to end: its output on the bundled series and on standard input, and a clear
# message with a non-zero exit for each mistake a user can make; and the same bytes from the
# builds for other Lua versions, each in its own interpreter.
#   smooth_test.sh MODULE_DIR [LUA_VERSION=MODULE_DIR ...]
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
examples="$here/.."
data="$examples/../data/eustockmarkets.csv"
export LUA_CPATH="$1/?.so"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0
smooth() { lua5.1 "$examples/smooth.lua" "$@"; }
report() { if [ "$2" = ok ]; then echo "ok - $1"; else echo "not ok - $1: $2"; failures=$((failures + 1)); fi; }

# Output: a file and the same file on standard input give the same bytes, which check_smooth.lua
# then checks against the input.
if smooth "$data" DAX vak:0:14 tov:10 > "$work/file.csv" 2> "$work/err" &&
   smooth - DAX vak:0:14 tov:10 < "$data" > "$work/stdin.csv" 2>> "$work/err"; then
  cmp -s "$work/file.csv" "$work/stdin.csv" && report "file and standard input agree" ok ||
    report "file and standard input agree" "outputs differ"
  result="$(lua5.1 "$here/check_smooth.lua" "$data" "$work/file.csv" 2>&1)" && report "output columns and values" ok ||
    report "output columns and values" "$result"
else
  report "smooth.lua runs on the bundled series" "$(cat "$work/err")"
fi

# Every other Lua version, with its own build of the module, writes the same bytes.
for other in "${@:2}"; do
  version=${other%%=*} dir=${other#*=}
  if LUA_CPATH="$dir/?.so" "lua$version" "$examples/smooth.lua" "$data" DAX vak:0:14 tov:10 > "$work/$version.csv" 2> "$work/err" &&
     cmp -s "$work/file.csv" "$work/$version.csv"; then
    report "lua$version writes the same bytes" ok
  else
    report "lua$version writes the same bytes" "$(cat "$work/err") $(cmp "$work/file.csv" "$work/$version.csv" 2>&1)"
  fi
done

# A constant series through tov:10 rises, peaks about 3.5 % above the constant at the 16th
# value and settles: the length reaches the smoother.
{ echo x; for _ in $(seq 60); do echo 100; done; } > "$work/constant.csv"
peak="$(smooth "$work/constant.csv" x tov:10 | lua5.1 -e '
  io.read("*l")
  local best, at, i = -1, 0, 0
  for line in io.lines() do
    i = i + 1
    local v = tonumber(line:match(",([^,]*)$"))
    if v > best then best, at = v, i end
  end
  print(at, ("%.1f"):format(best))')"
[ "$peak" = "$(printf '16\t103.5')" ] && report "tov:10 on a constant peaks at value 16, 3.5 % above" ok ||
  report "tov:10 on a constant peaks at value 16, 3.5 % above" "peak at (value, level): $peak"

# Mistakes: name | expected exit status | pattern the message must match | arguments.
printf 'x\n1\nabc\n' > "$work/text.csv"
printf 'x,y\n1,2\n3\n' > "$work/short.csv"
cases=(
  "no arguments|2|usage: smooth.lua FILE"
  "no smoother|2|at least one SMOOTHER|$data|DAX"
  "missing file|1|cannot open $work/none.csv: No such file or directory|$work/none.csv|DAX|tov:10"
  "missing column|1|no column \"dax\" in .*columns are: t, DAX, SMI, CAC, FTSE|$data|dax|tov:10"
  "bad phase|1|bad phase \"fast\" in smoother \"vak:fast:14\"|$data|DAX|vak:fast:14"
  "bad length|1|bad length \"\" in smoother \"tov:\"|$data|DAX|tov:"
  "length out of range|1|bad length \"3e9\".*-2147483648 to 2147483647|$data|DAX|tov:3e9"
  "phase without length|1|vak needs a phase and a length|$data|DAX|vak:14"
  "unknown kind|1|bad smoother \"ema:10\": the kinds are|$data|DAX|ema:10"
  "text in the column|1|line 3: \"abc\" in column \"x\" is not a number|$work/text.csv|x|tov:10"
  "short row|1|line 3: no field for column \"y\"|$work/short.csv|y|tov:10"
)
for c in "${cases[@]}"; do
  IFS='|' read -r -a f <<< "$c"
  name="${f[0]}" status="${f[1]}" pattern="${f[2]}"
  smooth "${f[@]:3}" > /dev/null 2> "$work/err"
  got=$?
  if [ "$got" != "$status" ]; then
    report "$name" "exit status $got, expected $status; stderr: $(cat "$work/err")"
  elif ! grep -Eq -- "$pattern" "$work/err"; then
    report "$name" "message does not match /$pattern/: $(cat "$work/err")"
  else
    report "$name" ok
  fi
done

# Without the module: the message points to the README.
LUA_CPATH="$work/?.so" smooth "$data" DAX tov:10 > /dev/null 2> "$work/err"
got=$?
[ "$got" = 1 ] && grep -q "cannot load the zivade module (README.md, Troubleshooting" "$work/err" &&
  grep -q "module 'zivade' not found" "$work/err" && report "module not found" ok ||
  report "module not found" "exit status $got; stderr: $(cat "$work/err")"

[ "$failures" -eq 0 ] || { echo "$failures failed"; exit 1; }
