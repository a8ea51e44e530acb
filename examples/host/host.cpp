// An application that embeds Lua 5.1 and lets its scripts use zivade: the smallest host that
// gives the module everything it expects.
//
//   zivade_example_host SCRIPT [ARGS...]
//
// It provides luax_setcookie and luax_getcookie, exports them and the Lua API to the modules it
// loads (the build links it with ENABLE_EXPORTS, that is -rdynamic), opens the standard
// libraries, and runs SCRIPT with ARGS in the global table arg, as lua5.1 would. Scripts find
// zivade.so through package.cpath (LUA_CPATH). The global table host has cookie_calls(), which
// returns how often the module called the two functions.
#include <cstdint>
#include <cstdio>

#include <lua.hpp>

namespace {

long set_calls = 0;
long get_calls = 0;

// One registry table per tag, keyed by the Lua tables themselves. Its keys are weak, so a
// cookie never keeps its table alive and goes away with it.
void push_cookie_table(lua_State *L, std::uint32_t tag) {
  lua_pushfstring(L, "example host cookies %d", static_cast<int>(tag));
  lua_pushvalue(L, -1);
  lua_rawget(L, LUA_REGISTRYINDEX);
  if (lua_istable(L, -1)) {
    lua_remove(L, -2);
    return;
  }
  lua_pop(L, 1);
  lua_newtable(L);
  lua_createtable(L, 0, 1);
  lua_pushliteral(L, "k");
  lua_setfield(L, -2, "__mode");
  lua_setmetatable(L, -2);
  lua_pushvalue(L, -2);
  lua_pushvalue(L, -2);
  lua_rawset(L, LUA_REGISTRYINDEX);
  lua_remove(L, -2);
}

int absolute(lua_State *L, int index) {
  return index < 0 && index > LUA_REGISTRYINDEX ? lua_gettop(L) + 1 + index : index;
}

int cookie_calls(lua_State *L) {
  lua_createtable(L, 0, 2);
  lua_pushnumber(L, static_cast<lua_Number>(set_calls));
  lua_setfield(L, -2, "set");
  lua_pushnumber(L, static_cast<lua_Number>(get_calls));
  lua_setfield(L, -2, "get");
  return 1;
}

int traceback(lua_State *L) {
  const char *message = lua_tostring(L, 1);
  lua_getglobal(L, "debug");
  lua_getfield(L, -1, "traceback");
  lua_pushstring(L, message != nullptr ? message : "(error object is not a string)");
  lua_pushinteger(L, 2);
  lua_call(L, 2, 1);
  return 1;
}

}  // namespace

// Exported to the modules the host loads: on Linux with -rdynamic, on Windows by dllexport.
#if defined(_WIN32)
#define HOST_EXPORT extern "C" __declspec(dllexport)
#else
#define HOST_EXPORT extern "C" __attribute__((visibility("default")))
#endif

// The pair the module looks for. It stores nothing in the table itself, so scripts cannot see
// or forge a cookie.
HOST_EXPORT void luax_setcookie(lua_State *L, int index, void *cookie, std::uint32_t tag) {
  ++set_calls;
  int table = absolute(L, index);
  if (!lua_istable(L, table)) return;
  push_cookie_table(L, tag);
  lua_pushvalue(L, table);
  lua_pushlightuserdata(L, cookie);
  lua_rawset(L, -3);
  lua_pop(L, 1);
}

HOST_EXPORT void *luax_getcookie(lua_State *L, int index, std::uint32_t tag) {
  ++get_calls;
  int table = absolute(L, index);
  if (!lua_istable(L, table)) return nullptr;
  push_cookie_table(L, tag);
  lua_pushvalue(L, table);
  lua_rawget(L, -2);
  void *cookie = lua_touserdata(L, -1);
  lua_pop(L, 2);
  return cookie;
}

int main(int argc, char **argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s SCRIPT [ARGS...]\n", argv[0]);
    return 2;
  }
  lua_State *L = luaL_newstate();
  if (L == nullptr) {
    std::fprintf(stderr, "%s: cannot create a Lua state\n", argv[0]);
    return 1;
  }
  luaL_openlibs(L);

  lua_createtable(L, 0, 1);
  lua_pushcfunction(L, cookie_calls);
  lua_setfield(L, -2, "cookie_calls");
  lua_setglobal(L, "host");

  lua_createtable(L, argc, 1);
  for (int i = 0; i < argc; ++i) {
    lua_pushstring(L, argv[i]);
    lua_rawseti(L, -2, i - 1);
  }
  lua_setglobal(L, "arg");

  lua_pushcfunction(L, traceback);
  int handler = lua_gettop(L);
  int status = luaL_loadfile(L, argv[1]);
  if (status == 0) {
    for (int i = 2; i < argc; ++i) lua_pushstring(L, argv[i]);
    status = lua_pcall(L, argc - 2, 0, handler);
  }
  if (status != 0) std::fprintf(stderr, "%s: %s\n", argv[0], lua_tostring(L, -1));
  lua_close(L);
  return status == 0 ? 0 : 1;
}
