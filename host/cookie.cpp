// Uses the host's luax_setcookie/luax_getcookie when the process provides them. Either way the
// module's private kind tables, which scripts reach only through the debug library, tie each
// object table to the userdata built for it: without the host's pair that tie is the cookie,
// with it the tie proves that the host's cookie still names this object's own record.
#include "host/cookie.h"

namespace zivade {

void set_cookie(lua_State *L, int table, int holder, int kind_table, void *cookie) {
  if (host_has_cookies()) {
    lua_pushvalue(L, table);
    luax_setcookie(L, -1, cookie, cookie_tag);
    lua_pop(L, 1);
  }
  lua_pushvalue(L, table);
  lua_pushvalue(L, holder);
  lua_rawset(L, kind_table);
}

}  // namespace zivade
