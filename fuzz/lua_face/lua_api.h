// What differs between the Lua versions the Lua-face targets run in, 5.1 and 5.4, in one place;
// the rest of the targets is written against these and the API both share. A script's
// debug.getfenv/setfenv on the module's functions and userdata is, in 5.4, debug.getupvalue/
// setupvalue (first upvalue: the module's private table) and debug.getuservalue/setuservalue.
#pragma once

#include <cstddef>

#include <lua.hpp>

namespace lua_face {

#if LUA_VERSION_NUM == 501

constexpr bool lua54 = false;

// Pushes the environment of the function or userdata at `idx` (nil for anything else).
inline void push_env(lua_State *L, int idx) { lua_getfenv(L, idx); }
// Pops a table and makes it the environment of the value at `idx`; 0 when that takes none.
inline int set_env(lua_State *L, int idx) { return lua_setfenv(L, idx); }

inline std::size_t raw_length(lua_State *L, int idx) { return lua_objlen(L, idx); }
inline void push_globals(lua_State *L) { lua_pushvalue(L, LUA_GLOBALSINDEX); }
// A userdata of `size` bytes; every 5.1 userdata has an environment, so `values` is moot.
inline void *new_userdata(lua_State *L, std::size_t size, int) { return lua_newuserdata(L, size); }
// newproxy(true), from the base library.
inline void push_proxy(lua_State *L) {
  lua_getglobal(L, "newproxy");
  lua_pushboolean(L, 1);
  lua_call(L, 1, 1);
}
inline int protected_run(lua_State *L, lua_CFunction f) { return lua_cpcall(L, f, nullptr); }
// What lua_getlocal names a C function's stack slot.
constexpr const char *c_temporary = "(*temporary)";

#else

constexpr bool lua54 = true;

inline void push_env(lua_State *L, int idx) {
  idx = lua_absindex(L, idx);
  if (lua_isfunction(L, idx)) {
    if (lua_getupvalue(L, idx, 1) == nullptr) lua_pushnil(L);
  } else if (lua_type(L, idx) == LUA_TUSERDATA) {
    lua_getiuservalue(L, idx, 1);  // nil when it has no user value
  } else {
    lua_pushnil(L);
  }
}

inline int set_env(lua_State *L, int idx) {
  idx = lua_absindex(L, idx);
  if (lua_type(L, idx) == LUA_TUSERDATA) return lua_setiuservalue(L, idx, 1);
  if (lua_isfunction(L, idx) && lua_setupvalue(L, idx, 1) != nullptr) return 1;
  lua_pop(L, 1);  // lua_setupvalue pops nothing when there is no such upvalue
  return 0;
}

inline std::size_t raw_length(lua_State *L, int idx) { return lua_rawlen(L, idx); }
inline void push_globals(lua_State *L) { lua_pushglobaltable(L); }
// `values` user values: 1 where the 5.1 target set an environment, or to match the module's
// "rawdata" (which has one) in size.
inline void *new_userdata(lua_State *L, std::size_t size, int values) { return lua_newuserdatauv(L, size, values); }
// What newproxy(true) made: a 0-byte userdata with an empty metatable of its own.
inline void push_proxy(lua_State *L) {
  lua_newuserdatauv(L, 0, 0);
  lua_newtable(L);
  lua_setmetatable(L, -2);
}
inline int protected_run(lua_State *L, lua_CFunction f) {
  lua_pushcfunction(L, f);
  lua_pushlightuserdata(L, nullptr);  // the same stack as lua_cpcall's
  return lua_pcall(L, 1, 0, 0);
}
constexpr const char *c_temporary = "(C temporary)";

#endif

// The value at `idx` is the globals table.
inline bool is_globals(lua_State *L, int idx) {
  idx = idx < 0 ? lua_gettop(L) + idx + 1 : idx;
  push_globals(L);
  const bool same = lua_rawequal(L, idx, -1) != 0;
  lua_pop(L, 1);
  return same;
}

}  // namespace lua_face
