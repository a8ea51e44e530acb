"""The classes' behaviour, against hand-worked values and the documented invariants."""

import copy
import math
import pickle
import threading

import numpy as np
import pandas as pd
import pytest

import zivade
from conftest import bits, taken_as


def outputs(make, xs):
    o = make()
    return [o.next(x) for x in xs]


def test_tov_first_step_worked_by_hand():
    # length 10: rate 3/12 = 0.25; from zero averages, 8 gives 2, 0.5, 2.75, then 0.6875,
    # 0.171875, 0.9453125, then 0.236328125, 0.05908203125, 0.324951171875: all exact.
    assert zivade.Tov(10).next(8) == 0.324951171875
    # length 1: rate 1, so every stage passes its input through unchanged.
    t = zivade.Tov(1)
    assert [t.next(x) for x in (3.25, -7.0, 1e300)] == [3.25, -7.0, 1e300]


def test_vak_gathers_thirty_values_then_returns_the_31st(series):
    dax = series["DAX"]
    y = zivade.Vak(0, 14).run(dax[:40])
    assert np.all(bits(y[:30]) == bits(np.zeros(30)))
    assert y[30] == dax[30]
    assert y[31] != dax[31]


@pytest.mark.parametrize(
    "make, same",
    [
        # Constructor defaults.
        (lambda: zivade.Vak(), lambda: zivade.Vak(0, 14)),
        (lambda: zivade.Tov(), lambda: zivade.Tov(10)),
        (lambda: zivade.Vak(length=20, phase=-30), lambda: zivade.Vak(-30, 20)),
        # Truncation toward zero, numpy scalars and bools as numbers.
        (lambda: zivade.Vak(14.7, 20.9), lambda: zivade.Vak(14, 20)),
        (lambda: zivade.Vak(-2.9, 20), lambda: zivade.Vak(-2, 20)),
        (lambda: zivade.Vak(np.int64(50), np.float32(7.5)), lambda: zivade.Vak(50, 7)),
        (lambda: zivade.Tov(2.9), lambda: zivade.Tov(2)),
        (lambda: zivade.Tov(True), lambda: zivade.Tov(1)),
        # NaN and numbers outside 32 bits read as -2147483648: a phase below -100 acts as -100,
        # a length of 1 or less (or -2147483648) as 1, and tov's length below 1 as 1.
        (lambda: zivade.Vak(math.nan, 14), lambda: zivade.Vak(-100, 14)),
        (lambda: zivade.Vak(2**40, 14), lambda: zivade.Vak(-100, 14)),
        (lambda: zivade.Vak(3e9, 14), lambda: zivade.Vak(-100, 14)),
        (lambda: zivade.Vak(250, 14), lambda: zivade.Vak(100, 14)),
        (lambda: zivade.Vak(0, 3e9), lambda: zivade.Vak(0, 1)),
        (lambda: zivade.Vak(0, -5), lambda: zivade.Vak(0, 1)),
        (lambda: zivade.Tov(10**30), lambda: zivade.Tov(1)),
        (lambda: zivade.Tov(-7), lambda: zivade.Tov(1)),
        (lambda: zivade.Tov(math.inf), lambda: zivade.Tov(0)),
    ],
)
def test_parameters_read_as_the_lua_module_reads_them(series, make, same):
    xs = series["DAX"][:200]
    assert np.all(bits(outputs(make, xs)) == bits(outputs(same, xs)))


def test_prepare_keeps_history_and_init_resets_everything(series):
    xs = series["FTSE"][:300]
    a, b = zivade.Vak(0, 14), zivade.Vak(0, 14)
    a.run(xs[:100])
    b.run(xs[:100])
    a.prepare(50, 30)
    b.prepare(50.5, 30.2)
    assert np.all(bits(a.run(xs[100:])) == bits(b.run(xs[100:])))
    t = zivade.Tov(10)
    t.run(xs)
    t.init()
    # Reset and unprepared: a rate of 0 gives 0 for every value.
    assert np.all(t.run(xs) == 0.0)


def test_run_is_next_value_by_value_and_peek_changes_nothing(series):
    xs = series["SMI"].copy()
    xs[[50, 51, 400]] = [math.nan, math.inf, 1e12]
    for make in (lambda: zivade.Vak(-20, 25), lambda: zivade.Tov(15)):
        stepped, batched, peeking = make(), make(), make()
        expected, peeked = [], []
        for x in xs[:900]:
            p = peeking.peek(x)
            assert bits(p) == bits(peeking.peek(x))
            assert bits(p) == bits(peeking.next(x))
            peeked.append(p)
            expected.append(stepped.next(x))
        assert np.all(bits(peeked) == bits(expected))
        half = batched.run(xs[:450])
        rest = [batched.next(x) for x in xs[450:900]]
        assert np.all(bits(np.concatenate([half, rest])) == bits(expected))
        # The objects are in the same state: the rest of the series gives the same bits.
        assert np.all(bits(stepped.run(xs[900:])) == bits(batched.run(xs[900:])))


def test_non_finite_values_leave_the_state_as_it_was(series):
    xs = series["CAC"][:100]
    for make in (zivade.Vak, zivade.Tov):
        a, b = make(), make()
        last = a.run(xs[:60])[-1]
        b.run(xs[:60])
        for x in (math.nan, math.inf, -math.inf):
            assert bits(a.next(x)) == bits(last)
        assert np.all(bits(a.run(xs[60:])) == bits(b.run(xs[60:])))


def test_run_takes_whatever_asarray_makes_numbers_of(series):
    xs = series["DAX"][:500]
    expected = zivade.Vak().run(xs)
    ints = np.round(xs).astype(np.int64)
    for values, want in [
        (xs.tolist(), expected),
        (pd.Series(xs), expected),
        (np.repeat(xs, 2)[::2], expected),
        (xs.astype(np.float32), zivade.Vak().run(xs.astype(np.float32).astype(np.float64))),
        (ints, zivade.Vak().run(ints.astype(np.float64))),
        (ints.tolist(), zivade.Vak().run(ints.astype(np.float64))),
    ]:
        y = zivade.Vak().run(values)
        assert y.dtype == np.float64 and y.shape == (500,)
        assert np.all(bits(y) == bits(want))
    empty = zivade.Tov().run([])
    assert empty.dtype == np.float64 and empty.shape == (0,)
    # A new array: the input is left alone.
    assert np.all(bits(xs) == bits(series["DAX"][:500]))


@pytest.mark.parametrize(
    "dtype, value",
    [(np.int8, -128), (np.int16, -30000), (np.int32, -2**31), (np.int64, -2**63 + 1), (np.uint8, 255),
     (np.uint16, 65535), (np.uint32, 2**32 - 1), (np.uint64, 2**64 - 1), (np.bool_, True),
     (np.float16, 65504.0), (np.float16, -2.0**-24), (np.float32, 1e-45), (np.float32, -3.4e38),
     (np.float64, 5e-324), (np.longdouble, 2.0**-1074), (np.longdouble, -1.7e308)],
)
def test_numpy_scalars_and_arrays_of_every_number_dtype_read_as_numpy_casts_them(dtype, value):
    x = dtype(value)
    expected = np.array([x]).astype(np.float64)
    assert bits(taken_as(x)) == bits(expected[0])
    assert bits(taken_as(np.array([x]))) == bits(expected[0])
    # Any byte order, any stride.
    swapped = np.repeat(np.array([x, x], dtype=np.dtype(dtype).newbyteorder()), 2)[::2]
    assert np.all(bits(zivade.Tov(1).run(swapped)) == bits(zivade.Tov(1).run(np.repeat(expected, 2))))


@pytest.mark.parametrize(
    "call, error",
    [
        (lambda o: o.next("12.5"), TypeError),
        (lambda o: o.next(None), TypeError),
        (lambda o: o.next(1j), TypeError),
        (lambda o: o.peek("1"), TypeError),
        (lambda o: o.run(["1", "2"]), TypeError),
        (lambda o: o.run([1.0, None]), TypeError),
        (lambda o: o.run([1.0, 2j]), TypeError),
        (lambda o: o.run(np.zeros((2, 3))), ValueError),
        (lambda o: o.run(5.0), ValueError),
        (lambda o: o.next(10**400), OverflowError),
    ],
)
def test_bad_values_raise_and_change_nothing(series, call, error):
    xs = series["DAX"][:80]
    for make in (zivade.Vak, zivade.Tov):
        a, b = make(), make()
        a.run(xs[:40])
        b.run(xs[:40])
        with pytest.raises(error):
            call(a)
        assert np.all(bits(a.run(xs[40:])) == bits(b.run(xs[40:])))


@pytest.mark.parametrize(
    "call",
    [
        lambda: zivade.Vak("14"),
        lambda: zivade.Vak(0, None),
        lambda: zivade.Tov("10"),
        lambda: zivade.Vak().prepare(0, "14"),
        lambda: zivade.Tov().prepare([10]),
    ],
)
def test_parameters_that_are_no_numbers_raise_type_error(call):
    with pytest.raises(TypeError, match="must be a number"):
        call()


def test_run_releases_the_gil():
    # While run computes without the GIL this thread gets in, and finds the object taken. A
    # loaded machine may keep this thread off the CPU for a whole run: a few tries.
    values = np.sin(np.arange(1_000_000) * 0.01) * 100 + 5000
    seen = None
    for _ in range(10):
        v = zivade.Vak()
        worker = threading.Thread(target=v.run, args=(values,))
        worker.start()
        while worker.is_alive() and seen is None:
            try:
                v.peek(1.0)
            except RuntimeError as e:
                seen = str(e)
        worker.join()
        if seen is not None:
            break
    assert seen is not None and "in use by a run" in seen


class EarlyCall(zivade.Tov):
    """A subclass that uses the object before its base's __init__ made it."""

    def __init__(self):
        self.seen = self.dump()
        super().__init__()


@pytest.mark.parametrize(
    "call",
    [
        lambda o: o.dump(),
        lambda o: o.next(1.0),
        lambda o: o.peek(1.0),
        lambda o: o.run([1.0, 2.0]),
        lambda o: o.init(),
        lambda o: o.prepare(*([0, 14] if isinstance(o, zivade.Vak) else [10])),
        lambda o: pickle.dumps(o),
        lambda o: copy.deepcopy(o),
    ],
)
def test_an_object_that_init_never_made_raises_type_error(call):
    for cls in (zivade.Vak, zivade.Tov):
        o = cls.__new__(cls)
        with pytest.raises(TypeError, match="not initialised"):
            call(o)
        # __init__ then makes it as any new object.
        o.__init__()
        assert o.dump() == cls().dump()
    with pytest.raises(TypeError, match="not initialised"):
        EarlyCall()


def test_methods_refuse_an_object_of_the_other_kind():
    with pytest.raises(TypeError, match="zivade.Vak expected"):
        zivade.Vak.next(zivade.Tov(), 1.0)
    with pytest.raises(TypeError, match="zivade.Tov expected"):
        zivade.Tov.dump(zivade.Vak())


def test_a_second_init_resets_and_prepares_as_a_new_object(series):
    xs = series["FTSE"][:400]
    for make, init, again, kwargs, fresh in [
        (lambda: zivade.Vak(0, 14), zivade.Vak.__init__, (50, 30), {}, lambda: zivade.Vak(50, 30)),
        (lambda: zivade.Vak(0, 14), zivade.Vak.__init__, (), {"length": 9}, lambda: zivade.Vak(0, 9)),
        (lambda: zivade.Tov(10), zivade.Tov.__init__, (3,), {}, lambda: zivade.Tov(3)),
        # A subclass's object, used then made again through its base.
        (lambda: EarlyCall.__new__(EarlyCall), zivade.Tov.__init__, (), {}, lambda: zivade.Tov()),
    ]:
        o = make()
        if not isinstance(o, EarlyCall):
            o.run(xs[:100])
        init(o, *again, **kwargs)
        assert o.dump() == fresh().dump()
        assert np.all(bits(o.run(xs)) == bits(fresh().run(xs)))
    # Parameters that are no numbers raise, and the object is as it was.
    o = zivade.Vak(10, 20)
    o.run(xs[:50])
    before = o.dump()
    with pytest.raises(TypeError, match="must be a number"):
        zivade.Vak.__init__(o, "x", 20)
    assert o.dump() == before
