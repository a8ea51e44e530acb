#include "fuzz/lua_face/host_pair.h"

#include "fuzz/lua_face/context.h"
#include "fuzz/lua_face/report.h"
#include "support/cookie_pair.h"

namespace lua_face {
namespace {

// A hostile host: when the input asks, every call allocates (and may step the collector), so
// that the input's finalizers run inside every lookup and inside the constructor's set.
void host_allocate(lua_State *L, const char *, int) {
  static int calls;
  if (ctx.host_alloc == 0) return;
  const int top = lua_gettop(L);
  lua_pushfstring(L, "cookie call %d", ++calls);
  lua_newtable(L);
  lua_settop(L, top);
  if (ctx.host_alloc == 2) lua_gc(L, LUA_GCSTEP, 0);
}

void contract_broken(const char *what, long value) { finding("luax cookie call with %s %ld", what, value); }

}  // namespace

void prepare_host_pair(lua_State *L) {
  cookie_pair::configure({host_allocate, nullptr, contract_broken});
  cookie_pair::make_store(L);
}

}  // namespace lua_face
