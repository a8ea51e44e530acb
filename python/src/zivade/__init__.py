"""Streaming smoothers with the same bits as the zivade Lua module.

Vak(phase=0, length=14) is the adaptive smoother, Tov(length=10) the three-stage cascade. Each has
next(x), peek(x), run(values) (numpy in, numpy out), init(), prepare(...) and dump(); load(data)
turns a dump, from Python or from the Lua module, back into an object. MATH is "libm" when pow and
log are the C library's (the default build), "portable" when they are zivade's own, which give the
same bits on every platform.
"""

from importlib.metadata import PackageNotFoundError, version

from . import _core
from ._core import MATH, Tov, Vak

__all__ = ["Vak", "Tov", "load", "MATH"]

try:
    __version__ = version("zivade")
except PackageNotFoundError:
    __version__ = "unknown"


def load(data):
    """The Vak or Tov whose dump `data` is (bytes, bytearray or memoryview), from Python or Lua.

    Raises ValueError with the reason when data is no such dump (truncated, damaged, of an unknown
    format version, a field out of range), TypeError when it is not bytes-like.
    """
    return _core.load(data)


def _reduce(self):
    # pickle, copy.copy and copy.deepcopy: the checked format, never the raw record.
    return (load, (self.dump(),))


Vak.__reduce__ = _reduce
Tov.__reduce__ = _reduce
