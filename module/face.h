// The Lua face every kind shares: from a kind's descriptor (vak/vak_kind.h, tov/tov_kind.h) it
// makes the six methods and the constructor, so that the object check and the floating-point
// bracket are written once. A descriptor is a struct of static members:
//
//   using state = ...;                   the kind's plain record
//   name                                 the constructor's name in the module table
//   metatable_name                       the registry name of its "rawdata" metatable
//   prepare_count                        how many numbers "prepare" reads, from argument 2 on
//   reset(state *)                       "init"
//   prepare(state *, const int32_t *)    "prepare", with those numbers as 32-bit integers
//   step(state *, double)                "next", one value
#pragma once

#include <cstdint>

#include <lua.hpp>

#include "module/fp_env.h"
#include "module/numbers.h"
#include "module/object.h"
#include "module/run.h"

namespace zivade {

template <typename Kind>
struct kind_face {
  using state = typename Kind::state;

  static state *record(lua_State *L) { return static_cast<state *>(object_record(L, 1, kind)); }

  static void reset(void *r) { Kind::reset(static_cast<state *>(r)); }

  static int init_method(lua_State *L) {
    if (state *s = record(L)) Kind::reset(s);
    return 0;
  }

  static int prepare_method(lua_State *L) {
    if (state *s = record(L)) {
      // Numeric strings convert in the module's floating-point state too.
      const fp_saved host = fp_enter();
      std::int32_t numbers[Kind::prepare_count];
      for (int i = 0; i < Kind::prepare_count; ++i) numbers[i] = to_int32(lua_tonumber(L, 2 + i));
      Kind::prepare(s, numbers);
      fp_leave(host);
    }
    return 0;
  }

  static int save_method(lua_State *L) { return object_save(L, kind); }

  static int restore_method(lua_State *L) { return object_restore(L, kind); }

  static int next_method(lua_State *L) {
    state *s = record(L);
    if (s == nullptr) {
      lua_pushnil(L);
      return 1;
    }
    const fp_saved host = fp_enter();
    const double y = Kind::step(s, lua_tonumber(L, 2));
    fp_leave(host);
    lua_pushnumber(L, y);
    return 1;
  }

  static int run_method(lua_State *L) { return object_run<state, Kind::step>(L, kind); }

  static int construct(lua_State *L) { return object_new(L, kind); }

  static inline const object_kind kind = {
      Kind::name, Kind::metatable_name, sizeof(state), reset, construct,
      {init_method, prepare_method, save_method, restore_method, next_method, run_method}};
};

}  // namespace zivade
