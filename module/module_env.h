// The module environment: one private table per Lua state, the environment of the constructors
// and of the free function. Per kind it holds a kind table and the kind's five method closures.
// A kind table is the environment of the kind's methods and of the kind's "rawdata" userdata; it
// carries the kind's marker and, when the module keeps the cookies itself, maps every object
// table of the kind to its "rawdata" userdata.
// Scripts reach these tables only through the debug library.
#pragma once

#include <lua.hpp>

namespace zivade {

// Integer slots of the module environment.
constexpr int env_free_function = 1;  // the shared "__gc"
constexpr int env_first_kind = 2;     // per kind, in registration order: its kind table, then its methods
constexpr int env_kind_slots = 6;

constexpr int env_kind_table(int kind_index) { return env_first_kind + kind_index * env_kind_slots; }
constexpr int env_kind_method(int kind_index, int method) { return env_kind_table(kind_index) + 1 + method; }

// A kind table has weak keys and values. Besides the entries below it maps every object table
// of the kind to its "rawdata" userdata (host/cookie.h). Those userdata are its only values that
// lua_touserdata reads as an address, which own_get_cookie relies on: it looks up any value a
// script passes and goes on only for an object table.
constexpr int kind_rawdata_key = 1;  // the interned string "rawdata", so methods need not intern it
// The marker: the kind's address, as a light userdata key (which no script can produce), maps
// to a number.
inline void push_kind_marker(lua_State *L, const void *kind) {
  lua_pushlightuserdata(L, const_cast<void *>(kind));
}

// Pushes the environment of an earlier load in this Lua state, or a new one.
void push_module_env(lua_State *L);

}  // namespace zivade
