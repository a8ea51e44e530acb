// The Lua face every kind shares: from a kind's descriptor (vak/vak_kind.h, tov/tov_kind.h) it
// makes the nine methods and the constructor, so that the object check and the floating-point
// bracket are written once. A descriptor is a struct of static members:
//
//   using state = ...;                   the kind's plain record
//   name                                 the constructor's name in the module table
//   metatable_name                       the registry name of its "rawdata" metatable
//   prepare_count                        how many numbers "prepare" reads, from argument 2 on
//   reset(state *)                       "init"
//   prepare(state *, const int32_t *)    "prepare", with those numbers as 32-bit integers
//   step(state *, double)                "next", one value
//   dump(const state &, unsigned char *) "dump": writes the record's bytes, returns their length
//   load(const unsigned char *, size_t, state *)
//                                        "load": null when the record now holds the dump, else
//                                        why it was refused (the record untouched)
#pragma once

#include <cstddef>
#include <cstdint>

#include <lua.hpp>

#include "format/dump.h"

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

  // The bytes are written before the string is made: a finalizer run by that allocation may
  // change the record, but not what was read from it.
  static int dump_method(lua_State *L) {
    state *s = record(L);
    if (s == nullptr) {
      lua_pushnil(L);
      return 1;
    }
    unsigned char bytes[dump_max_size];
    const std::size_t size = Kind::dump(*s, bytes);
    lua_pushlstring(L, reinterpret_cast<const char *>(bytes), size);
    return 1;
  }

  // Only a string is read, never converted: lua_tolstring on a number would replace the argument.
  static int load_method(lua_State *L) {
    lua_settop(L, 2);
    state *s = record(L);
    const char *refusal = "zivade: the object has no state";
    if (s != nullptr) {
      refusal = "zivade: not a string";
      if (lua_type(L, 2) == LUA_TSTRING) {
        std::size_t size = 0;
        const char *data = lua_tolstring(L, 2, &size);
        // The loader recomputes what the parameters derive, in the module's floating-point state.
        const fp_saved host = fp_enter();
        refusal = Kind::load(reinterpret_cast<const unsigned char *>(data), size, s);
        fp_leave(host);
      }
    }
    if (refusal == nullptr) {
      lua_pushboolean(L, 1);
      return 1;
    }
    lua_pushnil(L);
    lua_pushstring(L, refusal);
    return 2;
  }

  // "next" on a copy of the record: the same bits, and the object unchanged.
  static int peek_method(lua_State *L) {
    const state *s = record(L);
    if (s == nullptr) {
      lua_pushnil(L);
      return 1;
    }
    state copy = *s;
    const fp_saved host = fp_enter();
    const double y = Kind::step(&copy, lua_tonumber(L, 2));
    fp_leave(host);
    lua_pushnumber(L, y);
    return 1;
  }

  static int construct(lua_State *L) { return object_new(L, kind); }

  static inline const object_kind kind = {
      Kind::name, Kind::metatable_name, sizeof(state), reset, construct,
      {init_method, prepare_method, save_method, restore_method, next_method, run_method, dump_method,
       load_method, peek_method}};
};

}  // namespace zivade
