"""Panels: n smoothers fed a (time, n) array give what n objects fed column by column give, bit for
bit, in every layout, dtype and thread count; and their other calls, dumps and refusals."""

import copy
import math
import pickle
import struct
import threading
import zlib

import numpy as np
import pytest

import fpstate
import zivade
from conftest import bits

ROWS = 700
# 17 columns: four whole groups of tov's four lanes and one left over, and enough for two threads
# to split at a cache line.
COLUMNS = 17
KINDS = [
    ("vak", lambda n: zivade.VakPanel(n, -20, 25), lambda: zivade.Vak(-20, 25)),
    ("tov", lambda n: zivade.TovPanel(n, 15), lambda: zivade.Tov(15)),
]


@pytest.fixture(scope="module")
def panel_values(series):
    """Prices of the bundled series, each column another stretch of one of them, with NaNs and
    infinities here and there and one column that starts with 40 NaNs."""
    names = ["DAX", "SMI", "CAC", "FTSE", "sunspots"]
    cols = [series[names[j % 5]][j * 13:j * 13 + ROWS] for j in range(COLUMNS)]
    x = np.column_stack(cols)
    x[[100, 101, 350], 2] = [math.nan, math.inf, -math.inf]
    x[[5, 600], 11] = math.nan
    x[:40, 7] = math.nan
    return x


def by_objects(make, values, missing="hold"):
    """Each column through its own object, value by value through next."""
    out = np.empty(values.shape)
    for j in range(values.shape[1]):
        o = make()
        for t, v in enumerate(values[:, j]):
            y = o.next(float(v))
            out[t, j] = math.nan if missing == "nan" and math.isnan(v) else y
    return out


def layouts(a):
    """The same values as C order, Fortran order and views that are neither."""
    wide = np.zeros((a.shape[0] * 2, a.shape[1] * 3), dtype=a.dtype)
    wide[::2, ::3] = a
    return {
        "C": np.ascontiguousarray(a),
        "F": np.asfortranarray(a),
        "strided": wide[::2, ::3],
        "reversed": np.ascontiguousarray(a[::-1, ::-1])[::-1, ::-1],
    }


DTYPES = [np.float64, np.float32, np.float16, np.int64, np.int32, np.uint8, np.bool_, np.longdouble,
          np.dtype(">f8"), np.dtype("<i2").newbyteorder()]


@pytest.mark.parametrize("dtype", DTYPES, ids=lambda d: np.dtype(d).str)
def test_run_gives_the_bits_of_one_object_per_column(panel_values, dtype):
    x = panel_values
    if np.dtype(dtype).kind in "iub":
        x = np.nan_to_num(x, nan=0.0, posinf=0.0, neginf=0.0) % 200
    values = x.astype(dtype)
    # What the objects take: numpy's own cast of each value to a double.
    as_doubles = values.astype(np.float64)
    for kind, make_panel, make in KINDS:
        expected = bits(by_objects(make, as_doubles))
        for layout, v in layouts(values).items():
            for threads in (1, 2, 3, COLUMNS, 40):
                y = make_panel(COLUMNS).run(v, threads=threads)
                assert y.shape == (ROWS, COLUMNS) and y.dtype == np.float64
                assert np.array_equal(bits(y), expected), (kind, layout, threads)
            # Into a given array of either order, returned as it is.
            for out in (np.full((ROWS, COLUMNS), 7.0), np.full((ROWS, COLUMNS), 7.0, order="F")):
                assert make_panel(COLUMNS).run(v, out=out) is out
                assert np.array_equal(bits(out), expected), (kind, layout)
        # The values are left as they were.
        assert np.array_equal(bits(values.astype(np.float64)), bits(x.astype(dtype).astype(np.float64)))


def test_run_goes_on_from_where_it_stopped_and_next_is_one_row(panel_values):
    x = panel_values
    for kind, make_panel, make in KINDS:
        p = make_panel(COLUMNS)
        first = p.run(x[:300], threads=2)
        rows = [p.next(x[t]) for t in range(300, 320)]
        rows.append(p.next(x[320].tolist()))
        rest = p.run(x[321:], threads=3)
        assert np.array_equal(bits(np.vstack([first, np.vstack(rows), rest])), bits(by_objects(make, x))), kind
        # Each column's record is its object's.
        for j in (0, 7, COLUMNS - 1, -1):
            o = make()
            for v in x[:, j]:
                o.next(float(v))
            assert type(p[j]) is type(o) and p[j].dump() == o.dump()


def test_a_small_panel_in_place_and_the_default_threads(series):
    x = np.column_stack([series[n][:500] for n in ("DAX", "SMI", "CAC", "FTSE")])
    for kind, make_panel, make in KINDS:
        expected = bits(by_objects(make, x))
        assert np.array_equal(bits(make_panel(4).run(x)), expected)
        # The values array itself as out: each value is read before its result is written.
        inplace = x.copy(order="F")
        assert make_panel(4).run(inplace, out=inplace) is inplace
        assert np.array_equal(bits(inplace), expected)
        # Lists of rows are what numpy.asarray makes of them.
        assert np.array_equal(bits(make_panel(4).run(x.tolist())), expected)
        # A 1-D run takes out too, its own values included.
        col = x[:, 1].copy()
        out = np.empty(500)
        assert make().run(col, out=out) is out
        assert make().run(col, out=col) is col
        assert np.array_equal(bits(out), expected[:, 1]) and np.array_equal(bits(col), expected[:, 1])


@pytest.mark.parametrize("make_missing, make_object", [
    (lambda: zivade.VakPanel(3), zivade.Vak),
    (lambda: zivade.TovPanel(3), zivade.Tov),
])
def test_missing_nan_gives_nan_where_the_value_is_nan_and_keeps_the_state(series, make_missing, make_object):
    x = np.column_stack([series[n][:400] for n in ("DAX", "SMI", "CAC")])
    x[[50, 51, 300], 0] = [math.nan, math.inf, math.nan]
    x[200:260, 2] = math.nan
    held, nans = make_missing(), make_missing()
    y_hold = held.run(x[:350], threads=2)
    y_nan = nans.run(x[:350], threads=2, missing="nan")
    # NaN exactly where the value is NaN (an infinity is held, as in "hold"); the rest the same.
    want = np.where(np.isnan(x[:350]), math.nan, y_hold)
    assert np.array_equal(bits(y_nan), bits(want))
    assert np.isnan(y_nan[50, 0]) and y_nan[51, 0] == y_hold[51, 0]
    # The state is the same: both go on alike.
    assert held.dump() == nans.dump()
    assert np.array_equal(bits(held.run(x[350:])), bits(nans.run(x[350:], missing="hold")))
    # Objects alike.
    for j in range(3):
        o = make_object()
        assert np.array_equal(bits(o.run(x[:350, j], missing="nan")), bits(want[:, j]))


@pytest.mark.parametrize("call, error, match", [
    (lambda p, x: p.run(x, missing="skip"), ValueError, "missing"),
    (lambda p, x: p.run(x, missing=None), ValueError, "missing"),
    (lambda p, x: p.run(x, threads=0), ValueError, "threads"),
    (lambda p, x: p.run(x, threads=-2), ValueError, "threads"),
    (lambda p, x: p.run(x, threads=2.0), TypeError, "threads"),
    (lambda p, x: p.run(x[:, :2]), ValueError, "3 columns"),
    (lambda p, x: p.run(x[:, 0]), ValueError, "two-dimensional"),
    (lambda p, x: p.run(x.astype(str)), TypeError, "numbers"),
    (lambda p, x: p.run(x, out=np.empty((40, 3), dtype=np.float32)), TypeError, "float64"),
    (lambda p, x: p.run(x, out=np.empty((40, 3), dtype=">f8")), TypeError, "float64"),
    (lambda p, x: p.run(x, out=np.empty((41, 3))), ValueError, "shape"),
    (lambda p, x: p.run(x, out=np.empty((40, 3, 1))), ValueError, "shape"),
    (lambda p, x: p.run(x, out=np.empty(120)), ValueError, "shape"),
    (lambda p, x: p.run(x, out=np.zeros((40, 3)).tolist()), TypeError, "ndarray"),
    (lambda p, x: p.run(x, out=np.broadcast_to(np.zeros(3), (40, 3))), ValueError, "read-only"),
    # Memory shared with the values other than the very same array.
    (lambda p, x: p.run(x, out=x[::-1]), ValueError, "shares memory"),
    (lambda p, x: p.run(x[1:], out=x[:-1]), ValueError, "shape|shares memory"),
    (lambda p, x: p.next(x[0, :2]), ValueError, "3 values"),
    (lambda p, x: p.next(x[:2]), ValueError, "one-dimensional"),
    (lambda p, x: p[3], IndexError, "range"),
    (lambda p, x: p[-4], IndexError, "range"),
])
def test_bad_calls_raise_and_change_nothing(series, call, error, match):
    x = np.column_stack([series[n][:40] for n in ("DAX", "SMI", "CAC")])
    for make in (lambda: zivade.VakPanel(3), lambda: zivade.TovPanel(3)):
        p = make()
        p.run(x[:35])
        before, kept = p.dump(), x.copy()
        with pytest.raises(error, match=match):
            call(p, x)
        assert p.dump() == before
        assert np.array_equal(bits(x), bits(kept))


def test_one_dimensional_run_refuses_a_bad_out_and_missing(series):
    xs = series["DAX"][:50].copy()
    for o in (zivade.Vak(), zivade.Tov()):
        before = o.dump()
        for out, error in [(np.empty(49), ValueError), (np.empty(50, dtype=np.float32), TypeError),
                           (np.empty((50, 1)), ValueError), (xs[::-1], ValueError)]:
            with pytest.raises(error):
                o.run(xs, out=out)
        with pytest.raises(ValueError, match="missing"):
            o.run(xs, missing="NaN")
        assert o.dump() == before


def test_prepare_init_len_and_the_parameters(series):
    x = np.column_stack([series[n][:300] for n in ("DAX", "SMI", "CAC", "FTSE")])
    for make_panel, make, again in [
        (lambda: zivade.VakPanel(4, 10, 20), lambda: zivade.Vak(10, 20), (50.7, 30)),
        (lambda: zivade.TovPanel(4, 8), lambda: zivade.Tov(8), (3,)),
    ]:
        p = make_panel()
        assert len(p) == 4
        p.run(x[:100])
        p.prepare(*again)
        objects = [make() for _ in range(4)]
        for j, o in enumerate(objects):
            o.run(x[:100, j])
            o.prepare(*again)
        assert [p[j].dump() for j in range(4)] == [o.dump() for o in objects]
        assert p.length == int(again[-1]) == objects[0].length
        p.init()
        fresh = make()
        fresh.init()
        assert all(p[j].dump() == fresh.dump() for j in range(4))
        assert p.length is None and fresh.length is None
        for o in (p, fresh):
            with pytest.raises(AttributeError):
                o.length = 5
    v = zivade.VakPanel(2, -7, 9)
    assert (v.phase, v.length) == (-7, 9) == (zivade.Vak(-7, 9).phase, zivade.Vak(-7, 9).length)
    with pytest.raises(AttributeError):
        v.phase = 1
    for bad, error in [(0, ValueError), (-1, ValueError), (2**32, ValueError), (2.0, TypeError), ("3", TypeError)]:
        with pytest.raises(error, match="n must"):
            zivade.TovPanel(bad)


def test_repr_shows_the_kind_the_parameters_and_the_values_taken(series):
    xs = series["DAX"][:100].copy()
    xs[3] = math.nan
    v = zivade.Vak(0, 14)
    assert repr(v) == "Vak(phase=0, length=14, values=0)"
    v.run(xs[:30])
    # The NaN left the state as it was: it is no value taken.
    assert repr(v) == "Vak(phase=0, length=14, values=29)"
    v.run(xs[30:])
    assert repr(v) == "Vak(phase=0, length=14, values\u226561)"
    v.init()
    assert repr(v) == "Vak(not prepared, values=0)" and v.phase is None
    assert repr(zivade.Tov(5)) == "Tov(length=5)"
    p = zivade.VakPanel(3, 5, 20)
    assert repr(p) == "VakPanel(n=3, phase=5, length=20, values=0)"
    p.run(np.column_stack([xs[:40], xs[:40], series["SMI"][:40]]))
    assert repr(p) == "VakPanel(n=3, phase=5, length=20, values=39..40)"
    assert repr(zivade.TovPanel(2)) == "TovPanel(n=2, length=10)"
    # The same after a dump and a load: it is all in the record.
    assert repr(zivade.load(p.dump())) == repr(p)


def panel_dump_parts(data, part_size):
    n = struct.unpack_from("<I", data, 12)[0]
    return n, [data[16 + j * part_size:16 + (j + 1) * part_size] for j in range(n)]


def framed(kind, parts, count=None):
    body = b"zivade\x01\x00" + kind + struct.pack("<I", len(parts) if count is None else count) + b"".join(parts)
    return body + struct.pack("<I", zlib.crc32(body))


def test_dump_frames_the_objects_dumps_and_load_pickle_and_copy_continue(panel_values):
    x = panel_values
    for kind, make_panel, make in KINDS:
        p = make_panel(COLUMNS)
        p.run(x[:400])
        data = p.dump()
        part = len(make().dump())
        # The layout: the header naming the panel, the count, each column's own dump, the CRC.
        assert data[:12] == b"zivade\x01\x00" + kind.encode() + b"p"
        n, parts = panel_dump_parts(data, part)
        assert n == COLUMNS and len(data) == 16 + n * part + 4
        assert parts == [p[j].dump() for j in range(COLUMNS)]
        assert struct.unpack("<I", data[-4:])[0] == zlib.crc32(data[:-4])
        twins = [zivade.load(data), zivade.load(memoryview(bytearray(data))), pickle.loads(pickle.dumps(p)),
                 copy.copy(p), copy.deepcopy(p)]
        expected = bits(p.run(x[400:], threads=1))
        for twin in twins:
            assert type(twin) is type(p) and twin is not p
            assert np.array_equal(bits(twin.run(x[400:], threads=3)), expected), kind
            assert twin.dump() == p.dump()


def test_refused_panel_dumps_name_why(panel_values):
    x = panel_values[:, :3]
    for kind, make_panel, make in KINDS:
        p = make_panel(3)
        p.run(x[:200])
        data = p.dump()
        tag = kind.encode() + b"p"
        other = b"tovp" if kind == "vak" else b"vakp"
        _, parts = panel_dump_parts(data, len(make().dump()))
        bad_part = bytearray(parts[1])
        bad_part[12] = 7  # "prepared" is 0 or 1; its CRC made right again
        bad_part[-4:] = struct.pack("<I", zlib.crc32(bytes(bad_part[:-4])))
        unprepared = make()
        unprepared.init()
        cases = [
            (data[:10], "truncated"),
            (data[:14], "truncated"),
            (data[:-1], "truncated"),
            (data + b"\x00", "bytes after the end"),
            (data[:6] + b"\x02\x00" + data[8:], "format version"),
            (data[:100] + bytes([data[100] ^ 1]) + data[101:], "CRC"),
            (framed(tag, []), "out of range: count"),
            (framed(tag, parts, count=2), "bytes after the end"),
            (framed(tag, parts, count=4), "truncated"),
            (framed(tag, [parts[0], bytes(bad_part), parts[2]]), r"out of range: prepared \(column 1\)"),
            (framed(tag, [parts[0], parts[1], unprepared.dump()]), r"parameters differ between columns \(column 2\)"),
            # The other kind's records in this kind's frame, and this kind's under the other's name.
            (framed(tag, [parts[0][:8] + (b"tov\x00" if kind == "vak" else b"vak\x00") + parts[0][12:]] * 3),
             r"not a %s one \(column 0\)" % kind),
            (framed(other, parts), "truncated|bytes after"),
        ]
        for d, why in cases:
            with pytest.raises(ValueError, match=why):
                zivade.load(d)
        # A refusal leaves the panel it came from, and every other, as it was.
        assert p.dump() == data


def test_an_uninitialised_panel_and_a_second_init(series):
    x = np.column_stack([series[n][:80] for n in ("DAX", "SMI")])
    for cls, args in ((zivade.VakPanel, (2, 3, 9)), (zivade.TovPanel, (2, 4))):
        o = cls.__new__(cls)
        for call in (lambda: o.run(x), lambda: o.dump(), lambda: len(o), lambda: o[0], lambda: repr(o),
                     lambda: pickle.dumps(o)):
            with pytest.raises(TypeError, match="not initialised"):
                call()
        o.__init__(*args)
        o.run(x)
        # A second __init__ makes a new panel, of another size too.
        o.__init__(5, *args[1:])
        assert len(o) == 5 and o.dump() == cls(5, *args[1:]).dump()


def test_run_releases_the_gil_once_and_the_panel_is_busy_meanwhile():
    values = np.sin(np.arange(4_000_000).reshape(-1, 4) * 0.01) * 100 + 5000
    seen = None
    for _ in range(10):
        p = zivade.VakPanel(4)
        worker = threading.Thread(target=p.run, args=(values,), kwargs={"threads": 2})
        worker.start()
        while worker.is_alive() and seen is None:
            try:
                p.next([1.0, 2.0, 3.0, 4.0])
            except RuntimeError as e:
                seen = str(e)
        worker.join()
        if seen is not None:
            break
    assert seen is not None and "in use by a run" in seen


@pytest.mark.skipif(not fpstate.X86_64, reason="the state is read through x86-64 glibc's fenv_t")
@pytest.mark.parametrize("rounding, mxcsr_bits", [
    (fpstate.FE_UPWARD, 0),
    (None, fpstate.FTZ_DAZ),
    (fpstate.FE_TOWARDZERO, fpstate.FTZ_DAZ),
])
def test_same_bits_in_any_state_on_every_thread_and_the_state_handed_back(panel_values, rounding, mxcsr_bits):
    # Down in the subnormal range too, where flush-to-zero and denormals-are-zero act; float32 and
    # float16 are converted in the run's own threads.
    # Made here, in the default state.
    x = np.vstack([panel_values[:300], panel_values[:300] * 1e-310])
    inputs = (x, x.astype(np.float32), np.asfortranarray(x.astype(np.float16)))

    def every_call():
        out = []
        for kind, make_panel, _ in KINDS:
            for values in inputs:
                for threads in (1, 3):
                    p = make_panel(COLUMNS)
                    out.append(p.run(values, threads=threads))
                    out.append(p.next(values[-1]))
        return np.concatenate([np.ravel(a) for a in out])

    expected = every_call()
    got = fpstate.in_state(rounding, mxcsr_bits, every_call)
    assert np.array_equal(bits(got), bits(expected))
