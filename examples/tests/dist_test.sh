#!/usr/bin/env bash
# The release files as a user gets them: scripts/dist.sh packs the working tree (--tree) for Lua
# 5.1 and 5.4, Linux only; SHA256SUMS covers every file and checks; each archive holds its folder
# with zivade.so, LICENSE and README-install.txt, and the module from it, in the interpreters it
# is for, names its math mode and gives the same doubles as the module of the build under test
# (the -portable archives: the same doubles as each other, in every interpreter); the C
# library's archive builds the C example and gives the same doubles; the source rock builds
# with LuaRocks for Lua 5.4 and loads; the Python wheel, installed in a fresh venv, gives the
# same doubles too, and a Dask worker without zivade gets it from the wheel through PipInstall.
#   dist_test.sh SOURCE_DIR MODULE_DIR VERSION
set -euo pipefail
source_dir="$1" module_dir="$2" version="$3"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "dist_test: $*" >&2; exit 1; }

bash "$source_dir/scripts/dist.sh" --tree --no-windows --lua 5.1 --lua 5.4 --out "$work/dist" --work "$work/build" \
  > "$work/dist.log" 2>&1 || { cat "$work/dist.log" >&2; fail "dist.sh failed"; }

machine="$(uname -m)"
wheel="$(cd "$work/dist" && find python -name "zivade-$version-cp*-linux_$machine.whl")"
[ -n "$wheel" ] || fail "no python/zivade-$version-cp*-linux_$machine.whl in dist/"
expected=(SHA256SUMS "zivade-$version-1.rockspec" "zivade-$version-1.src.rock"
  "zivade-$version-linux-$machine-c.tar.gz"
  "zivade-$version-linux-$machine-lua5.1.tar.gz" "zivade-$version-linux-$machine-lua5.4.tar.gz"
  "zivade-$version-linux-$machine-lua5.1-portable.tar.gz" "zivade-$version-linux-$machine-lua5.4-portable.tar.gz"
  "zivade-$version.tar.gz" "$wheel" "python/zivade-$version.tar.gz")
[ "$(cd "$work/dist" && find . -type f -printf '%P\n' | LC_ALL=C sort)" = "$(printf '%s\n' "${expected[@]}" | LC_ALL=C sort)" ] ||
  fail "dist/ holds: $(cd "$work/dist" && find . -type f -printf '%P ')expected: ${expected[*]}"
[ "$(cut -d' ' -f3 "$work/dist/SHA256SUMS")" = "$(printf '%s\n' "${expected[@]:1}" | LC_ALL=C sort)" ] ||
  fail "SHA256SUMS does not list every other file: $(cut -d' ' -f3 "$work/dist/SHA256SUMS" | tr '\n' ' ')"
(cd "$work/dist" && sha256sum --quiet -c SHA256SUMS) || fail "sha256sum -c SHA256SUMS failed"

data="$source_dir/data/eustockmarkets.csv"
smoothers=(vak:-100:7 vak:0:14 vak:100:200 tov:1 tov:10 tov:40)
LUA_CPATH="$module_dir/?.so" lua5.1 "$source_dir/examples/smooth.lua" "$data" DAX "${smoothers[@]}" > "$work/built.csv"
built_math="$(LUA_CPATH="$module_dir/?.so" lua5.1 -e 'io.write(require("zivade").math)')"
mkdir "$work/unpacked"
for mode in libm portable; do
  for lua in 5.1 5.4; do
    name="zivade-$version-linux-$machine-lua$lua$([ "$mode" = libm ] || echo -portable)"
    tar -xzf "$work/dist/$name.tar.gz" -C "$work/unpacked"
    dir="$work/unpacked/$name"
    files="LICENSE README-install.txt zivade.so "
    [ "$lua" != 5.1 ] || files="LICENSE README-install.txt libzivade.so zivade zivade.so "
    [ "$(cd "$dir" && LC_ALL=C ls | tr '\n' ' ')" = "$files" ] ||
      fail "$name.tar.gz holds $(cd "$work/unpacked" && find . -type f | tr '\n' ' ')"
    cmp -s "$dir/LICENSE" "$source_dir/LICENSE" || fail "$name: LICENSE is not the project's"
    grep -qF "/usr/local/lib/lua/$lua/zivade.so" "$dir/README-install.txt" || fail "$name: the note does not say where the module goes"
    grep -qF "zivade.math is \"$mode\"" "$dir/README-install.txt" || fail "$name: the note does not name its math mode"
    interpreters="lua$lua"
    [ "$lua" != 5.1 ] || interpreters="lua5.1 luajit"
    for interpreter in $interpreters; do
      [ "$(LUA_CPATH="$dir/?.so" "$interpreter" -e 'io.write(require("zivade").math)')" = "$mode" ] ||
        fail "the module of $name.tar.gz in $interpreter does not name $mode as its zivade.math"
      LUA_CPATH="$dir/?.so" "$interpreter" "$source_dir/examples/smooth.lua" "$data" DAX "${smoothers[@]}" > "$work/unpacked.csv" ||
        fail "$interpreter cannot use the module of $name.tar.gz"
      # The build under test is one of the modes; the other mode's archives agree among themselves.
      [ "$mode" = "$built_math" ] || [ -f "$work/$mode.csv" ] || cp "$work/unpacked.csv" "$work/$mode.csv"
      [ "$mode" != "$built_math" ] || cp "$work/built.csv" "$work/$mode.csv"
      cmp -s "$work/unpacked.csv" "$work/$mode.csv" ||
        fail "the module of $name.tar.gz in $interpreter gives other doubles than $([ "$mode" = "$built_math" ] && echo "$module_dir/zivade.so" || echo "the first $mode archive")"
    done
    # 5.1's archives serve LuaJIT's zivade.ffi too: from the archive alone, its module's bits and dumps.
    if [ "$lua" = 5.1 ]; then
      LUA_PATH="$dir/?.lua" LUA_CPATH="$dir/?.so" luajit -e '
        local f, m = require "zivade.ffi", require "zivade"
        for _, k in ipairs({ "vak", "tov" }) do
          local a, b = f[k](), m[k]()
          a:prepare(14, 14); b:prepare(14, 14)
          for i = 1, 500 do assert(a:next(5000 + 40 * math.sin(i / 9)) == b:next(5000 + 40 * math.sin(i / 9))) end
          assert(a:dump() == b:dump())
        end' || fail "zivade.ffi of $name.tar.gz does not give its module's bits in luajit"
    fi
  done
done

# The C library's archive, unpacked anywhere: the C example builds against it with pkg-config and
# with find_package and prints the Lua module's bits.
name="zivade-$version-linux-$machine-c"
tar -xzf "$work/dist/$name.tar.gz" -C "$work/unpacked"
dir="$work/unpacked/$name"
c_files="$(cd "$dir" && find . -type f -o -type l | LC_ALL=C sort | tr '\n' ' ')"
[ "$c_files" = "./LICENSE ./README-install.txt ./include/zivade.h ./lib/cmake/zivade/zivadeConfig.cmake \
./lib/cmake/zivade/zivadeConfigVersion.cmake ./lib/cmake/zivade/zivadeTargets-relwithdebinfo.cmake \
./lib/cmake/zivade/zivadeTargets.cmake ./lib/libzivade.a ./lib/libzivade.so ./lib/libzivade.so.1 \
./lib/libzivade.so.$version ./lib/pkgconfig/zivade.pc " ] || fail "$name.tar.gz holds $c_files"
LUA_CPATH="$module_dir/?.so" lua5.1 "$source_dir/examples/c/expected.lua" "$data" > "$work/c_expected.txt"
# shellcheck disable=SC2046
cc -o "$work/smooth_pc" "$source_dir/examples/c/smooth.c" $(PKG_CONFIG_PATH="$dir/lib/pkgconfig" pkg-config --cflags --libs zivade) \
  -Wl,-rpath,"$dir/lib" || fail "examples/c/smooth.c does not build with the pkg-config file of $name.tar.gz"
"$work/smooth_pc" "$data" | cmp -s - "$work/c_expected.txt" || fail "the C library of $name.tar.gz gives other doubles than the Lua module"
{ cmake -S "$source_dir/examples/c" -B "$work/c_example" -DCMAKE_PREFIX_PATH="$dir" && cmake --build "$work/c_example"; } \
  > "$work/c_example.log" 2>&1 || { cat "$work/c_example.log" >&2; fail "find_package(zivade) in $name.tar.gz"; }
"$work/c_example/smooth_static" "$data" | cmp -s - "$work/c_expected.txt" || fail "the static library of $name.tar.gz gives other doubles"

# The wheel in a fresh venv, run away from the sources, against the build's module.
/usr/bin/python3 -m venv --system-site-packages "$work/venv"
"$work/venv/bin/pip" install -q --no-index --no-deps "$work/dist/$wheel" > "$work/pip.log" 2>&1 ||
  { cat "$work/pip.log" >&2; fail "pip install $wheel failed"; }
(cd "$work" && "$work/venv/bin/python" - "$work/built.csv" <<'EOF') || fail "the wheel's zivade gives other doubles than $module_dir/zivade.so"
import csv, sys
import numpy as np
import zivade
with open(sys.argv[1], newline="") as f:
    rows = list(csv.DictReader(f))
dax = np.array([float(r["DAX"]) for r in rows])
for name in rows[0]:
    if name.startswith(("vak_", "tov_")):
        kind, *params = name.split("_")
        make = zivade.Vak if kind == "vak" else zivade.Tov
        got = make(*[int(p) for p in params]).run(dax)
        want = np.array([float(r[name]) for r in rows])
        assert np.array_equal(got.view(np.uint64), want.view(np.uint64)), name
EOF

# The README's way to a cluster's workers: a worker in a venv without zivade, on 127.0.0.1, and
# distributed's PipInstall plugin pointing at the wheel's path.
/usr/bin/python3 -m venv --without-pip --system-site-packages "$work/bare"
(cd "$work" && "$work/venv/bin/python" - "$work/bare/bin/python" "$work/dist/$wheel" <<'EOF') > "$work/pipinstall.log" 2>&1 ||
import subprocess, sys
from distributed import Client, LocalCluster
from distributed.diagnostics.plugin import PipInstall
import zivade
if __name__ == "__main__":
    worker_python, wheel = sys.argv[1], sys.argv[2]
    assert subprocess.run([worker_python, "-c", "import zivade"], capture_output=True).returncode != 0
    with LocalCluster(n_workers=0, processes=True, host="127.0.0.1", dashboard_address="127.0.0.1:0",
                      silence_logs=40) as cluster, Client(cluster) as client:
        worker = subprocess.Popen([worker_python, "-m", "distributed.cli.dask_worker", cluster.scheduler_address,
                                   "--host", "127.0.0.1", "--no-dashboard", "--nworkers", "1", "--nthreads", "1"])
        try:
            client.wait_for_workers(1, timeout=60)
            client.register_worker_plugin(PipInstall(packages=[wheel], pip_options=["--no-index", "--no-deps"]))
            assert client.submit(zivade.Tov(10).next, 8).result() == 0.324951171875
        finally:
            worker.terminate()
            worker.wait(timeout=30)
EOF
  { cat "$work/pipinstall.log" >&2; fail "a worker without zivade did not get it from $wheel through PipInstall"; }

# The source rock, away from dist/: LuaRocks unpacks it in a directory of its own.
(cd "$work" && luarocks --lua-version 5.4 build "$work/dist/zivade-$version-1.src.rock" --tree "$work/tree" > "$work/rock.log" 2>&1) ||
  { cat "$work/rock.log" >&2; fail "luarocks --lua-version 5.4 build zivade-$version-1.src.rock failed"; }
result="$(LUA_CPATH="$work/tree/lib/lua/5.4/?.so" lua5.4 -e '
  local t = require "zivade".tov()
  t:init()
  t:prepare(1)
  io.write(("%.17g"):format(t:next(7)))')" || fail "lua5.4 cannot load the module built from the source rock"
[ "$result" = 7 ] || fail "tov of length 1 from the source rock returned $result for 7"
[ -d "$work/tree/lib/luarocks/rocks-5.4/zivade/$version-1" ] || fail "the source rock did not install zivade $version-1"
echo "dist_test: $(cd "$work/dist" && ls | tr '\n' ' ')check; the Linux archives load in lua5.1, luajit and lua5.4 with the build's doubles, and the wheel in Python and on a Dask worker; the C library's archive builds the C example both ways; the source rock builds"
