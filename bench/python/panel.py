"""Panels: ns per value (wall time) of VakPanel.run and TovPanel.run in C and Fortran order at 1, 2,
4, 8 threads and all, beside a per-column thread pool of Vak/Tov.run and numba's prange loop of the
same formulas (tov; checked bit for bit against zivade first); a single series through Tov.run
against numba's loop; and the peak memory above input and output of each way.

    python bench/python/panel.py [--rows R] [--columns N] [--vak-rows R] [--vak-columns N] [--quick]

Each figure is the best of a few runs. Needs numba (Debian's python3-numba).
"""

import argparse
import os
import subprocess
import sys
import time
from concurrent.futures import ThreadPoolExecutor

import numpy as np

import zivade

HERE = os.path.dirname(os.path.abspath(__file__))


def cpus():
    try:
        return len(os.sched_getaffinity(0))
    except AttributeError:
        return os.cpu_count() or 1


def prices(rows, columns, order="C"):
    """Random walks from 1000, made in place: no temporary raises the peak the memory figures
    start from."""
    rng = np.random.default_rng(7)
    if order == "F":
        x = np.empty((columns, rows))
        rng.standard_normal(out=x)
        np.cumsum(x, axis=1, out=x)
        x += 1000.0
        return x.T
    x = np.empty((rows, columns))
    rng.standard_normal(out=x)
    np.cumsum(x, axis=0, out=x)
    x += 1000.0
    return x


def best(f, rounds):
    b = None
    for _ in range(rounds):
        t = time.perf_counter()
        f()
        dt = time.perf_counter() - t
        b = dt if b is None or dt < b else b
    return b


# --- numba: the cascade's step as a user would write it, over a panel's columns -----------------

def numba_loops():
    import numba

    @numba.njit(cache=False)
    def tov_column(x, out, j, a, b):
        s1a = s1b = s2a = s2b = s3a = s3b = 0.0
        o3 = 0.0
        for t in range(x.shape[0]):
            v = x[t, j]
            if np.isfinite(v):
                s1a = a * v + b * s1a
                s1b = a * s1a + b * s1b
                o1 = 1.5 * s1a - 0.5 * s1b
                s2a = a * o1 + b * s2a
                s2b = a * s2a + b * s2b
                o2 = 1.5 * s2a - 0.5 * s2b
                s3a = a * o2 + b * s3a
                s3b = a * s3a + b * s3b
                o3 = 1.5 * s3a - 0.5 * s3b
            out[t, j] = o3

    @numba.njit(parallel=True, cache=False)
    def tov_panel(x, out, length):
        n = length if length >= 1 else 1
        a = 3.0 / (float(n) + 2.0)
        b = 1.0 - a
        for j in numba.prange(x.shape[1]):
            tov_column(x, out, j, a, b)

    @numba.njit(cache=False)
    def tov_series(x, out, length):
        n = length if length >= 1 else 1
        a = 3.0 / (float(n) + 2.0)
        b = 1.0 - a
        s1a = s1b = s2a = s2b = s3a = s3b = 0.0
        o3 = 0.0
        for t in range(x.shape[0]):
            v = x[t]
            if np.isfinite(v):
                s1a = a * v + b * s1a
                s1b = a * s1a + b * s1b
                o1 = 1.5 * s1a - 0.5 * s1b
                s2a = a * o1 + b * s2a
                s2b = a * s2a + b * s2b
                o2 = 1.5 * s2a - 0.5 * s2b
                s3a = a * o2 + b * s3a
                s3b = a * s3a + b * s3b
                o3 = 1.5 * s3a - 0.5 * s3b
            out[t] = o3

    return numba, tov_panel, tov_series


def per_column_pool(make, x, threads):
    """The way before panels: a thread pool calling one object's run per column."""
    out = np.empty(x.shape)

    def one(j):
        out[:, j] = make().run(x[:, j])

    with ThreadPoolExecutor(threads) as pool:
        list(pool.map(one, range(x.shape[1])))
    return out


# --- Peak memory, each way in a fresh process ---------------------------------------------------

MEMORY_CHILD = r"""
import sys
import numpy as np
sys.path.insert(0, HERE)
import panel as bench
import zivade
kind, way, rows, columns, order = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), sys.argv[5]
x = bench.prices(rows, columns, order)
out = np.ones_like(x)
make = (lambda: zivade.Vak(0, 14)) if kind == "vak" else (lambda: zivade.Tov(10))
make_panel = (lambda n: zivade.VakPanel(n, 0, 14)) if kind == "vak" else (lambda n: zivade.TovPanel(n, 10))
if way == "pool":
    from concurrent.futures import ThreadPoolExecutor
    import os
    pool = ThreadPoolExecutor(len(os.sched_getaffinity(0)))
    list(pool.map(lambda j: None, range(64)))
def status(field):
    with open("/proc/self/status") as f:
        return next(int(l.split()[1]) * 1024 for l in f if l.startswith(field + ":"))
# The high-water mark starts again from here (Linux: 5 resets it).
with open("/proc/self/clear_refs", "w") as f:
    f.write("5")
before = status("VmRSS")
if way == "panel":
    make_panel(columns).run(x, out=out)
elif way == "pool":
    def one(j):
        out[:, j] = make().run(x[:, j])
    list(pool.map(one, range(columns)))
elif way == "stack":
    np.column_stack([make().run(x[:, j]) for j in range(columns)])
print(status("VmHWM") - before)
"""


def peak_above(kind, way, rows, columns, order):
    script = MEMORY_CHILD.replace("HERE", repr(HERE))
    done = subprocess.run([sys.executable, "-c", script, kind, way, str(rows), str(columns), order],
                          check=True, capture_output=True, text=True)
    return int(done.stdout.split()[-1])


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--rows", type=int, default=50_000)
    ap.add_argument("--columns", type=int, default=2_000)
    ap.add_argument("--vak-rows", type=int, default=10_000)
    ap.add_argument("--vak-columns", type=int, default=1_000)
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--quick", action="store_true", help="a small panel, one round: checks the script runs")
    args = ap.parse_args()
    if args.quick:
        args.rows, args.columns, args.vak_rows, args.vak_columns, args.rounds = 2_000, 300, 1_000, 100, 1
    all_cpus = cpus()
    counts = sorted({t for t in (1, 2, 4, 8) if t <= all_cpus} | {all_cpus})
    numba, numba_tov_panel, numba_tov_series = numba_loops()

    sizes = {"tov": (args.rows, args.columns), "vak": (args.vak_rows, args.vak_columns)}
    makers = {"tov": (lambda: zivade.Tov(10), lambda n: zivade.TovPanel(n, 10)),
              "vak": (lambda: zivade.Vak(0, 14), lambda n: zivade.VakPanel(n, 0, 14))}
    print("Panels, ns per value (wall time, best of %d), %d CPUs usable" % (args.rounds, all_cpus))
    print("%-4s %-5s %7s %10s %12s %10s %14s %14s" % (
        "kind", "order", "threads", "panel", "column pool", "numba", "panel speed-up", "panel / numba"))
    goals = []
    for kind in ("tov", "vak"):
        rows, columns = sizes[kind]
        make, make_panel = makers[kind]
        values = rows * columns
        for order in ("C", "F"):
            x = prices(rows, columns, order)
            out = np.empty_like(x)
            # The same bits every way, checked before anything is timed.
            reference = per_column_pool(make, x[:, :50], 4)
            assert np.array_equal(make_panel(50).run(x[:, :50]).view(np.uint64), reference.view(np.uint64))
            if kind == "tov":
                check = np.empty_like(x)
                numba_tov_panel(x, check, 10)
                assert np.array_equal(check.view(np.uint64), make_panel(columns).run(x).view(np.uint64))
                del check
            one = None
            for threads in counts:
                panel_ns = best(lambda: make_panel(columns).run(x, out=out, threads=threads), args.rounds) / values * 1e9
                pool_ns = best(lambda: per_column_pool(make, x, threads), 1 if kind == "vak" else args.rounds) / values * 1e9
                numba_ns = None
                if kind == "tov":
                    numba.set_num_threads(threads)
                    numba_ns = best(lambda: numba_tov_panel(x, out, 10), args.rounds) / values * 1e9
                one = panel_ns if threads == 1 else one
                print("%-4s %-5s %7d %10.3f %12.3f %10s %13.2fx %14s" % (
                    kind, order, threads, panel_ns, pool_ns, "-" if numba_ns is None else "%.3f" % numba_ns,
                    one / panel_ns, "-" if numba_ns is None else "%.2f" % (panel_ns / numba_ns)))
                if numba_ns is not None:
                    goals.append(("%s %s order, %d threads: panel no slower than numba's prange" % (kind, order, threads),
                                  panel_ns <= numba_ns, "%.3f against %.3f ns" % (panel_ns, numba_ns)))
            want = 6 if kind == "tov" else 9
            goals.append(("%s %s order: all %d CPUs at least %dx one thread" % (kind, order, all_cpus, want),
                          one / panel_ns >= want, "%.2fx" % (one / panel_ns)))
            del x, out

    # One series: Tov.run against numba's loop of the same formulas.
    series = prices(args.rows, 1)[:, 0].copy()
    y = np.empty_like(series)
    numba_tov_series(series, y, 10)
    assert np.array_equal(y.view(np.uint64), zivade.Tov(10).run(series).view(np.uint64))
    rounds = max(args.rounds, 20)
    run_ns = best(lambda: zivade.Tov(10).run(series), rounds) / len(series) * 1e9
    run_out_ns = best(lambda: zivade.Tov(10).run(series, out=y), rounds) / len(series) * 1e9
    numba_ns = best(lambda: numba_tov_series(series, y, 10), rounds) / len(series) * 1e9
    print("\nOne series of %d values, ns per value: Tov.run %.3f, Tov.run(out=) %.3f, numba's loop %.3f (%.3fx)" % (
        len(series), run_ns, run_out_ns, numba_ns, run_ns / numba_ns))
    goals.append(("one series: Tov.run within 1.05x of numba's loop", run_ns <= 1.05 * numba_ns,
                  "%.3fx" % (run_ns / numba_ns)))

    # Peak memory above input and output (max RSS, each way in a fresh process).
    print("\nPeak memory above input and output (the process's peak resident set above its size before\n"
          "the run, input and output made and touched; each way in a fresh process), bytes and share of the input:")
    for kind in ("tov", "vak"):
        rows, columns = sizes[kind]
        size = rows * columns * 8
        for order in ("C", "F"):
            for way in ("panel", "pool", "stack"):
                extra = peak_above(kind, way, rows, columns, order)
                print("  %-4s %s order %-6s %14d  %6.2f%%" % (kind, order, way, extra, 100.0 * extra / size))
                if way == "panel":
                    goals.append(("%s %s order: panel's peak memory above input and output under 1%%" % (kind, order),
                                  extra < 0.01 * size, "%.2f%%" % (100.0 * extra / size)))

    print("\nGoals")
    for name, met, figure in goals:
        print("  %-78s %-22s %s" % (name, figure, "met" if met else "MISSED"))


if __name__ == "__main__":
    main()
