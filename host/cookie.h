// The cookie: a record's address attached to an object's table. The lookups every method makes
// are inline: they are most of a call's cost.
#pragma once

#include <cstdint>
#include <cstring>

#include <lua.hpp>

#include "module/module_env.h"

// Weak references: null when no loaded object defines them, bound to the host's definition otherwise.
extern "C" {
__attribute__((weak, visibility("default"))) void luax_setcookie(lua_State *L, int index, void *cookie,
                                                                 std::uint32_t tag);
__attribute__((weak, visibility("default"))) void *luax_getcookie(lua_State *L, int index, std::uint32_t tag);
}

namespace zivade {

// Both kinds attach their records under this one tag.
constexpr std::uint32_t cookie_tag = 0x60000001u;

// True when the host process provides its own cookie pair and the module uses it.
inline bool host_has_cookies() { return luax_setcookie != nullptr && luax_getcookie != nullptr; }

// Attaches `cookie`, the address that the "rawdata" userdata at `holder` holds, to the table at
// `table`: with the host's pair, luax_setcookie on a copy of the table pushed to index -1. In any
// case the kind table at `kind_table` maps the table to that userdata, weakly both ways.
void set_cookie(lua_State *L, int table, int holder, int kind_table, void *cookie);

// With the host's pair: the address attached to the value at `index`, or null.
inline void *host_get_cookie(lua_State *L, int index) { return luax_getcookie(L, index, cookie_tag); }

// Called by a method (its environment is its kind's kind table): the module's own
// cookie of the value at `index` when it is an object table of the kind whose "rawdata" is still
// the userdata built for it, which then is the kind's own and holds the cookie; null otherwise,
// and once the record was freed. One lookup of the table, one of its "rawdata", and no more:
// it leaves up to two values above the arguments (a method's results are taken from the top).
inline void *own_get_cookie(lua_State *L, int index) {
  // Any value may be looked up: only an object table of the kind finds a userdata (module_env.h),
  // the one the constructor built for it, which the kind table holds only while it is alive.
  lua_pushvalue(L, index);
  lua_rawget(L, LUA_ENVIRONINDEX);
  void *block = lua_touserdata(L, -1);
  if (block == nullptr) return nullptr;
  lua_rawgeti(L, LUA_ENVIRONINDEX, kind_rawdata_key);
  lua_rawget(L, index);
  // The same block is the same userdata: a full userdata's block is its own, and a value that
  // names it otherwise (a light userdata from some other C library) names this live block.
  if (lua_touserdata(L, -1) != block) return nullptr;
  // The free function empties the userdata: a freed record leaves null here.
  void *cookie;
  std::memcpy(&cookie, block, sizeof cookie);
  return cookie;
}

}  // namespace zivade
