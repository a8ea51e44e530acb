"""The process's floating-point state through the C library (x86-64 glibc): the rounding mode
(fesetround) and MXCSR, whose flush-to-zero and denormals-are-zero bits fesetenv loads."""

import ctypes
import platform
import struct

libm = ctypes.CDLL("libm.so.6")
X86_64 = platform.machine() in ("x86_64", "AMD64")
FE_UPWARD = 0x800
FE_TOWARDZERO = 0xC00
FTZ_DAZ = 0x8040
# Where glibc's x86-64 fenv_t keeps MXCSR: after the 28-byte x87 environment.
MXCSR_OFFSET = 28


def get_round():
    return libm.fegetround()


def set_round(mode):
    assert libm.fesetround(mode) == 0


def get_mxcsr():
    env = ctypes.create_string_buffer(64)
    assert libm.fegetenv(env) == 0
    return struct.unpack_from("<I", env.raw, MXCSR_OFFSET)[0]


def set_mxcsr(value):
    env = ctypes.create_string_buffer(64)
    assert libm.fegetenv(env) == 0
    raw = bytearray(env.raw)
    struct.pack_into("<I", raw, MXCSR_OFFSET, value)
    assert libm.fesetenv(ctypes.create_string_buffer(bytes(raw), 64)) == 0


def in_state(rounding, mxcsr_bits, work):
    """work() run with the rounding mode (None: left as it is) and the MXCSR bits set, the default
    state put back after; the state is checked to be handed back unchanged by the work."""
    default_round, default_mxcsr = get_round(), get_mxcsr()
    try:
        if rounding is not None:
            set_round(rounding)
        if mxcsr_bits:
            set_mxcsr(get_mxcsr() | mxcsr_bits)
        state = (get_round(), get_mxcsr() & ~0x3F)
        got = work()
        after = (get_round(), get_mxcsr() & ~0x3F)
    finally:
        set_mxcsr(default_mxcsr)
        set_round(default_round)
    assert after == state
    return got
