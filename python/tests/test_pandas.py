"""pandas in, pandas out: index, name and columns kept, nullable columns with pd.NA read as missing
values, and a series smoothed in chunks with one object (or its dump) carried between them."""

import pickle
import subprocess
import sys

import numpy as np
import pandas as pd
import pytest

import fpstate
import zivade
from conftest import bits

KINDS = [pytest.param(lambda: zivade.Vak(0, 14), id="vak"), pytest.param(lambda: zivade.Tov(10), id="tov")]


@pytest.mark.parametrize("make", KINDS)
@pytest.mark.parametrize(
    "index, name",
    [
        (None, None),
        ("dates", "DAX"),
        ("labels", 7),
        ("descending", ("DAX", "close")),
    ],
)
def test_a_series_gives_a_series_with_its_index_and_name(series, make, index, name):
    xs = series["DAX"][:200]
    idx = {
        None: None,
        "dates": pd.date_range("1991-07-01", periods=len(xs), freq="B"),
        "labels": ["r%d" % i for i in range(len(xs))],
        "descending": np.arange(len(xs))[::-1] * 3,
    }[index]
    s = pd.Series(xs, index=idx, name=name)
    got = make().run(s)
    assert type(got) is pd.Series
    assert got.index.equals(s.index) and got.index.dtype == s.index.dtype
    assert got.name == name
    assert got.dtype == np.float64
    assert np.all(bits(got.to_numpy()) == bits(make().run(xs)))


@pytest.mark.parametrize("make", KINDS)
def test_a_one_column_frame_gives_a_frame_and_wider_ones_are_refused(series, make):
    xs = series["SMI"][:120]
    df = pd.DataFrame({"SMI": xs}, index=pd.date_range("1991-07-01", periods=len(xs), freq="B"))
    got = make().run(df)
    assert type(got) is pd.DataFrame
    assert got.index.equals(df.index) and list(got.columns) == ["SMI"]
    assert np.all(bits(got["SMI"].to_numpy()) == bits(make().run(xs)))

    o = make()
    o.run(xs[:40])
    before = o.dump()
    with pytest.raises(ValueError, match="2 columns needs a panel"):
        o.run(pd.DataFrame({"a": xs, "b": xs}))
    assert o.dump() == before


# Values around 5000 with big ints (odd, above 2**53: rounding to nearest matters), a float32
# subnormal and ints of every width; each nullable column against the numpy array of the same
# values, which the core converts itself.
BIG = [2**53 + 1 + 2 * i for i in range(60)]
NULLABLE = [
    ("Float64", np.float64, 5000.0 + np.arange(60) * 0.37),
    ("Float32", np.float32, np.r_[[3e-41], 5000.0 + np.arange(59) * 0.25]),
    ("Int64", np.int64, BIG),
    ("UInt64", np.uint64, [2**63 + 1025 * i for i in range(60)]),
    ("Int8", np.int8, np.arange(60) % 100 - 50),
    ("Int32", np.int32, np.arange(60) * 70001),
    ("boolean", np.bool_, np.arange(60) % 3 == 0),
]


@pytest.mark.parametrize("dtype, numpy_dtype, values", NULLABLE, ids=[n[0] for n in NULLABLE])
@pytest.mark.parametrize("make", KINDS)
def test_nullable_columns_without_na_give_the_bits_of_their_numpy_values(make, dtype, numpy_dtype, values):
    plain = np.array(values, dtype=numpy_dtype)
    got = make().run(pd.Series(plain, dtype=dtype))
    assert np.all(bits(got.to_numpy()) == bits(make().run(plain)))


STATES = [
    pytest.param(None, 0, id="default"),
    pytest.param(fpstate.FE_UPWARD, 0, id="upward"),
    pytest.param(None, fpstate.FTZ_DAZ, id="ftz-daz"),
]




@pytest.mark.skipif(not fpstate.X86_64, reason="the state is set through x86-64 glibc's fenv_t")
@pytest.mark.parametrize("rounding, mxcsr_bits", STATES)
@pytest.mark.parametrize("dtype, numpy_dtype, values", NULLABLE, ids=[n[0] for n in NULLABLE])
def test_na_holds_the_state_and_the_output_in_any_floating_point_state(dtype, numpy_dtype, values, rounding,
                                                                        mxcsr_bits):
    # With NA the column is brought to float64 in Python: the values that are there must still
    # be the ones the core takes from a numpy array without the NAs, and each NA gives back the
    # output before it (a missing value holds).
    plain = np.array(values, dtype=numpy_dtype)
    na = np.zeros(len(plain), dtype=bool)
    na[[31, 32, 45, 59]] = True
    s = pd.Series(plain, dtype=dtype)
    s[na] = pd.NA
    want = zivade.Tov(10).run(plain[~na])
    got = fpstate.in_state(rounding, mxcsr_bits, lambda: zivade.Tov(10).run(s)).to_numpy()
    assert np.all(bits(got[~na]) == bits(want))
    held = np.flatnonzero(na)
    assert np.all(bits(got[held]) == bits(got[held - 1]))


@pytest.mark.parametrize("make", KINDS)
def test_missing_nan_gives_nan_at_na_and_the_held_run_elsewhere(series, make):
    s = pd.Series(series["SMI"][:120], dtype="Float64")
    gaps = [3, 30, 31, 77]
    s[gaps] = pd.NA
    held, nan = make().run(s), make().run(s, missing="nan")
    assert nan.isna().to_numpy().nonzero()[0].tolist() == gaps
    keep = s.notna().to_numpy()
    assert np.all(bits(nan.to_numpy()[keep]) == bits(held.to_numpy()[keep]))


def test_na_in_a_vak_series_holds_as_nan_does(series):
    xs = series["CAC"][:300].copy()
    gaps = [0, 29, 30, 31, 100, 101, 299]
    s = pd.Series(xs, dtype="Float64")
    s[gaps] = pd.NA
    xs[gaps] = np.nan
    got = zivade.Vak(0, 14).run(s).to_numpy()
    assert np.all(bits(got) == bits(zivade.Vak(0, 14).run(xs)))
    keep = np.ones(len(xs), dtype=bool)
    keep[gaps] = False
    assert np.all(bits(got[keep]) == bits(zivade.Vak(0, 14).run(xs[keep])))


@pytest.mark.parametrize(
    "values, error",
    [
        (pd.Series(pd.date_range("2020-01-01", periods=3)), TypeError),
        (pd.Series(["1", "2"]), TypeError),
        (pd.Series([1.0, pd.NA], dtype=object), TypeError),
        (pd.Series(["a", None], dtype="string"), TypeError),
    ],
    ids=["dates", "strings", "object with NA", "string dtype"],
)
def test_columns_that_are_no_numbers_are_refused_and_change_nothing(series, values, error):
    t = zivade.Tov(10)
    t.run(series["FTSE"][:20])
    before = t.dump()
    with pytest.raises(error):
        t.run(values)
    assert t.dump() == before


PANELS = [pytest.param(lambda n: zivade.VakPanel(n, 0, 14), lambda: zivade.Vak(0, 14), id="vak"),
          pytest.param(lambda n: zivade.TovPanel(n, 10), lambda: zivade.Tov(10), id="tov")]


def universe_frame(series, dtypes):
    """The four indices (and copies) as columns of the given dtypes, a few NA in nullable ones,
    under a date index; with the float64 each column stands for (NaN where NA)."""
    names = ["DAX", "SMI", "CAC", "FTSE"]
    index = pd.date_range("1991-07-01", periods=300, freq="B")
    columns, plain = {}, []
    for j, dtype in enumerate(dtypes):
        xs = series[names[j % 4]][:300]
        if dtype in ("int64", "Int64"):
            xs = np.round(xs * 1e12).astype(np.int64) + (2**53 + 1)  # odd ints above 2**53
        elif dtype == "float32":
            xs = (xs * 1e-44).astype(np.float32)  # subnormals
        elif dtype == "bool":
            xs = xs > np.median(xs)
        col = pd.Series(xs, index=index, dtype=dtype)
        want = np.array([float(v) for v in xs])
        if dtype in ("Float64", "Int64"):
            col[[40, 41, 250]] = pd.NA
            want[[40, 41, 250]] = np.nan
        columns["c%d" % j] = col
        plain.append(want)
    return pd.DataFrame(columns, index=index), np.stack(plain, axis=1)


@pytest.mark.skipif(not fpstate.X86_64, reason="the state is set through x86-64 glibc's fenv_t")
@pytest.mark.parametrize("rounding, mxcsr_bits", STATES)
@pytest.mark.parametrize(
    "dtypes",
    [
        ["float64"] * 5,
        ["int64"] * 3,
        ["float32", "float32"],
        ["Float64", "float64", "Int64", "float32", "bool", "int64"],
    ],
    ids=["float64", "int64", "float32", "mixed with NA"],
)
@pytest.mark.parametrize("make_panel, make", PANELS)
def test_a_panel_takes_a_frame_and_gives_a_frame(series, make_panel, make, dtypes, rounding, mxcsr_bits):
    df, plain = universe_frame(series, dtypes)
    got = fpstate.in_state(rounding, mxcsr_bits, lambda: make_panel(df.shape[1]).run(df))
    assert type(got) is pd.DataFrame and got.index.equals(df.index) and got.columns.equals(df.columns)
    for j in range(df.shape[1]):
        assert np.all(bits(got.iloc[:, j].to_numpy()) == bits(make().run(plain[:, j])))


def test_a_panel_refuses_a_series_and_frames_of_no_numbers_and_changes_nothing(series):
    p = zivade.TovPanel(2, 10)
    p.run(np.ones((5, 2)))
    before = p.dump()
    refused = (pd.Series(series["DAX"][:10]), pd.DataFrame({"a": ["x"], "b": ["y"]}),
               pd.DataFrame({"a": [1.0], "b": pd.to_datetime(["2020-01-01"])}))
    for values in refused:
        with pytest.raises(TypeError):
            p.run(values)
    assert p.dump() == before


def test_other_pandas_arrays_give_numpy_arrays():
    xs = [5000.0, 5001.5, None, 5003.25]
    want = zivade.Tov(10).run(np.array([5000.0, 5001.5, np.nan, 5003.25]))
    for values in (pd.array(xs, dtype="Float64"), pd.Index(xs, dtype="float64")):
        got = zivade.Tov(10).run(values)
        assert type(got) is np.ndarray and np.all(bits(got) == bits(want))


@pytest.mark.parametrize("make", KINDS)
@pytest.mark.parametrize("carry", ["object", "dump", "pickle"])
def test_chunks_with_the_state_carried_give_the_bits_of_one_run(series, make, carry):
    s = pd.Series(series["DAX"], index=pd.date_range("1991-07-01", periods=len(series["DAX"]), freq="B"))
    whole = make().run(s)
    o, parts = make(), []
    for chunk in np.array_split(np.arange(len(s)), 7):
        parts.append(o.run(s.iloc[chunk]))
        if carry == "dump":
            o = zivade.load(o.dump())
        elif carry == "pickle":
            o = pickle.loads(pickle.dumps(o))
    joined = pd.concat(parts)
    assert joined.index.equals(s.index)
    assert np.all(bits(joined.to_numpy()) == bits(whole.to_numpy()))
    # A fresh object per chunk starts over: the mistake the carried state avoids.
    restarted = pd.concat([make().run(s.iloc[c]) for c in np.array_split(np.arange(len(s)), 7)])
    assert np.any(bits(restarted.to_numpy()) != bits(whole.to_numpy()))


def test_import_leaves_pandas_and_dask_unimported():
    check = ("import sys, zivade, numpy; zivade.Tov().run(numpy.ones(3)); "
             "assert not {'pandas', 'dask'} & set(sys.modules), sorted(m for m in sys.modules if m.startswith(('pandas', 'dask')))")
    subprocess.run([sys.executable, "-c", check], check=True)
