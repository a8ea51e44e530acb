#include "fuzz/lua_face/host_pair.h"

#include <cstdint>

#include "fuzz/lua_face/context.h"
#include "fuzz/lua_face/report.h"

// The host's cookie pair: a registry table with weak keys. Checks every call's tag and index.
namespace lua_face {

namespace {

char cookie_store_key;

}  // namespace

void make_cookie_store(lua_State *L) {
  lua_newtable(L);
  lua_createtable(L, 0, 1);
  lua_pushliteral(L, "k");
  lua_setfield(L, -2, "__mode");
  lua_setmetatable(L, -2);
  lua_pushlightuserdata(L, &cookie_store_key);
  lua_insert(L, -2);
  lua_rawset(L, LUA_REGISTRYINDEX);
}

namespace {

// Pushes the store and returns true, or pushes nothing (a script may have removed it).
bool push_cookie_store(lua_State *L) {
  lua_pushlightuserdata(L, &cookie_store_key);
  lua_rawget(L, LUA_REGISTRYINDEX);
  if (lua_type(L, -1) == LUA_TTABLE) return true;
  lua_pop(L, 1);
  return false;
}

// A hostile host: when the input asks, every call allocates (and may step the collector), so
// that the input's finalizers run inside every lookup and inside the constructor's set.
void host_allocate(lua_State *L) {
  static int calls;
  if (ctx.host_alloc == 0) return;
  const int top = lua_gettop(L);
  lua_pushfstring(L, "cookie call %d", ++calls);
  lua_newtable(L);
  lua_settop(L, top);
  if (ctx.host_alloc == 2) lua_gc(L, LUA_GCSTEP, 0);
}

}  // namespace

// Like a host's, it attaches the cookie to whatever the slot holds once its allocations are
// done: a finalizer may have replaced the table there.
extern "C" void luax_setcookie(lua_State *L, int index, void *cookie, std::uint32_t tag) {
  if (tag != 0x60000001u) finding("luax_setcookie with tag %#x", tag);
  if (index != -1) finding("luax_setcookie with index %d", index);
  if (lua_type(L, index) != LUA_TTABLE) finding("luax_setcookie on a %s", luaL_typename(L, index));
  host_allocate(L);
  const int table = lua_gettop(L);
  if (lua_type(L, table) != LUA_TTABLE || !push_cookie_store(L)) return;
  lua_pushvalue(L, table);
  lua_pushlightuserdata(L, cookie);
  lua_rawset(L, -3);
  lua_pop(L, 1);
}

extern "C" void *luax_getcookie(lua_State *L, int index, std::uint32_t tag) {
  if (tag != 0x60000001u) finding("luax_getcookie with tag %#x", tag);
  if (index != 1 && index != 2) finding("luax_getcookie with index %d", index);
  host_allocate(L);
  if (lua_type(L, index) != LUA_TTABLE || !push_cookie_store(L)) return nullptr;
  lua_pushvalue(L, index);
  lua_rawget(L, -2);
  void *cookie = lua_type(L, -1) == LUA_TLIGHTUSERDATA ? lua_touserdata(L, -1) : nullptr;
  lua_pop(L, 2);
  return cookie;
}

}  // namespace lua_face
