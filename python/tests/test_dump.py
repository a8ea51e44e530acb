"""dump and load: the checked format, in Python and across to the Lua module and back."""

import array
import copy
import math
import pickle

import numpy as np
import pytest

import zivade
from conftest import bits, lua_number

KINDS = [("vak", lambda: zivade.Vak(-20, 25)), ("tov", lambda: zivade.Tov(15))]
# Points in a record's life: fresh, in and at the end of vak's 30-value warm-up, just after it,
# once its volatility window is full, and after non-finite and huge values.
STOPS = [0, 10, 30, 31, 45, 200, 700]


@pytest.fixture(scope="module")
def feed(series):
    xs = series["DAX"][:1400].copy()
    xs[[500, 501, 650]] = [math.nan, math.inf, 1e12]
    return xs


def states(feed):
    for kind, make in KINDS:
        for stop in STOPS:
            o = make()
            o.run(feed[:stop])
            yield kind, make, stop, o


def test_load_continues_bit_for_bit_and_dumps_back_the_same_bytes(feed):
    for kind, make, stop, o in states(feed):
        data = o.dump()
        assert isinstance(data, bytes)
        for loaded in (zivade.load(data), zivade.load(bytearray(data)), zivade.load(memoryview(data))):
            assert type(loaded) is type(o)
            assert loaded.dump() == data
        twin = zivade.load(data)
        assert np.all(bits(twin.run(feed[stop:])) == bits(o.run(feed[stop:]))), (kind, stop)


def test_pickle_copy_and_deepcopy_go_through_dump(feed):
    for kind, make, stop, o in states(feed):
        data = o.dump()
        pickled = pickle.dumps(o)
        # The checked format, not the raw record.
        assert data in pickled
        twins = [pickle.loads(pickled), copy.copy(o), copy.deepcopy(o), copy.deepcopy([o, o])[0]]
        expected = o.run(feed[stop:stop + 300])
        for twin in twins:
            assert twin is not o and twin.dump() == data
            assert np.all(bits(twin.run(feed[stop:stop + 300])) == bits(expected)), (kind, stop)


def test_refused_data_raises_value_error_and_names_why(feed):
    for kind, make, stop, o in states(feed):
        if stop not in (0, 200):
            continue
        data = o.dump()
        damaged = [data[:n] for n in range(len(data))]
        damaged += [bytes(data[:i]) + bytes([data[i] ^ (1 << b)]) + data[i + 1:]
                    for i in range(0, len(data), 7) for b in range(8)]
        for d in damaged:
            with pytest.raises(ValueError) as refused:
                zivade.load(d)
            assert str(refused.value)
    for bad in (b"", b"\x00" * 64, b"zivade" * 10):
        with pytest.raises(ValueError):
            zivade.load(bad)
    for bad in ("not bytes", None, 12, [1, 2]):
        with pytest.raises(TypeError, match="bytes"):
            zivade.load(bad)


# --- Across to the Lua module ------------------------------------------------------------------

LUA_HEX = r"""
local function hex(s) return (s:gsub(".", function(c) return string.format("%02x", c:byte()) end)) end
local function unhex(h) return (h:gsub("%x%x", function(d) return string.char(tonumber(d, 16)) end)) end
local function make(kind)
  local o = zivade[kind]()
  o:init()
  if kind == "vak" then o:prepare(-20, 25) else o:prepare(15) end
  return o
end
"""


@pytest.fixture(scope="module")
def lua_dump(lua):
    assert lua.has("dump") and lua.has("load")
    return lua


def lua_values(values):
    return "{" + ",".join(lua_number(x) for x in values) + "}"


def test_python_and_lua_dump_the_same_bytes_and_load_each_other(lua_dump, feed):
    cases = list(states(feed))
    # Lua: the dump after the same values, then the rest after loading Python's dump.
    chunk = ['local zivade = require "zivade"', LUA_HEX, "local cases = {"]
    for kind, make, stop, o in cases:
        chunk.append("{kind=%r, head=%s, tail=%s, theirs=%r}," % (
            kind, lua_values(feed[:stop]), lua_values(feed[stop:stop + 200]), o.dump().hex()))
    chunk.append("}")
    chunk.append(r"""
for _, c in ipairs(cases) do
  local mine = make(c.kind)
  for _, x in ipairs(c.head) do mine:next(x) end
  print(hex(mine:dump()))
  local loaded = make(c.kind)
  assert(loaded:load(unhex(c.theirs)) == true)
  local out = {}
  for i, x in ipairs(c.tail) do out[i] = string.format("%.17g", loaded:next(x)) end
  print(table.concat(out, " "))
end""")
    lines = lua_dump.run("\n".join(chunk)).splitlines()
    assert len(lines) == 2 * len(cases)
    for (kind, make, stop, o), lua_hex, lua_tail in zip(cases, lines[0::2], lines[1::2]):
        assert bytes.fromhex(lua_hex) == o.dump(), (kind, stop)
        # Lua's dump continues here as Python's continues there.
        from_lua = zivade.load(bytes.fromhex(lua_hex))
        tail = feed[stop:stop + 200]
        ours = from_lua.run(tail)
        assert np.all(bits(ours) == bits([float(s) for s in lua_tail.split()])), (kind, stop)
        assert np.all(bits(ours) == bits(o.run(tail)))


def test_python_refuses_with_the_lua_message(lua_dump, feed):
    o = zivade.Vak()
    o.run(feed[:100])
    data = o.dump()
    damaged = [data[:20], data[:-1], data[:40] + bytes([data[40] ^ 1]) + data[41:], b"junk", b""]
    chunk = ['local zivade = require "zivade"', LUA_HEX, "local cases = {%s}" % ",".join(repr(d.hex()) for d in damaged),
             r"""for _, h in ipairs(cases) do local ok, why = make("vak"):load(unhex(h)); print(why) end"""]
    messages = lua_dump.run("\n".join(chunk)).splitlines()
    for d, message in zip(damaged, messages):
        with pytest.raises(ValueError) as refused:
            zivade.load(d)
        assert str(refused.value) == message


def test_load_takes_any_bytes_like_object_contiguous_or_not(feed):
    o = zivade.Tov(15)
    o.run(feed[:200])
    data = o.dump()
    spread = np.repeat(np.frombuffer(data, dtype=np.uint8), 2)
    for view in (memoryview(bytes(spread))[::2], spread[::2], np.frombuffer(data, dtype=np.uint8)[::-1][::-1],
                 array.array("B", data), memoryview(data).cast("B", shape=[len(data) // 4, 4])):
        assert zivade.load(view).dump() == data
    released = memoryview(data)
    released.release()
    with pytest.raises(TypeError, match="bytes"):
        zivade.load(released)


class TaggedVak(zivade.Vak):
    def __init__(self, tag, *args):
        super().__init__(*args)
        self.tag = tag


class TaggedTov(zivade.Tov):
    pass


class SlottedTov(zivade.Tov):
    __slots__ = ("tag",)


def test_subclasses_keep_their_class_and_attributes_through_copies_and_pickles(feed):
    made = [TaggedVak("a", -20, 25), TaggedTov(15)]
    if hasattr(object, "__getstate__"):
        made.append(SlottedTov(15))
    for o in made:
        o.run(feed[:300])
        o.tag = ["list", 1]
        expected = zivade.load(o.dump()).run(feed[300:600])
        copies = [(copy.copy(o), True), (copy.deepcopy(o), False)]
        copies += [(pickle.loads(pickle.dumps(o, protocol)), False) for protocol in range(pickle.HIGHEST_PROTOCOL + 1)]
        for twin, shared in copies:
            assert type(twin) is type(o) and twin.dump() == o.dump()
            assert twin.tag == o.tag and (twin.tag is o.tag) == shared
            assert np.all(bits(twin.run(feed[300:600])) == bits(expected))
