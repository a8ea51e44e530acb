// A Windows test host: runs a script with arguments, as lua.exe does, with the global table
// zivade_test_host = {cookies = true, stats = function} for the tests' cookie pair
// (tests/support/cookie_pair.cpp), which is linked into this executable or into its Lua DLL.
#include <cstdio>

#include <lua.hpp>

#include "support/cookie_pair.h"

int main(int argc, char **argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s script.lua [args...]\n", argv[0]);
    return 2;
  }
  lua_State *L = luaL_newstate();
  luaL_openlibs(L);
  lua_createtable(L, 0, 2);
  lua_pushboolean(L, 1);
  lua_setfield(L, -2, "cookies");
  lua_pushcfunction(L, zivade_test_cookie_stats);
  lua_setfield(L, -2, "stats");
  lua_setglobal(L, "zivade_test_host");

  lua_createtable(L, argc, 1);
  for (int i = 0; i < argc; ++i) {
    lua_pushstring(L, argv[i]);
    lua_rawseti(L, -2, i - 1);
  }
  lua_setglobal(L, "arg");

  int status = luaL_loadfile(L, argv[1]);
  if (status == 0) {
    for (int i = 2; i < argc; ++i) lua_pushstring(L, argv[i]);
    status = lua_pcall(L, argc - 2, 0, 0);
  }
  if (status != 0) std::fprintf(stderr, "%s: %s\n", argv[0], lua_isstring(L, -1) ? lua_tostring(L, -1) : "(error object)");
  lua_close(L);
  return status == 0 ? 0 : 1;
}
