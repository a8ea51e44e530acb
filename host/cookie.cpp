// Uses the host's luax_setcookie/luax_getcookie when the process provides them; otherwise keeps
// cookies in the module's private kind tables, which scripts reach only through the debug
// library, so they can neither read nor forge a cookie.
#include "host/cookie.h"

namespace zivade {

void set_cookie(lua_State *L, int table, int holder, int kind_table, void *cookie) {
  if (host_has_cookies()) {
    lua_pushvalue(L, table);
    luax_setcookie(L, -1, cookie, cookie_tag);
    lua_pop(L, 1);
    return;
  }
  lua_pushvalue(L, table);
  lua_pushvalue(L, holder);
  lua_rawset(L, kind_table);
}

}  // namespace zivade
