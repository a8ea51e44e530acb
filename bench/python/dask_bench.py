"""ns per value of zivade.dask.smooth on a local cluster of 4 worker processes (one thread each,
127.0.0.1), beside a panel's run in this process, for a universe of the four bundled indices
(forward and back) and scaled copies of them: an array chunked by time and instruments, and the
same values as long rows (instrument, day, close) in a shuffled order.

    python bench/python/dask_bench.py DATA_DIR [INSTRUMENTS]

Wall-clock time, best of 5 (a cluster's work is in other processes); each result is checked bit
for bit against the panel's first.
"""

import csv
import os
import sys
import time

import numpy as np
import pandas as pd

import dask.array as da
import dask.dataframe as dd
from distributed import Client, LocalCluster

import zivade
import zivade.dask

WORKERS = 4
REPEATS = 5


def universe(data_dir, n):
    with open(os.path.join(data_dir, "eustockmarkets.csv"), newline="") as f:
        rows = list(csv.reader(f))
    base = [np.array([float(r[i]) for r in rows[1:]]) for i in range(1, 5)]
    base = [np.concatenate([b, b[::-1]]) for b in base]
    return np.stack([base[j % 4] * (1 + j // 4 * 0.01) for j in range(n)], axis=1)


def best(work):
    times = []
    for _ in range(REPEATS):
        start = time.perf_counter()
        got = work()
        times.append(time.perf_counter() - start)
    return min(times), got


def same_bits(a, b):
    return np.array_equal(np.asarray(a).view(np.uint64), np.asarray(b).view(np.uint64))


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    n = int(sys.argv[2]) if len(sys.argv) == 3 else 256
    values = universe(sys.argv[1], n)
    days = values.shape[0]
    count = values.size
    once = zivade.VakPanel(n, 0, 14).run(values)
    rows = pd.DataFrame({"ticker": np.repeat(np.arange(n), days), "day": np.tile(np.arange(days), n),
                         "close": values.T.ravel()}).sample(frac=1, random_state=1)
    lines = []

    for threads in (1, WORKERS):
        t, got = best(lambda: zivade.VakPanel(n, 0, 14).run(values, threads=threads))
        assert same_bits(got, once)
        lines.append(("panel run in this process, %d thread%s" % (threads, "s" if threads > 1 else ""), t))

    with LocalCluster(n_workers=WORKERS, threads_per_worker=1, processes=True, host="127.0.0.1",
                      dashboard_address="127.0.0.1:0", worker_dashboard_address="127.0.0.1:0",
                      silence_logs=40) as cluster, Client(cluster):
        for chunks in ((days, n // WORKERS), (days // 4, n // WORKERS), (days // 16, n // WORKERS)):
            # The array is on the workers before the clock starts: what is timed is the smoothing.
            data = da.from_array(values, chunks=chunks).persist()
            t, got = best(lambda: zivade.dask.smooth(data, "vak", (0, 14)).compute())
            assert same_bits(got, once)
            lines.append(("dask array, chunks %d x %d (%d tasks)" % (chunks + (data.npartitions,)), t))
        frame = dd.from_pandas(rows, npartitions=WORKERS * 2, sort=False).persist()
        t, got = best(lambda: zivade.dask.smooth(frame, "vak", (0, 14), by="ticker", on="close", order="day").compute())
        wide = got.pivot(index="day", columns="ticker", values="vak").to_numpy()
        assert same_bits(wide, once)
        lines.append(("dask long rows, %d partitions (shuffle included)" % frame.npartitions, t))

    print("zivade.dask, ns per value (wall clock, best of %d; %d instruments x %d days = %d values, "
          "%d worker processes)" % (REPEATS, n, days, count, WORKERS))
    for name, t in lines:
        print("%-52s %8.1f" % (name, t / count * 1e9))


if __name__ == "__main__":
    main()
