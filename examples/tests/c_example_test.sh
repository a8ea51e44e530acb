#!/usr/bin/env bash
# The C example and the C way of installing: examples/c/smooth.c built in the tree prints the Lua
# module's very bits; with "install", `cmake --install` into a fresh prefix puts the header, both
# libraries, zivade.pc and the CMake package there instead, and the example built against that
# prefix with pkg-config and with find_package (shared and static each) prints the same.
#   c_example_test.sh BUILD_DIR SOURCE_DIR IN_TREE_SMOOTH [install]
set -uo pipefail
build_dir="$1" source_dir="$2" in_tree="$3" install="${4:-}"
data="$source_dir/data/eustockmarkets.csv"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0
report() { if [ "$2" = ok ]; then echo "ok - $1"; else echo "not ok - $1: $2"; failures=$((failures + 1)); fi; }
same_as_lua() {
  if "$2" "$data" > "$work/out.csv" 2> "$work/err" && cmp -s "$work/out.csv" "$work/lua.csv"; then
    report "$1" ok
  else
    report "$1" "differs from the Lua module's output: $(cat "$work/err"; cmp "$work/out.csv" "$work/lua.csv" 2>&1)"
  fi
}

LUA_CPATH="$build_dir/?.so" lua5.1 "$source_dir/examples/c/expected.lua" "$data" > "$work/lua.csv" ||
  { echo "not ok - the Lua module's output"; exit 1; }
[ "$(wc -l < "$work/lua.csv")" = 1860 ] || report "the Lua module's output has a line per close" "$(wc -l < "$work/lua.csv") lines"
if [ "$install" != install ]; then
  same_as_lua "the example built in the tree" "$in_tree"
  [ "$failures" = 0 ]
  exit
fi

prefix="$work/prefix"
if cmake --install "$build_dir" --prefix "$prefix" > "$work/install.log" 2>&1; then
  report "cmake --install" ok
else
  report "cmake --install" "$(cat "$work/install.log")"
fi
libdir="$(sed -n 's/^CMAKE_INSTALL_LIBDIR:PATH=//p' "$build_dir/CMakeCache.txt")"
for f in include/zivade.h "$libdir/libzivade.so" "$libdir/libzivade.so.1" "$libdir/libzivade.a" \
    "$libdir/pkgconfig/zivade.pc" "$libdir/cmake/zivade/zivadeConfig.cmake" \
    "$libdir/cmake/zivade/zivadeConfigVersion.cmake" "$libdir/cmake/zivade/zivadeTargets.cmake"; do
  [ -e "$prefix/$f" ] && report "installs $f" ok || report "installs $f" missing
done

# pkg-config, in strict C89.
pc() { PKG_CONFIG_PATH="$prefix/$libdir/pkgconfig" pkg-config "$@"; }
[ "$(pc --modversion zivade)" = "$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build_dir/CMakeCache.txt")" ] &&
  report "pkg-config --modversion" ok || report "pkg-config --modversion" "$(pc --modversion zivade 2>&1)"
# shellcheck disable=SC2046
if cc -std=c89 -pedantic-errors -Wall -Werror -o "$work/smooth_pc" "$source_dir/examples/c/smooth.c" \
    $(pc --cflags --libs zivade) -Wl,-rpath,"$prefix/$libdir" 2> "$work/err"; then
  same_as_lua "built with pkg-config" "$work/smooth_pc"
else
  report "built with pkg-config" "$(cat "$work/err")"
fi

# The static library with pkg-config --static's libraries (Libs.private: the C++ runtime, libm).
static_libs="$(pc --static --libs-only-l zivade | sed 's/-lzivade//')"
# shellcheck disable=SC2046,SC2086
if cc -std=c89 -pedantic-errors -Wall -Werror -o "$work/smooth_pc_static" "$source_dir/examples/c/smooth.c" \
    $(pc --cflags zivade) "$prefix/$libdir/libzivade.a" $static_libs 2> "$work/err"; then
  same_as_lua "built with pkg-config --static" "$work/smooth_pc_static"
else
  report "built with pkg-config --static" "$(cat "$work/err")"
fi

# find_package(zivade), shared and static.
if cmake -S "$source_dir/examples/c" -B "$work/cmake" -DCMAKE_PREFIX_PATH="$prefix" > "$work/cmake.log" 2>&1 &&
   cmake --build "$work/cmake" >> "$work/cmake.log" 2>&1; then
  same_as_lua "built with find_package, shared" "$work/cmake/smooth"
  same_as_lua "built with find_package, static" "$work/cmake/smooth_static"
  objdump -p "$work/cmake/smooth_static" | grep -q 'NEEDED.*libzivade' &&
    report "the static build needs no libzivade.so" "it does" || report "the static build needs no libzivade.so" ok
else
  report "built with find_package" "$(cat "$work/cmake.log")"
fi
[ "$failures" = 0 ]
