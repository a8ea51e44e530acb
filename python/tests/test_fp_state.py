"""Every computing call runs in the standard floating-point state, whatever the process set, and
hands the process's state back."""

import os
import subprocess
import sys

import numpy as np
import pytest

import fpstate
import zivade
from conftest import bits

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
