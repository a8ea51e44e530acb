"""Panels: ns per value (wall time) of VakPanel.run and TovPanel.run in C and Fortran order at 1, 2,
4, 8 threads and all, beside a per-column thread pool of Vak/Tov.run and numba's prange loop of the
same formulas (numba_loops.py, checked bit for bit against zivade first); a single series through
Tov.run against numba's loop; and the peak memory above input and output of each way.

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
sys.path.insert(0, HERE)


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
panel = make_panel(columns)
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
    panel.run(x, out=out)
elif way == "pool":
    def one(j):
        out[:, j] = make().run(x[:, j])
    list(pool.map(one, range(columns)))
elif way == "stack":
    np.column_stack([make().run(x[:, j]) for j in range(columns)])
print(status("VmHWM") - before, len(panel.dump()))
"""


def peak_above(kind, way, rows, columns, order):
    """The peak above input, output and the panel's records, and the size of those records' dump."""
    script = MEMORY_CHILD.replace("HERE", repr(HERE))
    done = subprocess.run([sys.executable, "-c", script, kind, way, str(rows), str(columns), order],
                          check=True, capture_output=True, text=True)
    extra, records = done.stdout.split()[-2:]
    return int(extra), int(records)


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
    import numba
    import numba_loops

    sizes = {"tov": (args.rows, args.columns), "vak": (args.vak_rows, args.vak_columns)}
    makers = {"tov": (lambda: zivade.Tov(10), lambda n: zivade.TovPanel(n, 10)),
              "vak": (lambda: zivade.Vak(0, 14), lambda n: zivade.VakPanel(n, 0, 14))}
    rivals = {"tov": lambda x, out: numba_loops.tov_panel(x, out, 10),
              "vak": lambda x, out: numba_loops.vak_panel(x, out, 0, 14)}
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
            check = np.empty_like(x)
            rivals[kind](x, check)
            assert np.array_equal(check.view(np.uint64), make_panel(columns).run(x).view(np.uint64)), kind
            del check
            one = None
            for threads in counts:
                panel_ns = best(lambda: make_panel(columns).run(x, out=out, threads=threads), args.rounds) / values * 1e9
                pool_ns = best(lambda: per_column_pool(make, x, threads), 1 if kind == "vak" else args.rounds) / values * 1e9
                numba.set_num_threads(threads)
                numba_ns = best(lambda: rivals[kind](x, out), args.rounds) / values * 1e9
                one = panel_ns if threads == 1 else one
                print("%-4s %-5s %7d %10.3f %12.3f %10.3f %13.2fx %14.2f" % (
                    kind, order, threads, panel_ns, pool_ns, numba_ns, one / panel_ns, panel_ns / numba_ns))
                goals.append(("%s %s order, %d threads: panel no slower than numba's prange" % (kind, order, threads),
                              panel_ns <= numba_ns, "%.3f against %.3f ns" % (panel_ns, numba_ns)))
            want = 6 if kind == "tov" else 9
            goals.append(("%s %s order: all %d CPUs at least %dx one thread" % (kind, order, all_cpus, want),
                          one / panel_ns >= want, "%.2fx" % (one / panel_ns)))
            del x, out

    # One series: Tov.run against numba's loop of the same formulas.
    series = prices(args.rows, 1)[:, 0].copy()
    y = np.empty_like(series)
    numba_loops.tov_series(series, y, 10)
    assert np.array_equal(y.view(np.uint64), zivade.Tov(10).run(series).view(np.uint64))
    rounds = max(args.rounds, 20)
    run_ns = best(lambda: zivade.Tov(10).run(series), rounds) / len(series) * 1e9
    run_out_ns = best(lambda: zivade.Tov(10).run(series, out=y), rounds) / len(series) * 1e9
    numba_ns = best(lambda: numba_loops.tov_series(series, y, 10), rounds) / len(series) * 1e9
    print("\nOne series of %d values, ns per value: Tov.run %.3f, Tov.run(out=) %.3f, numba's loop %.3f (%.3fx)" % (
        len(series), run_ns, run_out_ns, numba_ns, run_ns / numba_ns))
    goals.append(("one series: Tov.run within 1.05x of numba's loop", run_ns <= 1.05 * numba_ns,
                  "%.3fx" % (run_ns / numba_ns)))

    # Peak memory above input and output (max RSS, each way in a fresh process).
    print("\nPeak memory above input and output (the process's peak resident set above its size before\n"
          "the run, input, output and the panel's records made and touched; each way in a fresh process),\n"
          "bytes and share of the input; the records' own size beside (their dump's length):")
    for kind in ("tov", "vak"):
        rows, columns = sizes[kind]
        size = rows * columns * 8
        for order in ("C", "F"):
            for way in ("panel", "pool", "stack"):
                extra, records = peak_above(kind, way, rows, columns, order)
                own = "   records %d (%.2f%%)" % (records, 100.0 * records / size) if way == "panel" else ""
                print("  %-4s %s order %-6s %14d  %6.2f%%%s" % (kind, order, way, extra, 100.0 * extra / size, own))
                if way == "panel":
                    goals.append(("%s %s order: panel's peak memory above input and output under 1%%" % (kind, order),
                                  extra < 0.01 * size, "%.2f%%" % (100.0 * extra / size)))

    print("\nGoals")
    for name, met, figure in goals:
        print("  %-78s %-22s %s" % (name, figure, "met" if met else "MISSED"))


if __name__ == "__main__":
    main()
