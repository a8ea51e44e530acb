"""Shared fixtures: the bundled series, and a lua5.1 with the Lua module to compare against.

ZIVADE_DATA_DIR names the repository's data/ and ZIVADE_LUA_CPATH the Lua module's package.cpath
(build/?.so); run.sh sets both.
"""

import csv
import os
import subprocess

import numpy as np
import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
DATA_DIR = os.environ.get("ZIVADE_DATA_DIR", os.path.join(HERE, "..", "..", "data"))


def read_columns(path):
    with open(path, newline="") as f:
        rows = list(csv.reader(f))
    header, body = rows[0], rows[1:]
    return {name: np.array([float(r[i]) for r in body]) for i, name in enumerate(header) if name != "t"}


@pytest.fixture(scope="session")
def series():
    """Every bundled series by name: DAX, SMI, CAC, FTSE and sunspots."""
    out = {}
    for name in ("eustockmarkets.csv", "sunspots.csv"):
        out.update(read_columns(os.path.join(DATA_DIR, name)))
    return out


def bits(values):
    """The bit patterns of doubles, for exact comparison (signed zeros and NaNs included)."""
    return np.asarray(values, dtype=np.float64).view(np.uint64)


def taken_as(x):
    """The double a smoother takes x as: a vak gives its 31st value back itself."""
    import zivade

    probe = zivade.Vak()
    probe.run(np.zeros(30))
    return probe.peek(x)


def lua_number(x):
    """A double as a Lua 5.1 expression of the same bits."""
    if np.isnan(x):
        return "(0/0)"
    if np.isinf(x):
        return "(1/0)" if x > 0 else "(-1/0)"
    return repr(float(x))


class Lua:
    """lua5.1 with the Lua module on its cpath: runs a chunk, returns its standard output."""

    def __init__(self, cpath):
        self.env = dict(os.environ, LUA_CPATH=cpath)

    def run(self, chunk):
        done = subprocess.run(["lua5.1", "-"], input=chunk, env=self.env, capture_output=True, text=True)
        if done.returncode != 0:
            raise AssertionError("lua5.1 failed: " + done.stderr)
        return done.stdout

    def has(self, method):
        out = self.run('local z = require "zivade"; print(type(z.vak()["%s"]))' % method)
        return out.strip() == "function"


@pytest.fixture(scope="session")
def lua():
    cpath = os.environ.get("ZIVADE_LUA_CPATH")
    if not cpath:
        pytest.fail("ZIVADE_LUA_CPATH is not set: run python/tests/run.sh (the Lua module is needed)")
    return Lua(cpath)
