"""Smoothing with Dask: instruments in parallel, each one's state carried through its time chunks.

    import zivade.dask
    out = zivade.dask.smooth(data, "vak", (0, 14))                                  # an array
    out = zivade.dask.smooth(frame, "tov", (10,), by="ticker", on="close", order="date")   # long rows

A smoother's output at a time depends on every value before it, so a chunk of time can only be
smoothed by the state that the chunk before it left: `smooth` builds a graph in which each time
chunk of an instrument starts from the dump of the one before, and the instruments (column blocks
of an array, or the rows of a long DataFrame gathered by instrument) run in parallel. The result
has the exact bits of one uninterrupted run per instrument, however the data are chunked.

Dask is imported with this module only; `import zivade` never imports it.
"""

import numpy as np

import dask
import dask.array as da
import dask.dataframe as dd

import zivade
from zivade import _pandas

__all__ = ["smooth"]

_OBJECTS = {"vak": zivade.Vak, "tov": zivade.Tov}
_PANELS = {"vak": zivade.VakPanel, "tov": zivade.TovPanel}


def _checked(kind, params):
    """The constructor's arguments as a tuple, checked by making one object here, before any task."""
    if kind not in _OBJECTS:
        raise ValueError("kind must be 'vak' or 'tov', not %r" % (kind,))
    args = tuple(params) if isinstance(params, (tuple, list)) else (params,)
    _OBJECTS[kind](*args)
    return args


def smooth(data, kind, params, by=None, on=None, order=None, missing="hold"):
    """Smooths every instrument of `data` with a new `kind` smoother ("vak" or "tov") made with
    `params` (the constructor's arguments, e.g. (0, 14) for a vak, (10,) or 10 for a tov).

    - A Dask array of shape (time, instruments), or (time,) for one instrument, chunked along
      either axis or both: an array of float64 of the same shape and chunks.
    - A Dask DataFrame in long form, one row per instrument and time in any order and
      partitioning: `by` names the instrument column, `on` the value column and `order` the time
      column (None: the index is the time). Times must be unique within an instrument. The result
      holds the same rows with their index and a float64 column named `kind`, in partitions that
      follow instruments: each instrument's rows together, in time order.

    `missing` is run's: "hold" (a missing value keeps the state and gives the current output) or
    "nan" (it gives NaN). Each task runs on one thread: the parallelism is Dask's, across the
    column blocks of an array or the partitions of a DataFrame. The graph is lazy: compute it.
    """
    args = _checked(kind, params)
    if missing not in ("hold", "nan"):
        raise ValueError("missing must be 'hold' or 'nan', not %r" % (missing,))
    options = {"missing": missing}
    if isinstance(data, da.Array):
        if by is not None or on is not None or order is not None:
            raise ValueError("by, on and order name columns of a DataFrame; an array's columns are its instruments")
        return _smooth_array(data, kind, args, options)
    if isinstance(data, dd.DataFrame):
        return _smooth_frame(data, kind, args, options, by, on, order)
    raise TypeError(
        "data must be a Dask array (time x instruments) or a Dask DataFrame in long form, not %s"
        % type(data).__name__
    )


# --- Arrays: a chain of time chunks per column block ---------------------------------------------


def _array_chunk(block, before, kind, args, options):
    """One time chunk of a column block: its outputs and the panel's dump after it, from what the
    chunk before returned (None for the first)."""
    if block.shape[1] == 0:
        return np.empty(block.shape, dtype=np.float64), None  # a panel has one instrument at least
    panel = _PANELS[kind](block.shape[1], *args) if before is None else zivade.load(before[1])
    return panel.run(block, threads=1, **options), panel.dump()


def _outputs(step):
    return step[0]


def _smooth_array(data, kind, args, options):
    if data.ndim == 1:
        return _smooth_array(data[:, None], kind, args, options)[:, 0]
    if data.ndim != 2:
        raise ValueError("an array must be of shape (time, instruments), not of %d dimensions" % data.ndim)
    if data.dtype.kind not in "biuf":
        raise TypeError("values must be numbers, not an array of dtype %s" % data.dtype)
    blocks = data.to_delayed()
    rows, cols = data.chunks
    chunk, outputs = dask.delayed(_array_chunk, pure=True), dask.delayed(_outputs, pure=True)
    pieces = [[None] * len(cols) for _ in rows]
    for j, width in enumerate(cols):
        # Each chunk's task depends on the whole result of the one before, not on a piece of it, so
        # that the chain is one task per chunk (the scheduler's latency counts once per link).
        step = None
        for i, height in enumerate(rows):
            step = chunk(blocks[i, j], step, kind, args, options)
            pieces[i][j] = da.from_delayed(outputs(step), shape=(height, width), dtype=np.float64)
    return da.block(pieces)


# --- Long DataFrames: rows gathered by instrument, each instrument sorted by time ------------------


def _smooth_partition(part, kind, args, options, by, on, order):
    """Every instrument of one partition, all of whose rows it holds."""
    import pandas as pd

    if len(part) == 0:
        return part.assign(**{kind: np.empty(0, dtype=np.float64)})
    instruments = part[by]
    if instruments.isna().any():
        raise ValueError("column %r has missing instruments" % (by,))
    times = part.index if order is None else part[order]
    if pd.isna(times).any():
        raise ValueError("the time (%s) has missing values" % ("the index" if order is None else repr(order)))
    ids, _ = pd.factorize(instruments, sort=True)
    ranks, _ = pd.factorize(times, sort=True)
    sort = np.lexsort((ranks, ids))
    ids, ranks = ids[sort], ranks[sort]
    same = (ids[1:] == ids[:-1]) & (ranks[1:] == ranks[:-1])
    if same.any():
        row = sort[int(np.flatnonzero(same)[0])]
        when = times.iloc[row] if order is not None else times[row]
        raise ValueError("instrument %r has two rows at time %r" % (instruments.iloc[row], when))
    rows = part.iloc[sort]
    values = _pandas.series_values(rows[on])
    out = np.empty(len(rows), dtype=np.float64)
    edges = np.r_[0, np.flatnonzero(ids[1:] != ids[:-1]) + 1, len(ids)]
    for a, b in zip(edges[:-1], edges[1:]):
        out[a:b] = _OBJECTS[kind](*args).run(values[a:b], **options)
    return rows.assign(**{kind: out})


def _smooth_frame(frame, kind, args, options, by, on, order):
    if by is None or on is None:
        raise ValueError("a long DataFrame needs by (the instrument column) and on (the value column)")
    for role, name in (("by", by), ("on", on), ("order", order)):
        if name is not None and name not in frame.columns:
            raise ValueError("%s=%r is no column of the DataFrame" % (role, name))
    if kind in frame.columns:
        raise ValueError("the DataFrame has a column %r already: the output would replace it" % kind)
    meta = frame._meta.assign(**{kind: np.empty(0, dtype=np.float64)})
    # Hash-partitioned by instrument: each instrument's rows end in one partition.
    gathered = frame.shuffle(by)
    return gathered.map_partitions(_smooth_partition, kind, args, options, by, on, order, meta=meta)
