// A small Lua 5.1 interpreter for the tests: runs a script with arguments (busted's launcher,
// say), counts the Lua state's live allocations and fails when any outlives lua_close.
// Built with TEST_HOST_COOKIES it provides its own luax_setcookie/luax_getcookie, checks every
// call's tag and stack index, and counts the calls (global zivade_test_host.stats()). Like a
// real host's, the pair allocates on every call, so a collection step and any finalizer can run
// inside it; zivade_test_host.during_cookie(f) also has it call f("set" or "get") there, so that
// a script can act inside the module's lookups (nil stops it); f also gets the stack index.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <lua.hpp>

namespace {

struct allocations {
  long blocks = 0;
} live;

void *counting_alloc(void *, void *ptr, size_t osize, size_t nsize) {
  if (nsize == 0) {
    if (ptr != nullptr) --live.blocks;
    std::free(ptr);
    return nullptr;
  }
  void *p = std::realloc(ptr, nsize);
  if (p != nullptr && ptr == nullptr) ++live.blocks;
  (void)osize;
  return p;
}

#ifdef TEST_HOST_COOKIES
struct cookie_calls {
  long set = 0;
  long get = 0;
} calls;

char cookie_store_key;

[[noreturn]] void violation(const char *what, long value) {
  std::fprintf(stderr, "test host: luax cookie call with %s %ld\n", what, value);
  std::abort();
}

void check_tag(std::uint32_t tag) {
  if (tag != 0x60000001u) violation("tag", static_cast<long>(tag));
}

// The host's cookies: a registry table with weak keys, so a cookie dies with its table.
void push_store(lua_State *L) {
  lua_pushlightuserdata(L, &cookie_store_key);
  lua_rawget(L, LUA_REGISTRYINDEX);
  if (lua_type(L, -1) == LUA_TTABLE) return;
  lua_pop(L, 1);
  lua_newtable(L);
  lua_createtable(L, 0, 1);
  lua_pushliteral(L, "k");
  lua_setfield(L, -2, "__mode");
  lua_setmetatable(L, -2);
  lua_pushlightuserdata(L, &cookie_store_key);
  lua_pushvalue(L, -2);
  lua_rawset(L, LUA_REGISTRYINDEX);
}

char hook_key;
bool in_hook = false;

// What a host's allocating cookie pair can do inside the module: a garbage string and a
// collection step, then the script's hook.
void inside_cookie_call(lua_State *L, const char *what, int index) {
  lua_pushfstring(L, "cookie %s %d %d", what, index, static_cast<int>(calls.get + calls.set));
  lua_pop(L, 1);
  lua_gc(L, LUA_GCSTEP, 0);
  if (in_hook) return;
  lua_pushlightuserdata(L, &hook_key);
  lua_rawget(L, LUA_REGISTRYINDEX);
  if (lua_type(L, -1) != LUA_TFUNCTION) {
    lua_pop(L, 1);
    return;
  }
  lua_pushstring(L, what);
  lua_pushinteger(L, index);
  in_hook = true;
  int status = lua_pcall(L, 2, 0, 0);
  in_hook = false;
  if (status != 0) lua_error(L);
}

int during_cookie(lua_State *L) {
  lua_settop(L, 1);
  lua_pushlightuserdata(L, &hook_key);
  lua_insert(L, 1);
  lua_rawset(L, LUA_REGISTRYINDEX);
  return 0;
}

int stats(lua_State *L) {
  lua_createtable(L, 0, 2);
  lua_pushnumber(L, static_cast<lua_Number>(calls.set));
  lua_setfield(L, -2, "set");
  lua_pushnumber(L, static_cast<lua_Number>(calls.get));
  lua_setfield(L, -2, "get");
  return 1;
}
#endif

// os.exit would skip lua_close and so the leak check: it unwinds to main instead.
char exit_key;

int exit_instead(lua_State *L) {
  int code = lua_isboolean(L, 1) ? (lua_toboolean(L, 1) ? 0 : 1) : static_cast<int>(luaL_optinteger(L, 1, 0));
  lua_pushlightuserdata(L, &exit_key);
  lua_pushinteger(L, code);
  lua_rawset(L, LUA_REGISTRYINDEX);
  lua_pushlightuserdata(L, &exit_key);
  return lua_error(L);
}

}  // namespace

#ifdef TEST_HOST_COOKIES
extern "C" __attribute__((visibility("default"))) void luax_setcookie(lua_State *L, int index, void *cookie,
                                                                      std::uint32_t tag) {
  ++calls.set;
  check_tag(tag);
  if (index != -1) violation("set index", index);
  if (lua_type(L, index) != LUA_TTABLE) violation("set on type", lua_type(L, index));
  int table = lua_gettop(L);
  inside_cookie_call(L, "set", index);
  lua_settop(L, table);
  push_store(L);
  lua_pushvalue(L, table);
  lua_pushlightuserdata(L, cookie);
  lua_rawset(L, -3);
  lua_pop(L, 1);
}

extern "C" __attribute__((visibility("default"))) void *luax_getcookie(lua_State *L, int index, std::uint32_t tag) {
  ++calls.get;
  check_tag(tag);
  if (index != 1 && index != 2) violation("get index", index);
  int top = lua_gettop(L);
  inside_cookie_call(L, "get", index);
  lua_settop(L, top);
  if (lua_type(L, index) != LUA_TTABLE) return nullptr;
  push_store(L);
  lua_pushvalue(L, index);
  lua_rawget(L, -2);
  void *cookie = lua_touserdata(L, -1);
  lua_pop(L, 2);
  return cookie;
}
#endif

int main(int argc, char **argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s script.lua [args...]\n", argv[0]);
    return 2;
  }
  lua_State *L = lua_newstate(counting_alloc, nullptr);
  luaL_openlibs(L);
  lua_getglobal(L, "os");
  lua_pushcfunction(L, exit_instead);
  lua_setfield(L, -2, "exit");
  lua_pop(L, 1);

  lua_createtable(L, 0, 2);
#ifdef TEST_HOST_COOKIES
  lua_pushboolean(L, 1);
  lua_setfield(L, -2, "cookies");
  lua_pushcfunction(L, stats);
  lua_setfield(L, -2, "stats");
  lua_pushcfunction(L, during_cookie);
  lua_setfield(L, -2, "during_cookie");
#endif
  lua_setglobal(L, "zivade_test_host");

  lua_createtable(L, argc, 1);
  for (int i = 1; i < argc; ++i) {
    lua_pushstring(L, argv[i]);
    lua_rawseti(L, -2, i - 1);
  }
  lua_pushstring(L, argv[0]);
  lua_rawseti(L, -2, -1);
  lua_setglobal(L, "arg");

  int code = 0;
  if (luaL_loadfile(L, argv[1]) != 0) {
    std::fprintf(stderr, "%s\n", lua_tostring(L, -1));
    code = 1;
  } else {
    for (int i = 2; i < argc; ++i) lua_pushstring(L, argv[i]);
    if (lua_pcall(L, argc - 2, 0, 0) != 0) {
      if (lua_touserdata(L, -1) == &exit_key) {
        lua_pushlightuserdata(L, &exit_key);
        lua_rawget(L, LUA_REGISTRYINDEX);
        code = static_cast<int>(lua_tointeger(L, -1));
      } else {
        // busted raises nil to exit with failures.
        if (!lua_isnil(L, -1)) std::fprintf(stderr, "%s\n", lua_isstring(L, -1) ? lua_tostring(L, -1) : "(error object)");
        code = 1;
      }
    }
  }
  lua_close(L);
  if (live.blocks != 0) {
    std::fprintf(stderr, "test host: %ld allocations outlived lua_close\n", live.blocks);
    return 3;
  }
  return code;
}
