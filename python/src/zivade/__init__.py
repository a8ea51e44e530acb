"""Streaming smoothers with the same bits as the zivade Lua module.

Vak(phase=0, length=14) is the adaptive smoother, Tov(length=10) the three-stage cascade. Each has
next(x), peek(x), run(values) (numpy in, numpy out), init(), prepare(...) and dump(); load(data)
turns a dump, from Python or from the Lua module, back into an object. MATH is "libm" when pow and
log are the C library's (the default build), "portable" when they are zivade's own, which give the
same bits on every platform.

VakPanel(n, phase=0, length=14) and TovPanel(n, length=10) hold n of them, one per instrument:
run(values) takes a (time, n) array and runs the columns on every core, next(row) steps one tick.
"""

from importlib.metadata import PackageNotFoundError, version

try:
    from . import _core
except ImportError:
    from ._zipped import refuse_if_zipped

    refuse_if_zipped()
    raise
from . import _pandas
from ._core import MATH, Tov, TovPanel, Vak, VakPanel

__all__ = ["Vak", "Tov", "VakPanel", "TovPanel", "load", "MATH"]

try:
    __version__ = version("zivade")
except PackageNotFoundError:
    __version__ = "unknown"


def load(data):
    """The Vak, Tov or panel whose dump `data` is (any bytes-like object), from Python or Lua.

    Raises ValueError with the reason when data is no such dump (truncated, damaged, of an unknown
    format version, a field out of range), TypeError when it is not bytes-like.
    """
    return _core.load(data)


# pybind11 ignores a second call of a constructor it made: the first call makes the record, a
# later one resets it to a new object's.
_make = {Vak: Vak.__init__, Tov: Tov.__init__, VakPanel: VakPanel.__init__, TovPanel: TovPanel.__init__}


def _vak_init(self, phase=0, length=14):
    """Resets and prepares with phase and length, the first time and any time after."""
    if _core._initialised(self):
        _core._assign(self, Vak(phase, length))
    else:
        _make[Vak](self, phase, length)


def _tov_init(self, length=10):
    """Resets and prepares with length, the first time and any time after."""
    if _core._initialised(self):
        _core._assign(self, Tov(length))
    else:
        _make[Tov](self, length)


def _vak_panel_init(self, n, phase=0, length=14):
    """n instruments, each reset and prepared with phase and length, the first time and any time after."""
    if _core._initialised(self):
        _core._assign(self, VakPanel(n, phase, length))
    else:
        _make[VakPanel](self, n, phase, length)


def _tov_panel_init(self, n, length=10):
    """n instruments, each reset and prepared with length, the first time and any time after."""
    if _core._initialised(self):
        _core._assign(self, TovPanel(n, length))
    else:
        _make[TovPanel](self, n, length)


def _restore(cls, data):
    # An object of cls (a subclass's too) holding the dump; its attributes come after, as pickle's.
    loaded = load(data)
    obj = cls.__new__(cls)
    if isinstance(loaded, (VakPanel, TovPanel)):
        _make[type(loaded)](obj, 1)
    else:
        _make[type(loaded)](obj)
    _core._assign(obj, loaded)
    return obj


def _reduce(self):
    # pickle, copy.copy and copy.deepcopy: the checked format, never the raw record; a subclass
    # keeps its class and its attributes (__dict__, and __slots__ where __getstate__ has them).
    getstate = getattr(self, "__getstate__", None)
    state = getstate() if getstate is not None else getattr(self, "__dict__", None)
    return (_restore, (type(self), self.dump()), state or None)


for _cls, _init in ((Vak, _vak_init), (Tov, _tov_init), (VakPanel, _vak_panel_init), (TovPanel, _tov_panel_init)):
    _init.__name__ = "__init__"
    _init.__qualname__ = _cls.__name__ + ".__init__"
    _cls.__init__ = _init
    _cls.__reduce__ = _reduce
del _cls, _init

_pandas.install(_core)
