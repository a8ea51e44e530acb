#!/usr/bin/env bash
# Line and branch coverage of the product code (module/, host/, vak/, tov/, format/, math/, capi/): builds
# everything with --coverage in build-coverage/ (at -O0, so that lines map to code; the strict
# floating-point flags stay, so the bit-exact tests hold there too), runs the tests of the plain
# module there, and prints the covered lines and branches per file. No threshold: a failing test
# fails it, the figures do not. An HTML report with every line goes to
# build-coverage/coverage/index.html. About two minutes; scripts/test.sh runs it, after
# scripts/setup.sh has installed gcovr.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=$root/build-coverage
jobs=$(nproc)

for tool in cmake ctest gcovr; do
  command -v "$tool" >/dev/null || { echo "coverage: $tool is missing; run scripts/setup.sh" >&2; exit 1; }
done

# Atomic counters: the thread and fault-injection tests run the module on several threads at once,
# and racing increments leave counts that gcov cannot read.
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Debug "-DCMAKE_CXX_FLAGS=--coverage -fprofile-update=atomic" >/dev/null
cmake --build "$build" -j "$jobs" >/dev/null
find "$build" -name '*.gcda' -delete

# Every test but: the static checks (run in build/ already); those of the sanitized builds (the
# same code, several times slower, and left out of the report); and the builds with other flags
# and the installs, which build copies of their own.
echo "coverage: running the tests in build-coverage/"
(cd "$build" && ctest -j "$jobs" --output-on-failure -E '^(luacheck|cppcheck|build_flags)$|_[at]san(_|$)|^install_' \
  >"$build/coverage_tests.log") || { tail -50 "$build/coverage_tests.log" >&2; exit 1; }
grep -E '^[0-9]+% tests passed' "$build/coverage_tests.log" | sed 's/^/coverage: /'

# gcov's scratch files go to the working directory. The sanitized objects are left out: they were
# not run; so are the modules for the other Lua versions, whose version layer puts other code on
# the same lines (gcovr cannot merge them). Branches that only exception unwinding takes are not counted. One process: gcovr 5.2's
# workers (-j) hang on a gcov output they cannot read instead of failing.
mkdir -p "$build/coverage"
(cd "$build/coverage" && gcovr -r "$root" --filter "$root/(module|host|vak|tov|format|math|capi)/" \
  --exclude-directories '.*_[at]san\.dir|.*zivade_lua5\.[2-9].*\.dir' --exclude-unreachable-branches --exclude-throw-branches \
  --json coverage.json "$build" &&
  gcovr -r "$root" -a coverage.json --html-details index.html &&
  gcovr -r "$root" -a coverage.json --csv summary.csv)

awk -F, '
  function cell(covered, total) {
    if (!total) return sprintf("%18s", "--")
    return sprintf("%5d/%-5d %5.1f%%", covered, total, 100 * covered / total)
  }
  function row(name, a, b) { printf "%-28s %18s   %18s\n", name, a, b }
  NR == 1 { printf "%-28s %-18s   %s\n", "File", "  Lines", "  Branches"; next }
  {
    row($1, cell($3, $2), cell($6, $5))
    lines += $2; lines_covered += $3; branches += $5; branches_covered += $6
  }
  END { row("TOTAL", cell(lines_covered, lines), cell(branches_covered, branches)) }
' "$build/coverage/summary.csv"
echo "coverage: every line in build-coverage/coverage/index.html"
