// What differs between the Lua versions the module builds for, in one place: 5.1 (and LuaJIT),
// 5.2, 5.3 and 5.4. The rest of the module is written against these and the API they share.
//
// A C function's private table: its environment in 5.1, its first upvalue from 5.2 on (5.2 has
// no C function environments). A "rawdata" userdata's holder table: its environment in 5.1, its
// user value from 5.2 on.
#pragma once

#include <cstddef>
#include <cstdint>

#include <lua.hpp>

namespace zivade {

#if LUA_VERSION_NUM == 501

// The running C function's private table.
constexpr int private_index = LUA_ENVIRONINDEX;

// Pushes f as a C function with room for a private table (which may allocate, and so run a
// finalizer), to be given it by set_function_private (which cannot).
inline void push_function_for_private(lua_State *L, lua_CFunction f) { lua_pushcfunction(L, f); }

// Pops a table and makes it the private table of the C function at `index`.
inline void set_function_private(lua_State *L, int index) { lua_setfenv(L, index); }

// True when the running C function's private table is a table (an environment always is).
inline bool private_is_table(lua_State *) { return true; }

// Pushes the private table of the C function at `index` (nil or another value once a script
// replaced it).
inline void push_function_private(lua_State *L, int index) { lua_getfenv(L, index); }

// Pops a table and makes it the holder of the userdata at `index`.
inline void set_holder(lua_State *L, int index) { lua_setfenv(L, index); }

// Pushes the holder of the userdata at `index`.
inline void push_holder(lua_State *L, int index) { lua_getfenv(L, index); }

inline void *new_userdata(lua_State *L, std::size_t size) { return lua_newuserdata(L, size); }
// A userdata that can have a holder.
inline void *new_held_userdata(lua_State *L, std::size_t size) { return lua_newuserdata(L, size); }

inline std::size_t raw_length(lua_State *L, int index) { return lua_objlen(L, index); }

inline void push_globals(lua_State *L) { lua_pushvalue(L, LUA_GLOBALSINDEX); }

#else

constexpr int private_index = lua_upvalueindex(1);

// The upvalue starts as nil: a finalizer running while the closure is made may rewrite any slot.
inline void push_function_for_private(lua_State *L, lua_CFunction f) {
  lua_pushnil(L);
  lua_pushcclosure(L, f, 1);
}

inline void set_function_private(lua_State *L, int index) { lua_setupvalue(L, index, 1); }

// debug.setupvalue may have put any value there.
inline bool private_is_table(lua_State *L) { return lua_type(L, private_index) == LUA_TTABLE; }

inline void push_function_private(lua_State *L, int index) {
  if (lua_getupvalue(L, index, 1) == nullptr) lua_pushnil(L);
}

#if LUA_VERSION_NUM >= 504
inline void set_holder(lua_State *L, int index) { lua_setiuservalue(L, index, 1); }
inline void push_holder(lua_State *L, int index) { lua_getiuservalue(L, index, 1); }
inline void *new_userdata(lua_State *L, std::size_t size) { return lua_newuserdatauv(L, size, 0); }
inline void *new_held_userdata(lua_State *L, std::size_t size) { return lua_newuserdatauv(L, size, 1); }
#else
inline void set_holder(lua_State *L, int index) { lua_setuservalue(L, index); }
inline void push_holder(lua_State *L, int index) { lua_getuservalue(L, index); }
inline void *new_userdata(lua_State *L, std::size_t size) { return lua_newuserdata(L, size); }
inline void *new_held_userdata(lua_State *L, std::size_t size) { return lua_newuserdata(L, size); }
#endif

inline std::size_t raw_length(lua_State *L, int index) { return lua_rawlen(L, index); }

inline void push_globals(lua_State *L) { lua_pushglobaltable(L); }

#endif

// A table's entries by position: up to 5.2 a table's border is an int; from 5.3 on it can be any
// integer up to math.maxinteger, and the raw get and set take it whole.
#if LUA_VERSION_NUM >= 503
using table_position = lua_Integer;

// The border of the table at `index`, read raw. 5.4's is a lua_Unsigned; no border passes
// math.maxinteger, since no key does.
inline std::int64_t table_border(lua_State *L, int index) {
  const lua_Unsigned border = lua_rawlen(L, index);
  return border > static_cast<lua_Unsigned>(LUA_MAXINTEGER) ? LUA_MAXINTEGER : static_cast<std::int64_t>(border);
}

// True, with the value, when the argument is an integer: a Lua integer, or a float or numeric
// string with an integer's exact value (lua_tointegerx's reading).
inline bool to_integer_argument(lua_State *L, int index, std::int64_t *value) {
  int is_integer = 0;
  const lua_Integer i = lua_tointegerx(L, index, &is_integer);
  *value = i;
  return is_integer != 0;
}
#else
using table_position = int;

inline std::int64_t table_border(lua_State *L, int index) { return static_cast<std::int64_t>(raw_length(L, index)); }

// Numbers are doubles only: the bounds take the float path.
inline bool to_integer_argument(lua_State *, int, std::int64_t *) { return false; }
#endif

}  // namespace zivade
