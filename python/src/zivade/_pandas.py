"""pandas in, pandas out for the objects' and panels' run.

A Series gives a Series with its index and name, a DataFrame a DataFrame with its index and columns.
Nullable columns (Float64, Int64, boolean, ...) are read with pd.NA as a missing value (NaN into
the core). pandas is never imported here: a pandas object is known by its type's module, and what
is needed of pandas is reached through the object given.
"""

import numpy as np

_TWO_53 = 2**53


def is_pandas(x):
    return type(x).__module__.startswith("pandas")


def _is_frame(x):
    return hasattr(x, "columns") and getattr(x, "ndim", None) == 2


def _is_series(x):
    return getattr(x, "ndim", None) == 1 and hasattr(x, "index") and hasattr(x, "array")


def _exact_float64_of_ints(a):
    # Ints up to 2^53 convert exactly in any rounding mode; beyond, Python's int-to-float conversion
    # rounds to nearest in integer arithmetic, as the core does in its own state.
    out = a.astype(np.float64)
    big = (a > _TWO_53) | (a < -_TWO_53)
    if big.any():
        out[big] = [float(int(v)) for v in a[big]]
    return out


def _exact_float64_of_float32(a):
    # A float32 subnormal read under denormals-are-zero would become 0: those few are rebuilt from
    # their bits (significand times 2^-149, both exact as doubles).
    out = a.astype(np.float64)
    raw = a.view(np.uint32)
    sub = ((raw & 0x7F800000) == 0) & ((raw & 0x007FFFFF) != 0)
    if sub.any():
        magnitude = np.ldexp((raw[sub] & 0x007FFFFF).astype(np.float64), -149)
        out[sub] = np.where((raw[sub] >> 31) == 1, -magnitude, magnitude)
    return out


def _to_float64(a):
    """A 1-D numpy array of numbers as float64 with the core's bits: exact, or rounded to nearest."""
    kind = a.dtype.kind
    if kind in "iu":
        return _exact_float64_of_ints(a)
    if kind == "b":
        return a.astype(np.float64)
    if a.dtype == np.float32:
        return _exact_float64_of_float32(np.ascontiguousarray(a, dtype=np.float32))
    if a.dtype == np.float16 or a.dtype == np.float64:
        # float16 converts in numpy's integer code, float64 is itself.
        return a.astype(np.float64)
    if kind != "f":
        raise TypeError("values must be numbers, not a column of dtype %s" % a.dtype)
    # A uniform frame of long doubles goes to the core whole; beside other dtypes it is refused.
    raise TypeError("a DataFrame of mixed dtypes takes floats of at most 64 bits, not a column of %s" % a.dtype)


def _column(s):
    """One Series (or Index, or pandas array) as (numpy array, whether it is float64 made here):
    the native dtype when nothing is missing, so that the core converts it as it converts numpy's
    own arrays."""
    dtype = s.dtype
    numpy_dtype = getattr(dtype, "numpy_dtype", None)
    if numpy_dtype is None or isinstance(dtype, np.dtype):
        return s.to_numpy(), False
    # A nullable (masked) column: its values with NA filled, and where NA was.
    if numpy_dtype.kind not in "biuf":
        raise TypeError("values must be numbers, not a column of dtype %s" % dtype)
    missing = np.asarray(s.isna(), dtype=bool)
    fill = np.nan if numpy_dtype.kind == "f" else numpy_dtype.type(0)
    data = s.to_numpy(dtype=numpy_dtype, na_value=fill)
    if not missing.any():
        return data, False
    if numpy_dtype.kind == "f":
        return data, False  # NaN already stands where NA was
    out = _to_float64(data)
    out[missing] = np.nan
    return out, True


def series_values(s):
    """The values of a Series for the core."""
    return _column(s)[0]


def frame_values(df):
    """The values of a DataFrame (rows the time, columns the instruments) for the core: one array of
    the columns' own dtype when they share one numpy dtype, else float64 built column by column."""
    if all(isinstance(d, np.dtype) for d in df.dtypes) and len(set(df.dtypes)) <= 1:
        return df.to_numpy()  # often a view, which the panel reads in place
    columns = [_column(df.iloc[:, j]) for j in range(df.shape[1])]
    if len({a.dtype for a, _ in columns}) <= 1 and not any(converted for _, converted in columns):
        return np.stack([a for a, _ in columns], axis=1) if columns else np.empty(df.shape)
    out = np.empty(df.shape, dtype=np.float64)
    for j, (a, converted) in enumerate(columns):
        out[:, j] = a if converted else _to_float64(a)
    return out


def _frame_like(df, values):
    return type(df)(values, index=df.index, columns=df.columns)


def object_run(run, self, values, args, kwargs):
    """An object's run of a Series (a Series out) or of a one-column DataFrame (one-column out)."""
    if _is_series(values):
        out = run(self, series_values(values), *args, **kwargs)
        return type(values)(out, index=values.index, name=values.name)
    if _is_frame(values):
        if values.shape[1] != 1:
            raise ValueError(
                "an object smooths one series: a DataFrame of %d columns needs a panel (VakPanel, TovPanel)"
                % values.shape[1]
            )
        out = run(self, series_values(values.iloc[:, 0]), *args, **kwargs)
        return _frame_like(values, out[:, None])
    # An Index or a pandas array: numpy out, as for any other sequence.
    return run(self, series_values(values), *args, **kwargs)


def panel_run(run, self, values, args, kwargs):
    """A panel's run of a DataFrame (time x instruments): a DataFrame out."""
    if _is_frame(values):
        return _frame_like(values, run(self, frame_values(values), *args, **kwargs))
    if _is_series(values):
        raise TypeError("a panel's run takes a DataFrame (time x instruments); a Series is one instrument's")
    return run(self, values, *args, **kwargs)


def wrap(cls, wrapper):
    """Puts a Python run on cls that hands pandas objects to wrapper and the rest to the extension's."""
    core_run = cls.run

    def run(self, values, *args, **kwargs):
        if is_pandas(values):
            return wrapper(core_run, self, values, args, kwargs)
        return core_run(self, values, *args, **kwargs)

    run.__name__ = "run"
    run.__qualname__ = cls.__name__ + ".run"
    run.__doc__ = core_run.__doc__
    cls.run = run


def install(core):
    """Puts the pandas-aware run on the extension's objects and panels."""
    for name in ("Vak", "Tov"):
        wrap(getattr(core, name), object_run)
    for name in ("VakPanel", "TovPanel"):
        wrap(getattr(core, name), panel_run)
