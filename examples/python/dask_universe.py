"""A universe of 20 instruments (the four bundled indices and shifted, scaled copies of them)
smoothed on a Dask cluster of two worker processes on 127.0.0.1, three ways, each checked bit for
bit against one uninterrupted run per instrument:

  1. an array (days x instruments) chunked along both axes: each column block's time chunks are
     chained, the state of one handed to the next;
  2. long rows (instrument, day, close) in a shuffled order and cut into row ranges: the rows are
     gathered by instrument and each instrument runs in time order;
  3. a panel carried by hand from task to task, a month of days at a time, as new data arrive.

    python examples/python/dask_universe.py DATA_DIR
"""

import os
import sys

import numpy as np
import pandas as pd

import dask.array as da
import dask.dataframe as dd
from distributed import Client, LocalCluster

import zivade
import zivade.dask


def universe(data_dir):
    closes = pd.read_csv(os.path.join(data_dir, "eustockmarkets.csv")).drop(columns="t")
    columns = {}
    for k, (scale, shift) in enumerate([(1.0, 0), (0.5, 30), (2.0, 250), (0.01, 500), (3.0, 1000)]):
        for name in closes.columns:
            columns["%s.%d" % (name, k)] = np.roll(closes[name].to_numpy(), shift) * scale
    return pd.DataFrame(columns, index=pd.RangeIndex(len(closes), name="day"))


def same_bits(a, b):
    return np.array_equal(np.asarray(a, dtype=np.float64).view(np.uint64), np.asarray(b, dtype=np.float64).view(np.uint64))


def month(state, block):
    """One step of a hand-made chain: the panel's dump from the task before (on whichever worker it
    ran) in, the outputs and the new dump out. A dump is bytes: no task can change another's."""
    panel = zivade.load(state)
    return panel.run(block, threads=1), panel.dump()


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    table = universe(sys.argv[1])
    values = table.to_numpy()
    days, n = values.shape
    vak_once = zivade.VakPanel(n, 0, 14).run(values)
    tov_once = zivade.TovPanel(n, 10).run(values)

    # Every port on the loopback interface, the HTTP servers' too (they run with the dashboards off).
    with LocalCluster(n_workers=2, threads_per_worker=1, processes=True, host="127.0.0.1",
                      dashboard_address="127.0.0.1:0", worker_dashboard_address="127.0.0.1:0",
                      silence_logs=40) as cluster, Client(cluster) as client:
        print("cluster: %d workers, scheduler at %s" % (len(client.scheduler_info()["workers"]), cluster.scheduler_address))

        # 1. The array, in 5 time chunks by 4 instrument blocks.
        array = da.from_array(values, chunks=(400, 5))
        smoothed = zivade.dask.smooth(array, "vak", (0, 14)).compute()
        print("array of %d x %d in %d chunks: vak %s one run" % (
            days, n, array.npartitions, "matches" if same_bits(smoothed, vak_once) else "DIFFERS FROM"))

        # 2. Long rows, shuffled and cut into 6 partitions of rows.
        rows = table.rename_axis(columns="ticker").stack().rename("close").reset_index()
        rows = rows.sample(frac=1, random_state=1).reset_index(drop=True)
        frame = dd.from_pandas(rows, npartitions=6, sort=False)
        result = zivade.dask.smooth(frame, "tov", (10,), by="ticker", on="close", order="day").compute()
        wide = result.pivot(index="day", columns="ticker", values="tov")[table.columns]
        print("%d long rows in %d partitions: tov %s one run" % (
            len(rows), frame.npartitions, "matches" if same_bits(wide.to_numpy(), tov_once) else "DIFFERS FROM"))

        # 3. Months of data as they come: the state goes from task to task, never restarted.
        state, parts = zivade.TovPanel(n, 10).dump(), []
        for start in range(0, days, 21):
            step = client.submit(month, state, values[start:start + 21])
            parts.append(client.submit(lambda s: s[0], step))
            state = client.submit(lambda s: s[1], step)
        carried = np.concatenate(client.gather(parts))
        print("%d months carried from task to task: tov %s one run" % (
            len(parts), "matches" if same_bits(carried, tov_once) else "DIFFERS FROM"))

        # The mistake that gives no error: every time chunk restarted with a fresh smoother.
        restarted = array.map_blocks(lambda b: zivade.VakPanel(b.shape[1], 0, 14).run(b, threads=1), dtype=np.float64)
        wrong = int(np.count_nonzero(restarted.compute().view(np.uint64) != vak_once.view(np.uint64)))
        print("restarting each chunk instead: %d of %d vak values wrong" % (wrong, values.size))

    ok = same_bits(smoothed, vak_once) and same_bits(wide.to_numpy(), tov_once) and same_bits(carried, tov_once)
    sys.exit(0 if ok and wrong > 0 else 1)


if __name__ == "__main__":
    main()
