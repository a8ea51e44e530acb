#!/usr/bin/env bash
# Where a method call's instructions go, per Lua: runs bench/lua/calls.lua under callgrind, as
# bench/run.sh does, and prints for each kind's obj:next(x) the instructions per call of the whole
# call, of the method (everything below it), of the kind's step and of each Lua API function the
# method calls (each with what it calls inside Lua), one column per interpreter. The API rows are
# Lua's own cost, which the module can only avoid by calling less; the method's own code is the
# method less its step and its API calls. Uses bench/run.sh's build (build-bench/, or
# $ZIVADE_BENCH_BUILD), building the modules first if they are missing.
#   bash bench/api_costs.sh [KIND...]     (default: vak tov)
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/common.sh
wanted=("$@")
[ ${#wanted[@]} -gt 0 ] || wanted=(vak tov)
command -v valgrind >/dev/null || { echo "api_costs: valgrind is needed" >&2; exit 1; }

if [ ! -f "$build/bench/lua5.4/zivade.so" ]; then
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZIVADE_TESTS=OFF -DZIVADE_BENCHMARKS=ON >/dev/null
  cmake --build "$build" -j4 --target bench_lua >/dev/null
fi

out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
for interp in "${interpreters[@]}"; do
  callgrind_calls "$out/$interp" "$interp" &
done
wait

# One line per (interpreter, kind, row): the stretch's inclusive counts over its calls.
for interp in "${interpreters[@]}"; do
  read -r -a kinds <<<"$(sed -n 's/^kinds //p' "$out/$interp/calls.txt")"
  calls="$(sed -n 's/^calls //p' "$out/$interp/calls.txt")"
  for ((k = 0; k < ${#kinds[@]}; k++)); do
    # Dump 1 holds everything before the first mark.
    # Run away from the sources: found there, their lines are split off under other names.
    (cd "$out" && callgrind_annotate --auto=no --threshold=100 --inclusive=yes "$interp/counts.$((k + 2))" 2>/dev/null) |
      awk -v interp="$interp" -v kind="${kinds[k]}" -v calls="$calls" '
        function per_call(s) { gsub(",", "", s); return s / calls }
        /PROGRAM TOTALS/ { print interp, kind, "call", per_call($1) }
        / \?\?\?:lua_[a-z_]+ \[/ && !/lua_pcall|lua_cpcall/ {
          name = $0; sub(/.*\?\?\?:/, "", name); sub(/ .*/, "", name)
          # One row per role: 5.1 names two of them otherwise.
          if (name == "lua_tonumberx") name = "lua_tonumber"
          if (name == "lua_objlen") name = "lua_rawlen"
          print interp, kind, name, per_call($1)
        }
        /::next_method\(lua_State\*\) \[/ { print interp, kind, "method", per_call($1) }
        /:(vak|tov)_next\(.*\) \[/ { print interp, kind, "step", per_call($1) }'
  done
done >"$out/rows.txt"

for kind in "${wanted[@]}"; do
  printf '\n%s: obj:next(x), instructions per call (callgrind)\n' "$kind"
  awk -v kind="$kind" -v list="${interpreters[*]}" '
    BEGIN { n = split(list, col, " "); order[++rows] = "call"; order[++rows] = "method"; order[++rows] = "step"; seen["call"] = seen["method"] = seen["step"] = 1 }
    $2 == kind && $4 >= 0.5 {
      v[$3, $1] = $4
      if (!($3 in seen)) { seen[$3] = 1; api[++apis] = $3 }
      if ($3 ~ /^lua_/) sum[$1] += $4
    }
    END {
      printf "  %-34s", ""; for (c = 1; c <= n; c++) printf "%10s", col[c]; printf "\n"
      for (r = 1; r <= rows; r++) line(order[r], order[r] == "method" ? "method (all below it)" : order[r] == "step" ? "  the step" : "obj:next(x), the whole call")
      for (a = 1; a <= apis; a++) line(api[a], "  " api[a])
      printf "  %-34s", "  API calls together"; for (c = 1; c <= n; c++) printf "%10.1f", sum[col[c]]; printf "\n"
      printf "  %-34s", "  the method'"'"'s own code"
      for (c = 1; c <= n; c++) printf "%10.1f", v["method", col[c]] - v["step", col[c]] - sum[col[c]]; printf "\n"
    }
    function line(key, label,   c) {
      printf "  %-34s", label
      for (c = 1; c <= n; c++) if ((key, col[c]) in v) printf "%10.1f", v[key, col[c]]; else printf "%10s", "-"
      printf "\n"
    }' "$out/rows.txt"
done
