// The batch method "run": obj:run(values [, out [, first [, last]]]) feeds values[first..last], a
// range inside 1..#values, through the kind's step in order, exactly as that many "next" calls
// would, stores each result in out[i] when out is a table, and returns the last result (nil when
// nothing was fed or the object has no state). Both tables are read and written raw, so no script code runs inside.
#pragma once

#include <cstdint>
#include <cstring>

#include <lua.hpp>

#include "module/fp_env.h"
#include "module/lua_version.h"
#include "module/object.h"

namespace zivade {

namespace run_detail {

// Results wait here while the floating-point state is the module's: a write into out can raise
// (out of memory), so the host's state is handed back before each chunk of writes.
constexpr int chunk = 256;

// A bound of values[1..length]: `fallback` when missing; an integer (from 5.3 on, a Lua integer
// taken whole) when it lies inside 1..length; else the number truncated toward zero when that
// lies inside 1..length; and 0 (nothing to feed) when it does not or is no number.
inline std::int64_t range_end(lua_State *L, int index, std::int64_t fallback, std::int64_t length) {
  if (lua_isnoneornil(L, index)) return fallback;
  std::int64_t whole = 0;
  if (to_integer_argument(L, index, &whole)) return whole >= 1 && whole <= length ? whole : 0;
  const double d = lua_tonumber(L, index);
  // NaN fails the comparisons; below 2^63 the truncation is exact and fits, and is then compared
  // as an integer, so no bound is rounded.
  if (!(d >= 1.0 && d < 0x1p63)) return 0;
  const auto truncated = static_cast<std::int64_t>(d);
  return truncated <= length ? truncated : 0;
}

// True while the object's record is still the one checked: its block, of the record's length, is
// still held at `holder` and still sealed (the free function breaks the seal).
inline bool still_held(lua_State *L, int holder, const void *block, std::size_t size, std::uintptr_t seal) {
  if (!is_block(L, holder, block, size)) return false;
  std::uintptr_t now;
  std::memcpy(&now, block, sizeof now);
  return now == seal;
}

}  // namespace run_detail

template <typename State, double (*Step)(State *, double)>
int object_run(lua_State *L, const object_kind &kind) {
  using namespace run_detail;
  // Missing arguments read as nil, not as what the checks push above the arguments.
  lua_settop(L, 5);
  void *cookie = object_cookie(L, 1);
  State *s = cookie == nullptr ? nullptr : static_cast<State *>(object_record(L, 1, kind, cookie));
  if (s == nullptr || lua_type(L, 2) != LUA_TTABLE) {
    lua_pushnil(L);
    return 1;
  }
  // From the check on nothing runs Lua code; the block stays on the stack.
  const int holder = lua_gettop(L);
  const void *block = lua_touserdata(L, holder);
  std::uintptr_t seal;
  std::memcpy(&seal, block, sizeof seal);

  // The bounds convert in the module's floating-point state too, as every number does.
  fp_saved host = fp_enter();
  const bool has_out = lua_type(L, 3) == LUA_TTABLE;
  const std::int64_t length = table_border(L, 2);
  const std::int64_t first = range_end(L, 4, 1, length);
  const std::int64_t last = range_end(L, 5, length, length);
  if (first == 0 || last == 0 || first > last) {
    fp_leave(host);
    lua_pushnil(L);
    return 1;
  }

  double results[chunk];
  double y = 0.0;
  // Counted from first, so that a last of math.maxinteger never overflows the position.
  const std::int64_t total = last - first + 1;
  for (std::int64_t done = 0; done < total;) {
    const std::int64_t i = first + done;
    const int n = total - done < chunk ? static_cast<int>(total - done) : chunk;
    for (int k = 0; k < n; ++k) {
      lua_rawgeti(L, 2, static_cast<table_position>(i + k));
      // Converted as "next" converts its argument; a numeric string too, in the module's state.
      y = Step(s, lua_tonumber(L, -1));
      lua_pop(L, 1);
      results[k] = y;
    }
    if (has_out) {
      fp_leave(host);
      for (int k = 0; k < n; ++k) {
        lua_pushnumber(L, results[k]);
        lua_rawseti(L, 3, static_cast<table_position>(i + k));
      }
      // A raw write may raise (out of memory) but runs no collector step, so no finalizer can
      // have let the record go; checked once a chunk all the same, before the record is stepped.
      if (!still_held(L, holder, block, record_offset + kind.record_size, seal)) {
        lua_pushnumber(L, results[n - 1]);
        return 1;
      }
      host = fp_enter();
    }
    done += n;
  }
  fp_leave(host);
  lua_pushnumber(L, y);
  return 1;
}

}  // namespace zivade
