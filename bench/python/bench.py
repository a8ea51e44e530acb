"""ns per value of run for both kinds: the package's run, the Lua module's run (lua5.1, on the same
path) and a plain Python loop of the same formulas (plain.py), in one run.

    python bench/python/bench.py DATA_DIR BENCH_LUA_DIR   (LUA_CPATH names the Lua module)
"""

import csv
import os
import subprocess
import sys
import time

import numpy as np

import zivade

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import plain  # noqa: E402

ROUNDS = 7
SECONDS = 0.15


def steady_path(data_dir):
    """The DAX closes forward then backward, as bench/lua/series.lua makes it."""
    with open(os.path.join(data_dir, "eustockmarkets.csv"), newline="") as f:
        rows = list(csv.reader(f))
    dax = [float(r[rows[0].index("DAX")]) for r in rows[1:]]
    return np.array(dax + dax[::-1])


def best_ns(step, values_per_call, seconds=SECONDS, rounds=ROUNDS):
    """The best of `rounds` samples of about `seconds` each, in CPU time per value."""
    t0 = time.process_time()
    step()
    units = max(1, int(seconds / max(time.process_time() - t0, 1e-6)))
    best = None
    for _ in range(rounds):
        t = time.process_time_ns()
        for _ in range(units):
            step()
        ns = (time.process_time_ns() - t) / (units * values_per_call)
        best = ns if best is None or ns < best else best
    return best


def lua_columns(data_dir, lua_dir):
    out = subprocess.run(["lua5.1", os.path.join(HERE, "lua_run.lua"), data_dir, lua_dir, str(ROUNDS), str(SECONDS)],
                         check=True, capture_output=True, text=True).stdout
    return {name: float(v) for name, v in (line.split() for line in out.splitlines())}


def main():
    data_dir, lua_dir = sys.argv[1], sys.argv[2]
    path = steady_path(data_dir)
    n = len(path)
    makers = {"vak": (lambda: zivade.Vak(0, 14), lambda: plain.PlainVak(0, 14)),
              "tov": (lambda: zivade.Tov(10), lambda: plain.PlainTov(10))}
    values = path.tolist()
    rows = {}
    # The Lua side runs between two halves of the Python side, so that load falls on both alike.
    lua_first = lua_columns(data_dir, lua_dir)
    for kind, (make, make_plain) in makers.items():
        o, p = make(), make_plain()
        # Same smoother, same bits: the plain loop is no cheaper by being another computation.
        check = np.array([p.next(x) for x in values])
        assert np.array_equal(check.view(np.uint64), make().run(path).view(np.uint64)), kind
        rows[kind] = {
            "run": best_ns(lambda: o.run(path), n),
            "run_list": best_ns(lambda: o.run(values), n),
            "plain": best_ns(lambda: [p.next(x) for x in values], n, rounds=3),
        }
    lua_second = lua_columns(data_dir, lua_dir)
    lua = {k: min(lua_first[k], lua_second[k]) for k in lua_first}
    assert int(lua["values"]) == n
    print("Python run, ns per value (CPU time, best of %d; %d values: the DAX closes forward and back)" % (ROUNDS, n))
    print("%-5s %12s %14s %12s %16s %14s %12s" % (
        "kind", "run(array)", "run(list)", "Lua run", "Lua run(out)", "plain Python", "run / Lua"))
    for kind in makers:
        r = rows[kind]
        print("%-5s %12.2f %14.2f %12.2f %16.2f %14.1f %12.2f" % (
            kind, r["run"], r["run_list"], lua[kind + "_run"], lua[kind + "_run_out"], r["plain"],
            r["run"] / lua[kind + "_run_out"]))
    print("run / Lua: the package's run(array) over the Lua module's run with an out table (both give every output).")


if __name__ == "__main__":
    main()
