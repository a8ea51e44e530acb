"""Streaming smoothers with the same bits as the zivade Lua module.

Vak(phase=0, length=14) is the adaptive smoother, Tov(length=10) the three-stage cascade. Each has
next(x), peek(x), run(values) (numpy in, numpy out), init(), prepare(...) and dump(); load(data)
turns a dump, from Python or from the Lua module, back into an object.
"""

from importlib.metadata import PackageNotFoundError, version

from ._core import Tov, Vak

try:
    from ._core import load
except ImportError:  # built without the state format
    pass

try:
    __version__ = version("zivade")
except PackageNotFoundError:
    __version__ = "unknown"

__all__ = ["Vak", "Tov", "load"]
