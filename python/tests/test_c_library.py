"""The C library (libzivade, through ctypes) beside the Python package and the Lua module: the
same dump bytes from the same values in all three faces, each face's dump loads in the C library
and goes on with the same bits, and the same refusal messages.

ZIVADE_C_LIBRARY names build/capi/libzivade.so; run.sh sets it."""

import ctypes
import math
import os

import numpy as np
import pytest

import zivade
from conftest import bits, lua_number

# Points in a record's life: fresh, in and at the end of vak's warm-up, after it, once its window
# is full, after non-finite and huge values.
STOPS = [0, 10, 30, 31, 45, 200, 700]
PARAMS = {"vak": (-20, 25), "tov": (15,)}
PY = {"vak": zivade.Vak, "tov": zivade.Tov}
DOUBLES = ctypes.POINTER(ctypes.c_double)


class CLibrary:
    def __init__(self, path):
        self.lib = ctypes.CDLL(path)
        for kind in ("vak", "tov"):
            f = self.fn(kind, "size")
            f.restype, f.argtypes = ctypes.c_size_t, []
            self.fn(kind, "init").argtypes = [ctypes.c_void_p]
            self.fn(kind, "prepare").argtypes = [ctypes.c_void_p] + [ctypes.c_int] * len(PARAMS[kind])
            f = self.fn(kind, "run")
            f.restype, f.argtypes = ctypes.c_double, [ctypes.c_void_p, DOUBLES, DOUBLES, ctypes.c_size_t]
            f = self.fn(kind, "dump")
            f.restype, f.argtypes = ctypes.c_size_t, [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_size_t]
            f = self.fn(kind, "load")
            f.restype, f.argtypes = ctypes.c_int, [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_size_t]
        self.lib.zivade_message.restype, self.lib.zivade_message.argtypes = ctypes.c_char_p, [ctypes.c_int]

    def fn(self, kind, name):
        return getattr(self.lib, "zivade_%s_%s" % (kind, name))

    def record(self, kind):
        """A prepared record in memory Python owns (c_double: a double's alignment)."""
        memory = (ctypes.c_double * (self.fn(kind, "size")() // 8 + 1))()
        self.fn(kind, "init")(memory)
        self.fn(kind, "prepare")(memory, *PARAMS[kind])
        return memory

    def run(self, kind, memory, values):
        values = np.ascontiguousarray(values, dtype=np.float64)
        out = np.empty_like(values)
        self.fn(kind, "run")(memory, values.ctypes.data_as(DOUBLES), out.ctypes.data_as(DOUBLES), len(values))
        return out

    def dump(self, kind, memory):
        buffer = ctypes.create_string_buffer(4096)
        length = self.fn(kind, "dump")(memory, buffer, len(buffer))
        return buffer.raw[:length]

    def load(self, kind, memory, data):
        return self.fn(kind, "load")(memory, data, len(data))


@pytest.fixture(scope="module")
def clib():
    path = os.environ.get("ZIVADE_C_LIBRARY")
    if not path:
        pytest.fail("ZIVADE_C_LIBRARY is not set: run python/tests/run.sh (libzivade.so is needed)")
    return CLibrary(path)


@pytest.fixture(scope="module")
def feed(series):
    xs = series["DAX"][:1400].copy()
    xs[[500, 501, 650]] = [math.nan, math.inf, 1e12]
    return xs


LUA = r"""
local zivade = require "zivade"
local function hex(s) return (s:gsub(".", function(c) return string.format("%02x", c:byte()) end)) end
local function unhex(h) return (h:gsub("%x%x", function(d) return string.char(tonumber(d, 16)) end)) end
local function make(kind)
  local o = zivade[kind]()
  o:init()
  if kind == "vak" then o:prepare(-20, 25) else o:prepare(15) end
  return o
end
"""


def lua_values(values):
    return "{" + ",".join(lua_number(x) for x in values) + "}"


def test_three_faces_dump_the_same_bytes_and_the_c_library_goes_on_from_each(clib, lua, feed):
    cases = [(kind, stop) for kind in ("vak", "tov") for stop in STOPS]
    chunk = [LUA, "for _, c in ipairs({"]
    chunk += ["{%r, %s}," % (kind, lua_values(feed[:stop])) for kind, stop in cases]
    chunk.append("}) do local o = make(c[1]); for _, x in ipairs(c[2]) do o:next(x) end; print(hex(o:dump())) end")
    lua_dumps = [bytes.fromhex(h) for h in lua.run("\n".join(chunk)).splitlines()]
    assert len(lua_dumps) == len(cases)
    for (kind, stop), from_lua in zip(cases, lua_dumps):
        c = clib.record(kind)
        clib.run(kind, c, feed[:stop])
        p = PY[kind](*PARAMS[kind])
        p.run(feed[:stop])
        ours = clib.dump(kind, c)
        assert ours == p.dump() == from_lua, (kind, stop)
        tail = feed[stop:stop + 200]
        want = bits(clib.run(kind, c, tail))
        assert np.all(want == bits(p.run(tail))), (kind, stop)
        other = "tov" if kind == "vak" else "vak"
        assert clib.load(other, clib.record(other), from_lua) == (7 if kind == "vak" else 8), (kind, stop)
        for theirs in (ours, from_lua):
            resumed = clib.record(kind)
            assert clib.load(kind, resumed, theirs) == 0, (kind, stop)
            assert np.all(bits(clib.run(kind, resumed, tail)) == want), (kind, stop)


def test_the_c_library_refuses_with_the_messages_of_python_and_lua(clib, lua, feed):
    o = zivade.Vak(-20, 25)
    o.run(feed[:100])
    data = o.dump()
    tov = zivade.Tov(15).dump()
    damaged = [data[:20], data[:-1], data + b"\0", data[:40] + bytes([data[40] ^ 1]) + data[41:], b"junk", b"", tov]
    chunk = [LUA, "for _, h in ipairs({%s}) do local ok, why = make('vak'):load(unhex(h)); print(why) end"
             % ",".join(repr(d.hex()) for d in damaged)]
    lua_messages = lua.run("\n".join(chunk)).splitlines()
    assert len(lua_messages) == len(damaged)
    for d, lua_message in zip(damaged, lua_messages):
        c = clib.record("vak")
        before = bytes(c)
        code = clib.load("vak", c, d)
        assert code > 0 and bytes(c) == before
        assert clib.lib.zivade_message(code).decode() == lua_message
        if d is not tov:  # Python's load takes a dump of either kind
            with pytest.raises(ValueError) as refused:
                zivade.load(d)
            assert str(refused.value) == lua_message
