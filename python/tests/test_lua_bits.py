"""The same bits as the Lua module, on every bundled series and a range of parameters."""

import math
import os

import numpy as np
import pytest

import zivade
from conftest import bits, lua_number

# (phase, length) for vak and length for tov, including what to_int32 folds: fractions, NaN,
# numbers beyond 32 bits, lengths below 1.
VAK_PARAMETERS = [(0, 14), (-100, 20), (100, 20), (50, 2), (0, 1), (-37, 200), (14.7, 30.9), (150, 7),
                  (0, -5), (math.nan, 14), (1e10, 3e9)]
TOV_PARAMETERS = [10, 1, 0, 30, 200, 2.9, -7, 1e10]
# Then a second prepare halfway, keeping the history.
SWITCH = {"vak": (60, 40), "tov": 25}

LUA_RUN = r"""
local zivade = require "zivade"
local cases = ...
local out = {}
for _, c in ipairs(cases) do
  local o = zivade[c.kind]()
  o:init()
  o:prepare(unpack(c.first))
  local half = math.floor(#c.values / 2)
  for i = 1, #c.values do
    if c.second and i == half + 1 then o:prepare(unpack(c.second)) end
    out[#out + 1] = string.format("%.17g", o:next(c.values[i]))
  end
end
io.write(table.concat(out, "\n"), "\n")
"""


def lua_table(values):
    return "{" + ",".join(lua_number(x) for x in values) + "}"


def cases(series):
    with_bad_ticks = series["DAX"].copy()
    with_bad_ticks[[40, 41, 700, 701, 1200]] = [math.nan, 1e12, math.inf, -math.inf, -3e11]
    all_series = dict(series, dax_with_bad_ticks=with_bad_ticks)
    for name, values in all_series.items():
        for p in VAK_PARAMETERS:
            yield name, "vak", list(p), None, values
        for n in TOV_PARAMETERS:
            yield name, "tov", [n], None, values
        yield name, "vak", [0, 14], list(SWITCH["vak"]), values
        yield name, "tov", [10], [SWITCH["tov"]], values


def python_outputs(kind, first, second, values):
    o = zivade.Vak(*first) if kind == "vak" else zivade.Tov(*first)
    half = len(values) // 2
    head = o.run(values[:half])
    if second:
        o.prepare(*second)
    # The second half value by value: run and next continue each other.
    tail = [o.next(x) for x in values[half:]]
    return np.concatenate([head, tail])


def test_same_bits_as_the_lua_module(lua, series):
    all_cases = list(cases(series))
    chunk = "return {" + ",".join(
        "{kind=%r, first=%s, second=%s, values=%s}"
        % (kind, lua_table(first), lua_table(second) if second else "nil", lua_table(values))
        for _, kind, first, second, values in all_cases
    ) + "}"
    expected = np.array([float(s) for s in lua.run(LUA_RUN.replace("local cases = ...", "local cases = (function() " + chunk + " end)()")).split()])
    offset = 0
    for name, kind, first, second, values in all_cases:
        got = python_outputs(kind, first, second, values)
        want = expected[offset:offset + len(values)]
        offset += len(values)
        mismatch = np.flatnonzero(bits(got) != bits(want))
        assert mismatch.size == 0, "%s %s %s %s: first differs at %d" % (name, kind, first, second, mismatch[0])
    assert offset == expected.size


def test_math_mode_is_the_lua_module_s_and_the_configured_one(lua):
    assert zivade.MATH in ("libm", "portable")
    assert lua.run('io.write(require("zivade").math)') == zivade.MATH
    # CTest hands the build's ZIVADE_MATH to both the package build and this check.
    assert zivade.MATH == os.environ.get("ZIVADE_MATH", "libm")
