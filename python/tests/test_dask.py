"""zivade.dask on a real cluster (worker processes on 127.0.0.1): instruments partitioned and time
chunked every way give the bits of one uninterrupted run per instrument; what a worker without the
package, or with it in a zip, reports."""

import os
import shutil
import subprocess

import numpy as np
import pandas as pd
import pytest

import dask.array as da
import dask.dataframe as dd
import psutil
from distributed import Client, LocalCluster

import zivade
import zivade.dask
from conftest import bits

KINDS = [("vak", (0, 14), lambda: zivade.Vak(0, 14)), ("vak", [-40, 5], lambda: zivade.Vak(-40, 5)),
         ("tov", 10, lambda: zivade.Tov(10))]
KIND_IDS = ["vak", "vak-40-5", "tov"]


def local_cluster(n_workers):
    # host= binds the scheduler's, nannies' and workers' own ports; their HTTP servers (up even
    # with the dashboards off) listen on every interface unless given an address too.
    return LocalCluster(n_workers=n_workers, threads_per_worker=1, processes=True, host="127.0.0.1",
                        dashboard_address="127.0.0.1:0", worker_dashboard_address="127.0.0.1:0",
                        silence_logs=40)


@pytest.fixture(scope="module")
def client():
    with local_cluster(3) as cluster, Client(cluster) as c:
        yield c


@pytest.fixture(scope="module")
def universe(series):
    """Twelve instruments of 1860 days: the four indices, shifted and scaled copies of them."""
    base = [series[name] for name in ("DAX", "SMI", "CAC", "FTSE")]
    columns = base + [b * 1.5 + 100 for b in base] + [b[::-1] * 0.25 for b in base]
    return np.stack(columns, axis=1)


def one_run_each(make, values):
    return np.stack([make().run(values[:, j]) for j in range(values.shape[1])], axis=1)


@pytest.mark.parametrize(
    "chunks",
    [
        (1860, 12),            # one block
        (200, 12),             # time chunks only
        (1860, 5),             # instrument blocks only
        ((100, 900, 860), (1, 4, 7)),
        (37, 5),
    ],
)
@pytest.mark.parametrize("kind, params, make", KINDS, ids=KIND_IDS)
def test_arrays_give_the_bits_of_one_run_with_their_chunks(client, universe, kind, params, make, chunks):
    data = da.from_array(universe, chunks=chunks)
    out = zivade.dask.smooth(data, kind, params)
    assert out.chunks == data.chunks and out.dtype == np.float64
    assert np.all(bits(out.compute()) == bits(one_run_each(make, universe)))


@pytest.mark.parametrize("missing", ["hold", "nan"])
def test_a_one_dimensional_array_is_one_instrument(client, universe, missing):
    xs = universe[:, 2].copy()
    xs[[0, 149, 150, 151, 1000]] = np.nan
    data = da.from_array(xs, chunks=150)
    out = zivade.dask.smooth(data, "vak", (0, 14), missing=missing)
    assert out.chunks == data.chunks
    assert np.all(bits(out.compute()) == bits(zivade.Vak(0, 14).run(xs, missing=missing)))


def long_rows(universe, seed, missing=()):
    """The universe as rows (instrument, day, value) in a shuffled order, under a unique index."""
    days, n = universe.shape
    rows = pd.DataFrame({
        "ticker": np.repeat(["I%02d" % j for j in range(n)], days),
        "day": np.tile(np.arange(days) * 7 + 3, n),
        "close": pd.array(universe.T.ravel(), dtype="Float64"),
    }, index=pd.RangeIndex(days * n) * 2 + 1)
    rows.loc[rows.index[list(missing)], "close"] = pd.NA
    return rows.sample(frac=1, random_state=seed)


@pytest.mark.parametrize("npartitions", [1, 7])
@pytest.mark.parametrize("time_in", ["column", "index"])
@pytest.mark.parametrize("kind, params, make", KINDS, ids=KIND_IDS)
def test_long_rows_in_any_order_give_the_bits_of_one_run(client, universe, kind, params, make, npartitions, time_in):
    gaps = [0, 40, 41, 5000, 22319]
    rows = long_rows(universe, seed=npartitions, missing=gaps)
    order = "day"
    if time_in == "index":
        rows, order = rows.set_index((pd.to_datetime("1991-07-01") + pd.to_timedelta(rows["day"], "D")).rename("when")), None
    frame = dd.from_pandas(rows, npartitions=npartitions, sort=False)
    result = zivade.dask.smooth(frame, kind, params, by="ticker", on="close", order=order)
    assert list(result.columns) == list(rows.columns) + [kind]
    # By instrument and day, the rows are the ones given (index included) and the outputs those of
    # one run over each column of the universe, NaN where NA was.
    key = ["ticker", "day"]
    got = result.compute().reset_index().sort_values(key).reset_index(drop=True)
    assert got.drop(columns=kind).equals(rows.reset_index().sort_values(key).reset_index(drop=True))
    with_gaps = universe.T.ravel().copy()
    with_gaps[gaps] = np.nan
    want = one_run_each(make, with_gaps.reshape(universe.shape[::-1]).T).T.ravel()
    assert np.all(bits(got[kind].to_numpy()) == bits(want))


def test_partitions_follow_instruments_in_time_order(client, universe):
    rows = long_rows(universe, seed=3)
    frame = dd.from_pandas(rows, npartitions=5, sort=False)
    result = zivade.dask.smooth(frame, "tov", 10, by="ticker", on="close", order="day")
    parts = [result.get_partition(i).compute() for i in range(result.npartitions)]
    seen = [t for p in parts for t in p["ticker"].unique()]
    assert sorted(seen) == sorted(rows["ticker"].unique())
    for p in parts:
        for _, g in p.groupby("ticker", sort=False):
            assert np.all(np.diff(g["day"].to_numpy()) > 0)


def test_errors_found_before_and_while_computing(client, universe):
    data = da.from_array(universe, chunks=(500, 6))
    frame = dd.from_pandas(long_rows(universe, seed=1), npartitions=3)
    before = [
        (lambda: zivade.dask.smooth(data, "kak", (0, 14)), ValueError, "kind must be 'vak' or 'tov'"),
        (lambda: zivade.dask.smooth(data, "vak", ("x", 14)), TypeError, ""),
        (lambda: zivade.dask.smooth(data, "vak", (0, 14), missing="skip"), ValueError, "'hold' or 'nan'"),
        (lambda: zivade.dask.smooth(data, "vak", (0, 14), by="ticker"), ValueError, "an array's columns"),
        (lambda: zivade.dask.smooth(data[None], "vak", (0, 14)), ValueError, "3 dimensions"),
        (lambda: zivade.dask.smooth(da.from_array(np.array(["a", "b"])), "tov", 10), TypeError, "dtype <U1"),
        (lambda: zivade.dask.smooth(universe, "tov", 10), TypeError, "not ndarray"),
        (lambda: zivade.dask.smooth(frame, "tov", 10, on="close"), ValueError, "needs by"),
        (lambda: zivade.dask.smooth(frame, "tov", 10, by="ticker", on="open"), ValueError, "on='open' is no column"),
        (lambda: zivade.dask.smooth(frame, "tov", 10, by="ticker", on="close", order="t"), ValueError, "order='t'"),
        (lambda: zivade.dask.smooth(frame.assign(tov=1.0), "tov", 10, by="ticker", on="close"), ValueError,
         "column 'tov' already"),
    ]
    for call, error, message in before:
        with pytest.raises(error, match=message):
            call()
    twice = dd.from_pandas(pd.DataFrame({"ticker": ["a", "b", "a"], "day": [1, 1, 1], "close": [1.0, 2.0, 3.0]}),
                           npartitions=2)
    with pytest.raises(ValueError, match="instrument 'a' has two rows at time 1"):
        zivade.dask.smooth(twice, "tov", 10, by="ticker", on="close", order="day").compute()


def test_the_cluster_listens_on_loopback_only(client):
    processes = [psutil.Process()] + psutil.Process().children(recursive=True)
    listening = [c.laddr for p in processes for c in p.connections(kind="inet") if c.status == psutil.CONN_LISTEN]
    assert len(listening) >= 4  # the scheduler, and a nanny and a worker for each worker process
    assert {a.ip for a in listening} == {"127.0.0.1"}


@pytest.fixture(scope="module")
def bare_python(tmp_path_factory):
    """A Python with dask and distributed (the system's) but not zivade."""
    venv = tmp_path_factory.mktemp("bare") / "venv"
    subprocess.run(["/usr/bin/python3", "-m", "venv", "--without-pip", "--system-site-packages", str(venv)], check=True)
    python = str(venv / "bin" / "python")
    if subprocess.run([python, "-c", "import zivade"], capture_output=True).returncode == 0:
        pytest.skip("the system's Python has zivade installed")
    return python


def test_a_worker_without_the_package_or_with_it_in_a_zip(bare_python, tmp_path):
    package = os.path.dirname(zivade.__file__)
    archive = shutil.make_archive(str(tmp_path / "zivade"), "zip", os.path.dirname(package), "zivade")
    with local_cluster(0) as cluster, Client(cluster) as c:
        worker = subprocess.Popen(
            [bare_python, "-m", "distributed.cli.dask_worker", cluster.scheduler_address, "--host", "127.0.0.1",
             "--no-dashboard", "--nworkers", "1", "--nthreads", "1"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            c.wait_for_workers(1, timeout=60)
            with pytest.raises(ModuleNotFoundError, match="No module named 'zivade'"):
                c.submit(zivade.Tov(10).next, 1.0).result()
            with pytest.raises(ImportError, match="inside the zip file .*zivade.zip: its compiled extension"):
                c.upload_file(archive)
        finally:
            worker.terminate()
            worker.wait(timeout=30)
