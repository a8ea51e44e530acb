// Uses the host's luax_setcookie/luax_getcookie when the process provides them; otherwise keeps
// cookies in the module's private environment table, which scripts reach only through the debug
// library, so they can neither read nor forge a cookie.
#include "host/cookie.h"

#include <lua.hpp>

// Weak references: null when no loaded object defines them, bound to the host's definition otherwise.
extern "C" {
__attribute__((weak, visibility("default"))) void luax_setcookie(lua_State *L, int index, void *cookie,
                                                                 std::uint32_t tag);
__attribute__((weak, visibility("default"))) void *luax_getcookie(lua_State *L, int index, std::uint32_t tag);
}

namespace zivade {

bool host_has_cookies() { return luax_setcookie != nullptr && luax_getcookie != nullptr; }

void set_cookie(lua_State *L, int index, void *cookie) {
  if (host_has_cookies()) {
    luax_setcookie(L, index, cookie, cookie_tag);
    return;
  }
  // The environment table has weak keys: a cookie never keeps its table alive.
  int table = index < 0 ? lua_gettop(L) + 1 + index : index;
  lua_pushvalue(L, table);
  lua_pushlightuserdata(L, cookie);
  lua_rawset(L, LUA_ENVIRONINDEX);
}

void *get_cookie(lua_State *L, int index) {
  if (host_has_cookies()) return luax_getcookie(L, index, cookie_tag);
  if (lua_type(L, index) != LUA_TTABLE) return nullptr;
  lua_pushvalue(L, index);
  lua_rawget(L, LUA_ENVIRONINDEX);
  void *cookie = lua_type(L, -1) == LUA_TLIGHTUSERDATA ? lua_touserdata(L, -1) : nullptr;
  lua_pop(L, 1);
  return cookie;
}

}  // namespace zivade
