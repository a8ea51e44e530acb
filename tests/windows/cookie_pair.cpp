// A cookie pair for the Windows tests: checks every call's tag and stack index, counts the calls,
// and keeps the cookies in a registry table with weak keys. Built into the test host's executable,
// or into its Lua DLL, the two places the module looks for it.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include <lua.hpp>

#define COOKIE_EXPORT extern "C" __declspec(dllexport)

namespace {

long set_calls = 0;
long get_calls = 0;
char store_key;

[[noreturn]] void violation(const char *what, long value) {
  std::fprintf(stderr, "cookie pair: luax cookie call with %s %ld\n", what, value);
  std::abort();
}

void check_tag(std::uint32_t tag) {
  if (tag != 0x60000001u) violation("tag", static_cast<long>(tag));
}

void push_store(lua_State *L) {
  lua_pushlightuserdata(L, &store_key);
  lua_rawget(L, LUA_REGISTRYINDEX);
  if (lua_type(L, -1) == LUA_TTABLE) return;
  lua_pop(L, 1);
  lua_newtable(L);
  lua_createtable(L, 0, 1);
  lua_pushliteral(L, "k");
  lua_setfield(L, -2, "__mode");
  lua_setmetatable(L, -2);
  lua_pushlightuserdata(L, &store_key);
  lua_pushvalue(L, -2);
  lua_rawset(L, LUA_REGISTRYINDEX);
}

}  // namespace

COOKIE_EXPORT void luax_setcookie(lua_State *L, int index, void *cookie, std::uint32_t tag) {
  ++set_calls;
  check_tag(tag);
  if (index != -1) violation("set index", index);
  if (lua_type(L, index) != LUA_TTABLE) violation("set on type", lua_type(L, index));
  int table = lua_gettop(L);
  push_store(L);
  lua_pushvalue(L, table);
  lua_pushlightuserdata(L, cookie);
  lua_rawset(L, -3);
  lua_pop(L, 1);
}

COOKIE_EXPORT void *luax_getcookie(lua_State *L, int index, std::uint32_t tag) {
  ++get_calls;
  check_tag(tag);
  if (index != 1 && index != 2) violation("get index", index);
  if (lua_type(L, index) != LUA_TTABLE) return nullptr;
  push_store(L);
  lua_pushvalue(L, index);
  lua_rawget(L, -2);
  void *cookie = lua_touserdata(L, -1);
  lua_pop(L, 2);
  return cookie;
}

// zivade_test_host.stats(): the calls so far, as {set = N, get = N}.
COOKIE_EXPORT int zivade_test_cookie_stats(lua_State *L) {
  lua_createtable(L, 0, 2);
  lua_pushnumber(L, static_cast<lua_Number>(set_calls));
  lua_setfield(L, -2, "set");
  lua_pushnumber(L, static_cast<lua_Number>(get_calls));
  lua_setfield(L, -2, "get");
  return 1;
}
