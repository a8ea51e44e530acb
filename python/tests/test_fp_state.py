"""Every computing call runs in the standard floating-point state, whatever the process set, and
hands the process's state back."""

import collections
import os
import subprocess
import sys
from fractions import Fraction

import numpy as np
import pytest

import fpstate
import zivade
from conftest import bits, taken_as

pytestmark = pytest.mark.skipif(not fpstate.X86_64, reason="the state is read through x86-64 glibc's fenv_t")


@pytest.fixture(scope="module")
def inputs(series):
    xs = series["DAX"][:600]
    # Values down in the subnormal range too, where flush-to-zero and denormals-are-zero act;
    # made here, in the default state.
    return xs, xs * 1e-310


def every_call(inputs):
    """One of each call that computes, for both kinds."""
    xs, tiny = inputs
    out = []
    for make in (lambda: zivade.Vak(33, 27), lambda: zivade.Tov(17)):
        o = make()
        out.append(o.run(xs[:300]))
        out.append([o.peek(x) for x in xs[300:320]])
        out.append([o.next(x) for x in xs[300:]])
        o.prepare(*([-60, 9] if isinstance(o, zivade.Vak) else [4]))
        out.append(o.run(tiny))
        out.append(make().run(tiny))
    return np.concatenate([np.asarray(a, dtype=np.float64) for a in out])


@pytest.mark.parametrize(
    "rounding, mxcsr_bits",
    [
        (fpstate.FE_UPWARD, 0),
        (fpstate.FE_TOWARDZERO, 0),
        (None, fpstate.FTZ_DAZ),
        (fpstate.FE_UPWARD, fpstate.FTZ_DAZ),
    ],
)
def test_same_bits_in_any_state_and_the_state_handed_back(inputs, rounding, mxcsr_bits):
    default_round, default_mxcsr = fpstate.get_round(), fpstate.get_mxcsr()
    expected = every_call(inputs)
    try:
        if rounding is not None:
            fpstate.set_round(rounding)
        if mxcsr_bits:
            fpstate.set_mxcsr(fpstate.get_mxcsr() | mxcsr_bits)
        state = (fpstate.get_round(), fpstate.get_mxcsr() & ~0x3F)
        got = every_call(inputs)
        after = (fpstate.get_round(), fpstate.get_mxcsr() & ~0x3F)
        # The state took: numpy's own arithmetic sees it.
        if mxcsr_bits:
            assert np.array([1e-310]) * 1.0 == 0.0
    finally:
        fpstate.set_mxcsr(default_mxcsr)
        fpstate.set_round(default_round)
    assert np.all(bits(got) == bits(expected))
    assert after == state


def test_import_leaves_the_process_state_alone():
    # Start-up code linked by fast-math flags would set flush-to-zero when the library loads.
    check = (
        "import fpstate; before = fpstate.get_mxcsr(); import zivade; zivade.Tov().next(1.0); "
        "assert fpstate.get_mxcsr() & ~0x3F == before & ~0x3F, (hex(before), hex(fpstate.get_mxcsr()))"
    )
    env = dict(os.environ, PYTHONPATH=os.path.dirname(os.path.abspath(__file__)))
    subprocess.run([sys.executable, "-c", check], env=env, check=True)


# --- Conversions of the inputs -------------------------------------------------------------------

STATES = [
    pytest.param(fpstate.FE_UPWARD, 0, id="upward"),
    pytest.param(fpstate.FE_TOWARDZERO, 0, id="toward-zero"),
    pytest.param(None, fpstate.FTZ_DAZ, id="ftz-daz"),
]




# Odd integers above 2**53 (each halfway between two doubles, or not), above 2**63 where a uint64
# has 11 bits too many, and beyond 64 bits; float32 and float16 subnormals; long doubles with more
# bits than a double holds. Each with the doubles it stands for, made here in the default state
# by CPython's float() and numpy's casts.
BIG = [2**53 + 1 + 2 * i for i in range(40)]
HUGE = [2**63 + 1024 * i + i % 3 for i in range(40)]
WIDE = [2**70 + 2**16 * i + 2**16 // 2 for i in range(40)]


def input_kinds():
    f32 = (np.arange(1, 41) * 3e-41).astype(np.float32)
    f16 = (np.arange(1, 41) * 2.0**-24).astype(np.float16)
    ld = np.array(BIG, dtype=np.longdouble) + np.longdouble(2) ** -1 * (np.arange(40) % 2)
    ld_small = np.longdouble(1) / 3 * np.longdouble(2) ** -np.arange(1050, 1090)
    return [
        ("int", BIG, np.array([float(i) for i in BIG])),
        ("int beyond 64 bits", WIDE, np.array([float(i) for i in WIDE])),
        ("int64", np.array(BIG, dtype=np.int64), np.array(BIG, dtype=np.int64).astype(np.float64)),
        ("uint64", np.array(HUGE, dtype=np.uint64), np.array(HUGE, dtype=np.uint64).astype(np.float64)),
        ("float32", f32, f32.astype(np.float64)),
        ("float16", f16, f16.astype(np.float64)),
        ("longdouble", ld, ld.astype(np.float64)),
        ("longdouble subnormal", ld_small, ld_small.astype(np.float64)),
    ]


@pytest.fixture(scope="module")
def kinds():
    return {name: (values, expected) for name, values, expected in input_kinds()}


@pytest.mark.parametrize("rounding, mxcsr_bits", STATES)
@pytest.mark.parametrize("kind", [k[0] for k in input_kinds()])
def test_inputs_are_converted_alike_in_any_state(kinds, kind, rounding, mxcsr_bits):
    values, expected = kinds[kind]
    want = zivade.Tov(10).run(expected)
    items = list(values)

    def work():
        t = zivade.Tov(10)
        return [zivade.Tov(10).run(values), zivade.Tov(10).run(items), zivade.Tov(10).run(tuple(items)),
                [t.next(x) for x in items], [taken_as(x) for x in items]]

    run_values, run_list, run_tuple, stepped, taken = fpstate.in_state(rounding, mxcsr_bits, work)
    for got in (run_values, run_list, run_tuple, stepped):
        assert np.all(bits(got) == bits(want))
    assert np.all(bits(taken) == bits(expected))


@pytest.mark.parametrize("rounding, mxcsr_bits", STATES)
def test_parameters_are_read_alike_in_any_state(series, rounding, mxcsr_bits):
    xs = series["DAX"][:100]
    # Just below 15 in a long double: 15.0 as the nearest double, 14.999999999999998 toward zero.
    fifteen = np.longdouble(15) - np.longdouble(2) ** -60
    cases = [
        (lambda: zivade.Tov(fifteen), lambda: zivade.Tov(15)),
        (lambda: zivade.Vak(np.longdouble(-40) + np.longdouble(2) ** -59, fifteen), lambda: zivade.Vak(-40, 15)),
        (lambda: zivade.Tov(np.uint64(2**64 - 1)), lambda: zivade.Tov(-(2**31))),
    ]
    got = fpstate.in_state(rounding, mxcsr_bits, lambda: [make().run(xs) for make, _ in cases])
    for g, (_, same) in zip(got, cases):
        assert np.all(bits(g) == bits(same().run(xs)))


@pytest.mark.parametrize("rounding, mxcsr_bits", STATES)
def test_run_of_a_sequence_is_the_same_next_calls_in_any_state(rounding, mxcsr_bits):
    # Python ints, numpy scalars of several dtypes, floats and objects that convert themselves.
    items = [BIG[0], np.int64(BIG[1]), 1.5, np.uint64(HUGE[3]), np.float32(3e-41), Fraction(1, 3),
             np.float16(2.0**-24), WIDE[5], np.longdouble(BIG[7]) + np.longdouble(0.5), True, np.bool_(True)]

    def work():
        t = zivade.Tov(10)
        batched = [zivade.Tov(10).run(seq) for seq in (items, tuple(items), collections.deque(items))]
        return batched, [t.next(x) for x in items]

    batched, stepped = fpstate.in_state(rounding, mxcsr_bits, work)
    for b in batched:
        assert np.all(bits(b) == bits(stepped))
    # A range is read as its ints.
    span = range(2**62 + 1, 2**62 + 2**12, 2**9 + 1)
    assert np.all(bits(fpstate.in_state(rounding, mxcsr_bits, lambda: zivade.Tov(10).run(span)))
                  == bits(zivade.Tov(10).run([float(i) for i in span])))


def long_doubles():
    """x87 extended values by their bits: near every rounding boundary of a double (ties to even
    either way, carries into the exponent, the subnormal range and its edges, overflow)."""
    rng = np.random.default_rng(7)
    significands = [0x8000000000000000, 0xFFFFFFFFFFFFFFFF, 0x8000000000000400, 0x8000000000000C00,
                    0x8000000000000401, 0xFFFFFFFFFFFFFC00, 0xC000000000000000, 0x0000000000000001]
    significands += [int(s) | 0x8000000000000000 for s in rng.integers(0, 2**63, 24, dtype=np.uint64)]
    exponents = [16383 + e for e in (0, 1, -1, 52, 1023, 1024, -1022, -1023, -1030, -1074, -1075, -1076, -1100)]
    records = bytearray()
    for sign in (0, 0x8000):
        for e in exponents:
            for s in significands:
                records += s.to_bytes(8, "little") + (sign | e).to_bytes(2, "little") + bytes(6)
    return np.frombuffer(bytes(records), dtype=np.longdouble)


@pytest.mark.skipif(np.dtype(np.longdouble).itemsize != 16 or np.finfo(np.longdouble).nmant != 63,
                    reason="numpy's longdouble is no x87 extended here")
@pytest.mark.parametrize("rounding", [None, fpstate.FE_TOWARDZERO])
def test_long_doubles_round_as_numpy_rounds_them_by_default(rounding):
    values = long_doubles()
    with np.errstate(over="ignore", invalid="ignore"):
        expected = values.astype(np.float64)
    got = fpstate.in_state(rounding, 0, lambda: [taken_as(x) for x in values])
    finite = np.isfinite(expected)
    assert finite.sum() > len(values) // 2
    assert np.all(bits(np.array(got)[finite]) == bits(expected[finite]))
    # Beyond the doubles: infinity, which a smoother skips (the probe's output stays 0).
    assert np.all(np.array(got)[~finite] == 0.0)
