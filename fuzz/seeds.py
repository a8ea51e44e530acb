#!/usr/bin/env python3
"""Writes the hand-written seed corpora of the fuzz targets (fuzz/corpus/<target>/seed-*).

Each seed is an action sequence spelled with the helpers below, which encode the byte format that
fuzz/lua_face/ (actions.h, values.cpp) and fuzz/core_fuzzer.cpp decode. Run it after changing
either format:
    python3 fuzz/seeds.py
Findings are kept beside the seeds as regression-* files (raw bytes, not generated here).
"""
import math
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))

# ---------------------------------------------------------------------------------------------
# Lua face (fuzz/lua_face/)

POOL = [0.0, -0.0, 1.0, -1.0, 0.5, 2.9, -2.9, 14.7, 2.0, 5.0, 6.0, 14.0, 50.0, 88.0, 200.0,
        100.0, -100.0, 150.0, -150.0, 10.0, 1e6, 1e15, 1e20, 1e300, -1e300,
        "max", "-max", "min", "denorm", "-denorm", 1e-300, "nan", "-nan", "inf", "-inf",
        2147483647.0, 2147483648.0, -2147483648.0, -2147483649.0, 4294967296.0,
        2147483647.5, -2147483648.5, 9007199254740993.0, 1e-10, 3.0, 31.0, 127.0, 1e308,
        -1e308, 12345.678, 1e-5]
STRINGS = ["", "abc", " 0x10 ", "1e999", "  12  ", "-inf", "nan", "0x", "12abc", "14.7", "-2.9",
           "1e308", "2147483648", "rawdata"]
ACTIONS = ["new", "call", "feed", "rawdata_remove", "rawdata_set", "rawdata_swap", "free",
           "setmetatable", "registry", "drop", "copy", "put", "gc", "twin", "snapshot", "graft",
           "table_metatable", "reopen", "fail", "foreign_table"]
# Opcodes from 200 up, so that the older inputs keep their meaning.
NEW_ACTIONS = ["setfenv", "private", "collect", "finalizer", "gc_pace", "anchor", "host_alloc", "reuse",
               "run", "state"]
VAK, TOV = 0, 1
INIT, PREPARE, SAVE, RESTORE, NEXT = range(5)


def p(v):
    """Index of a pool entry."""
    for i, x in enumerate(POOL):
        if x == v and type(x) == type(v) and (not isinstance(v, float) or math.copysign(1, x) == math.copysign(1, v)):
            return i
    raise KeyError(v)


def op(name, *operands):
    code = ACTIONS.index(name) if name in ACTIONS else 200 + NEW_ACTIONS.index(name)
    return bytes([code] + list(operands))


# Values (push_value): each returns its bytes.
def slot(i): return bytes([0, i])
def rawdata(i): return bytes([2, i])
def num(v): return bytes([3, p(v)])
def raw(v): return bytes([4]) + struct.pack("<d", v)
def numstr(v): return bytes([5, p(v)])
def string(s): return bytes([6, STRINGS.index(s)])
def nil(): return bytes([7])
def boolean(b): return bytes([8, 1 if b else 0])
def stdout(): return bytes([9, 0])
def proxy(): return bytes([9, 1])
def table(): return bytes([10])
def function(kind, method): return bytes([11, kind * 5 + method])
def free_function(): return bytes([11, 10])
def lookalike(slot_, metatable_kind=None):
    b = slot_ if metatable_kind is None else 0x80 | (metatable_kind << 6) | slot_
    return bytes([12, b])
def small(i): return bytes([13, i & 0xFF])
def module(): return bytes([14])
def pooled(i): return bytes([200, i])
def private(i): return bytes([201, i])       # 0 env, 1-2 kind tables, 3-4 metatables, 5-6 weak, 7 anchor, 8-9 seals
def record_block(slot_): return bytes([202, slot_])
def ctor(k): return bytes([203, k])          # 2: the registry anchor
def private_copy(i): return bytes([204, i])  # a table with a private table's entries
def forged(kind, slot_, owner=True):  # a userdata of a record block's size, copied from the slot's
    return bytes([205, kind | slot_ << 1 | (0x40 if owner else 0)])


# debug.setfenv targets and environments (act_setfenv, act_anchor).
T_CTOR, T_METHOD, T_FREE, T_RAWDATA, T_RECORD, T_POOL, T_ANCHOR, T_CURRENT_CTOR = range(8)
E_EMPTY, E_KT_VAK, E_KT_TOV, E_ENV, E_GLOBALS, E_FILE, E_SLOT, E_COPY, E_POOL, E_METATABLE = range(10)
GETFENV_ONLY = 0x80


def env_bytes(env, extra=0):
    return bytes([env]) + (bytes([extra]) if env % 10 in (E_SLOT, E_COPY, E_POOL) else b"")


def setfenv(what, which, env, extra=0): return op("setfenv", what, which) + env_bytes(env, extra)
def getfenv(what, which): return op("setfenv", what, which, GETFENV_ONLY)
def edit(which, kind_edit, a=0, b=0, value=b""): return op("private", which, kind_edit, a, b) + value
def collect(which, b=0): return op("collect", which, b)


FIN_RENEW, FIN_SETLOCAL, FIN_FREE, FIN_EDIT, FIN_RAISE, FIN_ANYWHERE, FIN_ROTATE, FIN_OUTER = (1 << k for k in range(8))
FIN_PROXY = 1 << 4  # in the slot byte: also swaps proxies into the slots


def finalizer(mode, slot_=0, target=0, count=1, vals=(nil(),)):
    return op("finalizer", mode, slot_, target, count - 1, len(vals) - 1) + b"".join(vals)


def gc_pace(pause_index, multiplier_index): return op("gc_pace", pause_index + 6 * multiplier_index)
def anchor(choice, env=0, reopen_choice=None, extra=None):
    then = 0 if reopen_choice is None else 1 | (reopen_choice << 1)
    tail = bytes([extra]) if extra is not None else b""
    return op("anchor", choice, env, then) + tail


def run_method(self_, run, kind=None, out=0, hole=None, first=None, last=None, fraction=False, out_value=b""):
    how = out << 1 | (1 if hole is not None else 0) | (8 if first is not None else 0) | (16 if last is not None else 0)
    how |= 32 if fraction else 0
    b = op("run") + self_ + bytes([0 if kind is None else (1 if kind == VAK else 2)]) + run + bytes([how])
    if hole is not None:
        b += bytes([hole[0]]) + hole[1]
    if out == 3:
        b += out_value
    for bound in (first, last):
        if bound is not None:
            b += bytes([bound + 4])
    return b


def values(count, mode, scale=100.0, param=0, per_value=b""):
    """A run for next: modes 0 wavy, 1 wavy*scale, 2 bad tick, 3 constant, 4 per-value pool,
    5 random walk, 6 growing magnitudes."""
    return bytes([count - 1, mode, p(scale), param]) + per_value


# dump, load and peek (the action "state"): a method byte after the kind.
DUMP, LOAD, PEEK = range(3)


def dump(kind, *args, own_field=False):
    return op("state", kind, DUMP, len(args) | (4 if own_field else 0)) + b"".join(args)


def peek(kind, *args, own_field=False):
    return op("state", kind, PEEK, len(args) | (4 if own_field else 0)) + b"".join(args)


def peek_twin(kind, a, b, run, strings=False, no_save=False):
    """a:save(b), then a:peek(x), b:next(x), a:next(x) for each value."""
    return op("state", kind, PEEK, 8 | (16 if strings else 0) | (32 if no_save else 0), a, b) + run


# A load's argument: the kept dumps are numbered in the order they were taken (the 16 latest kept).
def kept(d): return bytes([0, d])
def cut(d, at): return bytes([2, d]) + struct.pack("<H", at)
def changed(d, at, mask=1): return bytes([3, d]) + struct.pack("<H", at) + bytes([mask - 1])
def forged_change(d, at, mask=1): return bytes([4, d]) + struct.pack("<H", at) + bytes([mask - 1])  # CRC made anew
def appended(d, byte=0): return bytes([5, d, byte])
def any_value(v): return bytes([6]) + v


def load(kind, self_, arg, nargs=2, extra=b"", twin=None, own_field=False):
    """self_:load(arg); twin=(slot, run): that slot's object loads it too, then both take the run."""
    how = (1 if nargs == 1 else 2 if nargs == 3 else 0) | (4 if own_field else 0) | (8 if twin else 0)
    b = op("state", kind, LOAD, how) + self_ + arg + (extra if nargs == 3 else b"")
    return b + (bytes([twin[0]]) + twin[1] if twin else b"")


def new(kind, s, how=0): return op("new", kind, s, how)
def call(kind, method, *args, own_field=False):
    return op("call", kind, method, len(args) | (4 if own_field else 0)) + b"".join(args)
def feed(self_, run, kind=None):
    return op("feed") + self_ + bytes([0 if kind is None else (1 if kind == VAK else 2)]) + run
def init(kind, s): return call(kind, INIT, slot(s))
def prepare_vak(s, phase, length): return call(VAK, PREPARE, slot(s), num(phase), num(length))
def prepare_tov(s, length): return call(TOV, PREPARE, slot(s), num(length))
def free(*args, twice=False, via_metatable=False):
    return op("free", len(args) | (4 if twice else 0) | (8 if via_metatable else 0)) + b"".join(args)
def setmt(target, choice, source=b""): return op("setmetatable") + target + bytes([choice]) + source
def registry(kind, choice): return op("registry", kind, choice)
def gc(mode=0): return op("gc", mode)


def lua_face_seeds():
    s = {}
    s["tov-basic"] = new(TOV, 0) + init(TOV, 0) + prepare_tov(0, 14.0) + feed(slot(0), values(100, 0))
    s["vak-basic"] = (new(VAK, 0) + init(VAK, 0) + prepare_vak(0, 0.0, 14.0)
                      + feed(slot(0), values(200, 0)) + feed(slot(0), values(100, 1, 1e6)))
    s["cross-kind"] = (new(VAK, 0) + new(TOV, 1) + prepare_vak(0, 50.0, 14.0) + prepare_tov(1, 5.0)
                       + call(TOV, NEXT, slot(0), num(1.0)) + call(VAK, NEXT, slot(1), num(1.0))
                       + call(VAK, SAVE, slot(0), slot(1)) + call(TOV, SAVE, slot(1), slot(0))
                       + call(TOV, RESTORE, slot(0), slot(1)) + call(VAK, RESTORE, slot(1), slot(0))
                       + call(VAK, INIT, slot(1)) + call(TOV, PREPARE, slot(0), num(10.0))
                       + op("graft", 0, TOV) + call(TOV, NEXT, slot(0), num(3.0), own_field=True)
                       + feed(slot(0), values(40, 0)) + feed(slot(1), values(40, 0)))
    s["arguments"] = (new(VAK, 0) + new(TOV, 1)
                      + call(VAK, PREPARE, slot(0), numstr(14.7), string(" 0x10 "))
                      + call(VAK, PREPARE, slot(0), num(2147483648.0), num("nan"))
                      + call(TOV, PREPARE, slot(1), num(-2147483649.0))
                      + call(TOV, PREPARE, slot(1)) + call(VAK, PREPARE, slot(0), num(200.0))
                      + call(VAK, NEXT, slot(0), string("abc")) + call(VAK, NEXT, slot(0), boolean(True))
                      + call(TOV, NEXT, slot(1), string("1e999")) + call(TOV, NEXT, slot(1), string("nan"))
                      + call(TOV, NEXT, slot(1), table()) + call(TOV, NEXT, slot(1), nil())
                      + call(TOV, NEXT, slot(1)) + call(VAK, NEXT, num(5.0))
                      + call(VAK, NEXT) + call(TOV, SAVE, slot(1)) + call(TOV, SAVE, slot(1), num(3.0))
                      + call(VAK, SAVE, slot(0), stdout()) + call(VAK, RESTORE, slot(0), proxy())
                      + call(TOV, INIT, module()) + call(VAK, NEXT, rawdata(0), num(1.0))
                      + call(VAK, SAVE, slot(0), slot(0)) + call(VAK, RESTORE, slot(0), slot(0))
                      + feed(slot(0), values(64, 4, per_value=bytes(range(0, 64)))))
    s["rawdata"] = (new(VAK, 0) + new(VAK, 1) + new(TOV, 2) + prepare_vak(0, 0.0, 14.0)
                    + feed(slot(0), values(40, 0)) + op("rawdata_swap", 0, 1)
                    + feed(slot(0), values(5, 0)) + feed(slot(1), values(5, 0))
                    + op("rawdata_swap", 0, 1) + feed(slot(0), values(5, 0))
                    + op("rawdata_set", 2) + rawdata(0) + feed(slot(2), values(5, 0), TOV)
                    + op("rawdata_remove", 1) + gc() + feed(slot(1), values(3, 0))
                    + op("rawdata_set", 0) + stdout() + gc() + call(VAK, NEXT, slot(0), num(1.0))
                    + op("rawdata_set", 0) + lookalike(2, TOV) + gc()
                    + op("foreign_table", 3, 3) + rawdata(2) + feed(slot(3), values(5, 0), VAK)
                    + op("drop", 2) + gc() + feed(slot(3), values(5, 0), TOV)
                    + op("rawdata_set", 2) + lookalike(3) + gc(2))
    s["free"] = (new(TOV, 0) + new(VAK, 1) + prepare_tov(0, 3.0)
                 + free(rawdata(0), twice=True) + free(rawdata(1), via_metatable=True)
                 + free(stdout()) + free(proxy()) + free(num(3.0)) + free() + free(slot(0))
                 + free(lookalike(1, VAK)) + free(string("rawdata"))
                 + feed(slot(0), values(3, 0)) + feed(slot(1), values(3, 0))
                 + call(TOV, SAVE, slot(0), slot(0)) + op("drop", 0) + gc() + free(rawdata(1))
                 + gc(2))
    s["metatables"] = (new(VAK, 0) + new(TOV, 1) + prepare_vak(0, 0.0, 14.0) + prepare_tov(1, 10.0)
                       + setmt(rawdata(0), 1) + setmt(rawdata(1), 0) + feed(slot(0), values(50, 0))
                       + feed(slot(1), values(50, 0)) + registry(0, 0) + new(VAK, 2) + new(TOV, 3)
                       + free(rawdata(2), via_metatable=True) + free(rawdata(3), via_metatable=True)
                       + registry(1, 1) + new(TOV, 4) + registry(0, 2) + new(VAK, 5)
                       + registry(1, 6) + new(TOV, 6) + setmt(stdout(), 0) + free(stdout(), via_metatable=True)
                       + setmt(rawdata(0), 4) + op("drop", 0) + op("drop", 1) + gc(2)
                       + feed(slot(5), values(40, 0)) + registry(0, 7))
    s["stripped-gc"] = (new(VAK, 0) + setmt(rawdata(0), 2) + new(TOV, 1) + registry(TOV, 3)
                        + op("drop", 1) + gc() + new(TOV, 2) + op("drop", 0) + gc())
    s["snapshot"] = (new(VAK, 0) + new(VAK, 1) + prepare_vak(0, 100.0, 50.0) + feed(slot(0), values(150, 0))
                     + op("snapshot", 0, 1, 0) + values(60, 2, 1e20, 7)
                     + op("twin", 0, 1, 0) + values(100, 5, 1e15, 3)
                     + new(TOV, 2) + new(TOV, 3) + prepare_tov(2, 2147483647.0)
                     + op("twin", 2, 3, 0) + values(100, 6, 1.0, 5)
                     + op("snapshot", 2, 3, 0) + values(50, 4, per_value=bytes([31, 33, 34, 23, 25, 28] * 9)[:50]))
    s["extremes"] = (new(VAK, 0) + new(TOV, 1) + prepare_vak(0, -150.0, 200.0) + prepare_tov(1, 1.0)
                     + feed(slot(0), values(200, 1, "max")) + feed(slot(1), values(200, 1, "max"))
                     + call(VAK, INIT, slot(0)) + prepare_vak(0, 0.0, 2.0)
                     + feed(slot(0), values(256, 6, 1.0, 9)) + feed(slot(0), values(256, 5, 1e300, 1))
                     + feed(slot(0), values(100, 3, "denorm")) + feed(slot(1), values(100, 3, "-denorm")))
    s["reopen"] = (new(TOV, 0) + op("reopen", 0) + new(TOV, 1, 1) + op("reopen", 1) + op("reopen", 2)
                   + op("reopen", 3) + new(VAK, 2, 1) + op("reopen", 4) + new(VAK, 3, 1)
                   + call(TOV, SAVE, slot(0), slot(1)) + feed(slot(1), values(10, 0)))
    s["weak"] = (new(VAK, 0) + new(TOV, 1) + op("table_metatable", 0, 1) + op("table_metatable", 1, 4, 0)
                 + gc() + feed(slot(0), values(5, 0)) + feed(slot(1), values(5, 0), TOV)
                 + op("put", 2) + rawdata(1) + op("table_metatable", 1, 1) + gc()
                 + feed(slot(1), values(5, 0)))
    s["fail"] = (op("fail", 40, 0) + new(VAK, 0) + new(TOV, 1) + new(VAK, 2) + new(TOV, 3)
                 + feed(slot(0), values(40, 0)))
    s["fail-late"] = (new(VAK, 0) + new(TOV, 1) + op("foreign_table", 2, 2) + rawdata(0)
                      + op("fail", 3, 0) + new(TOV, 3) + new(VAK, 4) + gc())
    # With FUZZ_REUSE=1: o's record freed, a new object takes its address, o gets its rawdata.
    s["address-reuse"] = (new(TOV, 0) + free(rawdata(0)) + new(TOV, 1) + op("rawdata_set", 0) + rawdata(1)
                          + call(TOV, NEXT, slot(0), num(5.0)) + new(VAK, 2) + free(rawdata(2)) + gc()
                          + new(VAK, 3) + op("rawdata_set", 2) + rawdata(3) + feed(slot(2), values(40, 0)))
    # debug.setfenv on the methods, constructors, the free function and the userdata.
    s["setfenv"] = (new(VAK, 0) + new(TOV, 1) + prepare_vak(0, 0.0, 14.0) + prepare_tov(1, 10.0)
                    + getfenv(T_METHOD, 4) + getfenv(T_RAWDATA, 0) + getfenv(T_RECORD, 0)
                    + setfenv(T_METHOD, VAK * 5 + NEXT, E_KT_TOV) + feed(slot(0), values(5, 0))
                    + setfenv(T_METHOD, VAK * 5 + NEXT, E_KT_VAK) + feed(slot(0), values(5, 0))
                    + setfenv(T_METHOD, TOV * 5 + NEXT, E_COPY, 2) + feed(slot(1), values(5, 0))
                    + setfenv(T_METHOD, VAK * 5 + INIT, E_FILE) + init(VAK, 0)
                    + setfenv(T_METHOD, VAK * 5 + SAVE, E_GLOBALS) + call(VAK, SAVE, slot(0), slot(0))
                    + setfenv(T_CTOR, VAK, E_EMPTY) + new(VAK, 2) + setfenv(T_CTOR, VAK, E_KT_VAK) + new(VAK, 2)
                    + setfenv(T_CTOR, VAK, E_COPY, 0) + new(VAK, 2) + setfenv(T_CTOR, TOV, E_METATABLE) + new(TOV, 3)
                    + setfenv(T_CTOR, VAK, E_ENV) + new(VAK, 2) + feed(slot(2), values(40, 0))
                    + setfenv(T_FREE, 0, E_GLOBALS) + free(rawdata(2)) + setfenv(T_FREE, 0, E_ENV) + free(rawdata(2))
                    + setfenv(T_RAWDATA, 1, E_FILE) + setfenv(T_RECORD, 1, E_KT_VAK) + feed(slot(1), values(5, 0))
                    + setfenv(T_RAWDATA, 0, E_KT_TOV) + feed(slot(0), values(5, 0)) + gc(2))
    # The private tables edited: integer slots, weak entries, the weak metatable; pairs over them.
    s["private"] = (new(VAK, 0) + new(VAK, 1) + new(TOV, 2) + prepare_vak(0, 0.0, 14.0)
                    + collect(1) + collect(0) + collect(0x80 | T_METHOD, 0) + call(VAK, NEXT, pooled(3), num(5.0))
                    + call(VAK, SAVE, slot(0), pooled(5)) + call(TOV, RESTORE, slot(2), pooled(9))
                    + edit(0, 5, 0, 1) + feed(slot(1), values(5, 0)) + feed(slot(0), values(5, 0))
                    + op("rawdata_set", 1) + rawdata(0) + feed(slot(1), values(5, 0))
                    + edit(1, 0, 0) + new(VAK, 3) + feed(slot(0), values(3, 0)) + edit(1, 3, 0, 2)
                    + new(VAK, 3) + edit(1, 2, 4, 5) + init(VAK, 3) + edit(1, 2, 4, 5)
                    + edit(0, 4, 3) + feed(slot(3), values(3, 0)) + edit(0, 6, 3, 0, slot(0))
                    + edit(2, 7, 1) + gc(2) + feed(slot(2), values(3, 0)) + edit(2, 7, 4)
                    + edit(0, 8, 3) + gc(2) + edit(0, 8, 0) + edit(0, 9, 0) + free(rawdata(0))
                    + edit(2, 1, 2, 0, table()) + new(TOV, 4) + edit(3, 1, 0, 0, private(2)) + new(TOV, 5)
                    + edit(0, 1, 1, 0, module()) + new(VAK, 6) + feed(slot(6), values(3, 0)) + gc(2))
    # The weak entries keyed by the object tables themselves: removed, moved to another object's
    # table, set to another kind's block or a forged one.
    s["private-tables"] = (new(VAK, 0) + new(VAK, 1) + new(TOV, 2) + prepare_vak(0, 0.0, 14.0) + prepare_vak(1, 0.0, 5.0)
                           + edit(0, 5, 0x40 | 0, 0x40 | 1) + feed(slot(1), values(5, 0)) + feed(slot(0), values(5, 0))
                           + edit(0, 4, 0x40 | 1) + feed(slot(1), values(3, 0)) + edit(0, 9, 0x40 | 0)
                           + feed(slot(0), values(3, 0), TOV) + edit(0, 6, 0x40 | 0, 0, record_block(2))
                           + feed(slot(0), values(3, 0)) + edit(0, 6, 0x40 | 0, 0, forged(VAK, 0))
                           + feed(slot(0), values(3, 0)) + edit(0, 6, 0x40 | 1, 0, record_block(1)) + feed(slot(1), values(3, 0))
                           + free(rawdata(1)) + feed(slot(1), values(3, 0)) + gc(2) + feed(slot(1), values(3, 0)))
    # Blocks of a record's size that the module never sealed, under the objects' "rawdata".
    s["forged"] = (new(VAK, 0) + new(TOV, 1) + prepare_vak(0, 0.0, 14.0) + feed(slot(0), values(40, 0))
                   + op("put", 2) + record_block(0) + edit(0, 6, 0, 0, forged(VAK, 0)) + feed(slot(0), values(5, 0))
                   + edit(1, 6, 1, 0, forged(TOV, 1, owner=False)) + feed(slot(1), values(5, 0))
                   + edit(0, 6, 0, 0, slot(2)) + feed(slot(0), values(5, 0))
                   + run_method(slot(0), values(10, 0), out=1) + gc(2))
    # Finalizers that rewrite the module's stack slots (debug.setlocal) with the collector at
    # nearly every allocation, inside constructors and, with the host's pair, inside lookups.
    s["setlocal"] = (new(VAK, 0) + new(TOV, 1) + gc_pace(0, 5)
                     + finalizer(FIN_RENEW | FIN_SETLOCAL, 0, 0, 3, (slot(1), string("rawdata"), slot(0)))
                     + new(VAK, 2) + new(TOV, 3) + new(VAK, 4) + op("host_alloc", 2) + feed(slot(0), values(20, 0))
                     + call(VAK, SAVE, slot(0), slot(2)) + call(TOV, PREPARE, slot(1), num(5.0))
                     + finalizer(FIN_RENEW | FIN_SETLOCAL | FIN_OUTER, 5, 0, 2, (string("abc"), num(1e20)))
                     + new(VAK, 5) + new(TOV, 6) + feed(slot(1), values(20, 0))
                     + finalizer(FIN_RENEW | FIN_SETLOCAL, 4, 0, 1, (string("14.7"),))
                     + registry(VAK, 1) + new(VAK, 7) + gc() + gc_pace(4, 2) + gc(2))
    # With FUZZ_REUSE=1: finalizers inside the constructors (and, with the host's pair, inside its
    # luax_setcookie) collect the "rawdata" userdata in slot 2 and swap in a 0-byte userdata that
    # took its block, which a constructor comparing only addresses writes 8 bytes into.
    s["slot-proxy"] = (new(VAK, 0) + gc_pace(0, 5) + finalizer(FIN_RENEW, FIN_PROXY | 2)
                       + new(VAK, 1) + new(TOV, 2) + op("host_alloc", 2) + new(VAK, 3) + new(TOV, 4)
                       + feed(slot(0), values(10, 0)) + feed(slot(2), values(10, 0)) + gc_pace(4, 2) + gc(2))
    # Finalizers that free some object's "rawdata" or remove its weak entry at every step.
    s["finalizer-free"] = (new(VAK, 0) + new(TOV, 1) + new(VAK, 2) + gc_pace(0, 5) + op("host_alloc", 2)
                           + finalizer(FIN_RENEW | FIN_FREE | FIN_ROTATE, 0, 0, 2)
                           + new(TOV, 3) + feed(slot(0), values(10, 0)) + feed(slot(3), values(10, 0))
                           + call(VAK, RESTORE, slot(2), slot(0)) + new(VAK, 4)
                           + finalizer(FIN_RENEW | FIN_EDIT | FIN_ROTATE | FIN_ANYWHERE, 0, 1, 1)
                           + new(VAK, 5) + feed(slot(5), values(10, 0)) + gc(2))
    s["finalizer-raise"] = (new(TOV, 0) + gc_pace(0, 5) + op("host_alloc", 1)
                            + finalizer(FIN_RENEW | FIN_RAISE, 0, 0, 1) + new(VAK, 1) + new(TOV, 2)
                            + feed(slot(0), values(10, 0)) + gc_pace(4, 2) + new(VAK, 3) + gc(2))
    # The registry: io's metatable under the kinds' names, the environment's anchor removed,
    # replaced, or its environment replaced, then the module reopened.
    s["anchor"] = (new(VAK, 0) + registry(VAK, 6) + registry(TOV, 4) + new(VAK, 1) + new(TOV, 2)
                   + anchor(0, reopen_choice=0) + new(VAK, 3, 1) + feed(slot(3), values(5, 0))
                   + call(VAK, NEXT, slot(3), num(1.0), own_field=True) + feed(slot(0), values(5, 0))
                   + anchor(4) + anchor(6, E_COPY, 0, extra=0) + new(TOV, 4, 1) + feed(slot(4), values(5, 0))
                   + anchor(6, E_KT_VAK, 0) + anchor(1, reopen_choice=0) + anchor(3, reopen_choice=0)
                   + anchor(2, reopen_choice=0) + new(TOV, 5, 1) + anchor(4) + anchor(6, E_ENV, 0) + new(VAK, 6, 1)
                   + feed(slot(6), values(5, 0)) + gc(2))
    # The batch method: ranges, holes, out tables.
    s["run"] = (new(VAK, 0) + new(TOV, 1) + prepare_vak(0, 0.0, 14.0) + prepare_tov(1, 10.0)
                + run_method(slot(0), values(100, 0), out=1) + run_method(slot(1), values(50, 5, 10.0), out=2)
                + run_method(slot(0), values(20, 0), first=3, last=15, out=1, fraction=True)
                + run_method(slot(1), values(20, 0), first=10, last=2) + run_method(slot(1), values(20, 0), first=-4)
                + run_method(slot(0), values(20, 0), hole=(4, nil()), out=1)
                + run_method(slot(0), values(20, 0), hole=(2, string("14.7")), out=3, out_value=slot(0))
                + run_method(slot(0), values(5, 0), kind=TOV) + run_method(rawdata(0), values(5, 0), kind=VAK)
                + feed(slot(0), values(10, 0)) + free(rawdata(1)) + run_method(slot(1), values(5, 0)))
    # dump, load and peek: dumps at every phase of a record's life loaded back, into fresh objects
    # too (twins restored from one dump), refused when cut short, changed, of the other kind, or
    # no string; a changed dump with its CRC made anew; peek against a twin's next.
    s["state"] = (new(VAK, 0) + new(TOV, 1) + new(VAK, 2) + new(TOV, 3)
                  + dump(VAK, slot(0)) + dump(TOV, slot(1))                              # dumps 0, 1: fresh
                  + prepare_vak(0, 0.0, 14.0) + prepare_tov(1, 10.0) + dump(VAK, slot(0))  # 2: prepared
                  + feed(slot(0), values(29, 0)) + dump(VAK, slot(0))                      # 3: 29 values
                  + feed(slot(0), values(2, 0)) + dump(VAK, slot(0))                       # 4: 31 values
                  + feed(slot(1), values(50, 5, 10.0)) + dump(TOV, slot(1))                # 5: tov, 50 values
                  + feed(slot(0), values(200, 0)) + dump(VAK, slot(0))                     # 6: 231 values
                  + feed(slot(0), values(20, 4, per_value=bytes([31, 33, 34, 23, 25, 28] * 4)[:20]))
                  + dump(VAK, slot(0))                                                   # 7: non-finite, huge
                  + load(VAK, slot(2), kept(3), twin=(0, values(40, 0)))
                  + load(VAK, slot(2), kept(4), twin=(0, values(40, 5, 1e6)))
                  + load(VAK, slot(2), kept(6), twin=(0, values(60, 2, 1e20, 7)))
                  + load(VAK, slot(0), kept(7), twin=(2, values(40, 4, per_value=bytes(range(40)))))
                  + load(VAK, slot(2), kept(2)) + feed(slot(2), values(40, 0)) + load(VAK, slot(2), kept(0))
                  + load(TOV, slot(3), kept(5), twin=(1, values(40, 6, 1.0, 5)))
                  + load(TOV, slot(3), kept(2)) + load(VAK, slot(0), kept(5)) + load(VAK, slot(1), kept(6))
                  + load(VAK, slot(0), cut(6, 0)) + load(VAK, slot(0), cut(6, 7)) + load(VAK, slot(0), cut(6, 2751))
                  + load(TOV, slot(1), cut(5, 70)) + load(VAK, slot(0), changed(6, 0)) + load(VAK, slot(0), changed(6, 20, 0x80))
                  + load(VAK, slot(0), changed(6, 2751)) + load(TOV, slot(1), changed(5, 40, 0x40))
                  + load(VAK, slot(0), forged_change(6, 4)) + load(VAK, slot(0), forged_change(6, 12))
                  + load(VAK, slot(0), forged_change(6, 60, 0x10)) + load(VAK, slot(0), forged_change(6, 1100, 0x7f))
                  + load(VAK, slot(0), forged_change(6, 2730, 0x80)) + load(VAK, slot(0), forged_change(7, 2745, 0xff))
                  + load(TOV, slot(1), forged_change(5, 20, 0x80)) + load(TOV, slot(1), forged_change(5, 60, 2))
                  + load(VAK, slot(0), appended(6)) + load(TOV, slot(1), appended(5, 7))
                  + feed(slot(0), values(30, 0)) + feed(slot(1), values(30, 0))
                  + load(VAK, slot(0), any_value(num(5.0))) + load(VAK, slot(0), any_value(numstr(14.7)))
                  + load(VAK, slot(0), any_value(string(""))) + load(VAK, slot(0), any_value(string("abc")))
                  + load(VAK, slot(0), any_value(table())) + load(VAK, slot(0), any_value(slot(2)))
                  + load(VAK, slot(0), any_value(nil())) + load(VAK, slot(0), kept(6), nargs=1)
                  + load(VAK, slot(0), kept(6), nargs=3, extra=num(1.0)) + feed(slot(0), values(10, 0))
                  + load(VAK, num(3.0), kept(6)) + load(VAK, slot(1), kept(6)) + load(TOV, rawdata(1), kept(5))
                  + load(VAK, module(), kept(6)) + load(VAK, lookalike(0, VAK), kept(6))
                  + dump(VAK, num(3.0)) + dump(VAK) + dump(TOV, slot(0)) + dump(VAK, rawdata(0)) + dump(VAK, slot(0), num(1.0))
                  + peek(VAK, slot(0), num(100.0)) + peek(VAK, slot(0), numstr(14.7)) + peek(VAK, slot(0), string("1e999"))
                  + peek(VAK, slot(0), string("nan")) + peek(VAK, slot(0), string("abc")) + peek(VAK, slot(0), table())
                  + peek(VAK, slot(0)) + peek(VAK, num(3.0), num(1.0)) + peek(TOV, slot(0), num(1.0)) + peek(TOV, slot(1), num("inf"))
                  + peek_twin(VAK, 0, 2, values(60, 0)) + peek_twin(VAK, 0, 2, values(40, 4, per_value=bytes(range(10, 50))))
                  + peek_twin(VAK, 0, 2, values(40, 1, 1e300), strings=True) + peek_twin(TOV, 1, 3, values(60, 6, 1.0, 3))
                  + peek_twin(TOV, 1, 3, values(30, 4, per_value=bytes(range(20, 50))), strings=True)
                  + peek_twin(VAK, 0, 0, values(10, 0), no_save=True)
                  + op("foreign_table", 4, 2 | VAK) + rawdata(0) + dump(VAK, slot(4), own_field=True)
                  + load(VAK, slot(4), kept(6), own_field=True) + peek(VAK, slot(4), num(1.0), own_field=True)
                  + dump(TOV, slot(0), own_field=True) + load(TOV, slot(0), kept(6), own_field=True)
                  + peek(TOV, slot(0), num(1.0), own_field=True) + gc(2))
    # More than sixteen dumps: the oldest are let go.
    s["state-many-dumps"] = (new(TOV, 0) + new(TOV, 1) + prepare_tov(0, 5.0)
                             + b"".join(feed(slot(0), values(3, 0)) + dump(TOV, slot(0)) for _ in range(20))
                             + b"".join(load(TOV, slot(1), kept(d), twin=(0, values(5, 0))) for d in range(16)))
    # An allocation failing in dump's string or in a refused load's message.
    for n in range(1, 5):
        s["state-fail-dump-%d" % n] = (new(VAK, 0) + prepare_vak(0, 0.0, 14.0) + feed(slot(0), values(40, 0))
                                       + op("fail", n - 1, 0) + dump(VAK, slot(0)) + dump(VAK, slot(0)))
        s["state-fail-load-%d" % n] = (new(VAK, 0) + new(TOV, 1) + dump(TOV, slot(1)) + feed(slot(0), values(40, 0))
                                       + op("fail", n - 1, 0) + load(VAK, slot(0), kept(0)) + load(VAK, slot(0), cut(0, 10)))
    # Under the hostile conditions: finalizers rewriting the slots of dump, load and peek (and, with
    # the host's pair, running in every lookup), freeing objects and taking records out; the load
    # method given the other kind's records table as its environment; the new methods' slots in
    # the kind table edited.
    s["state-hostile"] = (new(VAK, 0) + new(VAK, 1) + new(TOV, 2) + prepare_vak(0, 0.0, 14.0)
                          + feed(slot(0), values(40, 0)) + dump(VAK, slot(0)) + dump(TOV, slot(2))
                          + gc_pace(0, 5) + op("host_alloc", 2)
                          + finalizer(FIN_RENEW | FIN_SETLOCAL, 0, 0, 3, (slot(1), string("rawdata"), slot(0)))
                          + dump(VAK, slot(0)) + load(VAK, slot(1), kept(0)) + load(VAK, slot(0), kept(1))
                          + peek(VAK, slot(0), num(5.0)) + peek_twin(VAK, 0, 1, values(10, 0))
                          + load(VAK, slot(1), kept(2), twin=(0, values(10, 0)))
                          + finalizer(FIN_RENEW | FIN_FREE | FIN_EDIT | FIN_ROTATE, 0, 0, 2)
                          + dump(VAK, slot(1)) + load(VAK, slot(1), kept(0)) + peek(VAK, slot(1), num(1.0))
                          + load(TOV, slot(2), forged_change(1, 20, 0x80)) + gc_pace(4, 2) + gc(2)
                          + new(VAK, 3) + new(VAK, 4) + collect(1)
                          + setfenv(T_POOL, 21, 132) + load(VAK, slot(3), kept(0)) + dump(VAK, slot(3))
                          + peek(VAK, slot(3), num(1.0)) + setfenv(T_POOL, 21, 131) + load(VAK, slot(3), kept(0))
                          + edit(1, 2, 0xe0, 0xe1) + dump(VAK, slot(4)) + load(VAK, slot(4), kept(0)) + new(VAK, 5)
                          + edit(1, 1, 0xe2, 0, string("abc")) + new(VAK, 6) + peek(VAK, slot(4), num(2.0)) + gc(2))
    s["many"] = b"".join(new(k % 2, k % 8) + init(k % 2, k % 8) for k in range(40)) + gc() + b"".join(
        feed(slot(k), values(30, 0)) for k in range(8)) + b"".join(op("drop", k) for k in range(8)) + gc()
    return s


# ---------------------------------------------------------------------------------------------
# Numeric core (core_fuzzer.cpp): see that file for the format.

INTS = [0, 1, 2, 3, 5, 6, 10, 14, 50, 88, 89, 200, -1, -100, 100, -150, 150, 30, 1000, 100000,
        -2147483648, 2147483647, 2147483646, -2147483647]
CORE_EXTRA = [1e12, 1e18, 2.0 ** 500, 2.0 ** 501, "max/16", "max/15"]


def q(v):
    """Index of a core pool entry (the Lua-face pool, then CORE_EXTRA)."""
    if v in CORE_EXTRA:
        return len(POOL) + CORE_EXTRA.index(v)
    return p(v)


def core_seeds():
    def prep(kind, phase, length):
        return bytes([0, kind, INTS.index(phase), INTS.index(length)])

    def run(kind, count, mode, scale=100.0, param=0, per_value=b""):
        return bytes([1, kind, count - 1, mode, q(scale), param]) + per_value

    def init(kind): return bytes([2, kind])
    def window(count, mode, scale=1.0, param=0, per_value=b""):
        return bytes([3, count - 1, mode, q(scale), param]) + per_value
    def window_init(): return bytes([4])
    def twin(kind, count, mode, scale=100.0, param=0):
        return bytes([5, kind, count - 1, mode, q(scale), param])

    s = {}
    s["vak-14"] = prep(0, 0, 14) + run(0, 256, 0) + run(0, 200, 0)
    s["vak-limits"] = (prep(0, 100, 2) + run(0, 256, 1, 1e15) + init(0) + prep(0, -100, 200)
                       + run(0, 256, 2, 1e20, 77) + run(0, 256, 5, 1e300) + run(0, 100, 8, 1e18, 3))
    s["vak-bad"] = (prep(0, 0, 14) + run(0, 256, 0) + run(0, 40, 3, "nan") + run(0, 40, 3, "inf")
                    + run(0, 256, 6, 1.0, 3) + init(0) + prep(0, 0, 1) + run(0, 200, 3, 1e308)
                    + run(0, 100, 4, per_value=bytes(range(100))))
    s["vak-bounded"] = (prep(0, 50, 89) + run(0, 256, 8, 2.0 ** 500, 5) + run(0, 256, 5, 2.0 ** 500)
                        + init(0) + prep(0, -150, 2147483647) + run(0, 256, 8, 2.0 ** 500, 1))
    s["vak-switching"] = prep(0, 0, 14) + run(0, 40, 0) + b"".join(
        prep(0, 0, L) + run(0, 1, 3, 100.0) for L in [2147483647, 100000, 1] * 60)
    s["tov"] = (prep(1, 0, 10) + run(1, 256, 0) + run(1, 100, 3, "max") + init(1)
                + prep(1, 0, 2147483647) + run(1, 256, 5, 1e300) + run(1, 50, 3, "denorm")
                + prep(1, 0, -2147483648) + run(1, 50, 3, "max/16") + run(1, 10, 3, "max/15"))
    s["window"] = (window(256, 0) + window(100, 2, 1e20, 9) + window(256, 8, 1e15, 2)
                   + window_init() + window(256, 3, 0.0) + window(50, 3, "inf") + window(200, 0))
    s["twin"] = prep(0, 0, 50) + twin(0, 200, 5, 10.0) + prep(1, 0, 5) + twin(1, 100, 7, 1.0, 0) + bytes(800)
    s["vak-unprepared"] = run(0, 256, 0) + run(0, 100, 4, per_value=bytes(range(100)))
    return s


def write(target, seeds):
    directory = os.path.join(HERE, "corpus", target)
    os.makedirs(directory, exist_ok=True)
    for name in os.listdir(directory):
        if name.startswith("seed-"):
            os.remove(os.path.join(directory, name))
    for name, data in seeds.items():
        with open(os.path.join(directory, "seed-" + name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    write("lua_face", lua_face_seeds())
    write("core", core_seeds())
