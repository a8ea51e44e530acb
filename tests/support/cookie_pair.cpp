/*
 * Implements luax_setcookie and luax_getcookie over a registry table that maps a Lua table to a
 * light userdata. Each call counts itself, checks its arguments, runs the optional inside knob,
 * restores the stack height and only then touches the store. Knobs, default counts and the in_hook
 * flag are shared by the whole process, while the store and the script's hook belong to one Lua
 * state.
 */
#include "support/cookie_pair.h"

#include <cstdio>
#include <cstdlib>

#if !defined(_WIN32)
#pragma GCC visibility push(hidden)
#endif

namespace cookie_pair {
namespace {

// The one tag under which the module attaches its records.
constexpr std::uint32_t contract_tag = 0x60000001u;

// Constant-initialized: set once by configure, before any thread loads the module.
knobs settings = {nullptr, nullptr, nullptr};
counts process_counts = {0, 0};
// Only the addresses of these two variables matter: they are unique registry keys.
char store_key;
char hook_key;
bool in_hook = false;

counts *counter() { return settings.counter != nullptr ? settings.counter() : &process_counts; }

void violation(const char *what, long value) {
  if (settings.violation != nullptr) {
    settings.violation(what, value);
    return;
  }
  std::fprintf(stderr, "cookie pair: luax cookie call with %s %ld\n", what, value);
  std::abort();
}

// Pushes the state's store, made when it has none yet (see make_store).
void push_store(lua_State *L) {
  lua_pushlightuserdata(L, &store_key);
  lua_rawget(L, LUA_REGISTRYINDEX);
  // Both paths leave the store on top of the stack, and the caller pops it.
  if (lua_type(L, -1) == LUA_TTABLE) return;
  lua_pop(L, 1);
  lua_newtable(L);
  lua_createtable(L, 0, 1);
  lua_pushliteral(L, "k");
  lua_setfield(L, -2, "__mode");
  lua_setmetatable(L, -2);
  lua_pushlightuserdata(L, &store_key);
  // Registers a copy, so the store itself stays on the stack after rawset pops key and value.
  lua_pushvalue(L, -2);
  lua_rawset(L, LUA_REGISTRYINDEX);
}

}  // namespace

void configure(const knobs &k) { settings = k; }

void make_store(lua_State *L) {
  push_store(L);
  lua_pop(L, 1);
}

counts calls() { return *counter(); }

void collect_and_hook(lua_State *L, const char *what, int index) {
  const counts c = calls();
  // The running call count makes the string differ from those of earlier calls, so Lua has to
  // allocate it instead of finding it interned.
  lua_pushfstring(L, "cookie %s %d %d", what, index, static_cast<int>(c.get + c.set));
  lua_pop(L, 1);
  lua_gc(L, LUA_GCSTEP, 0);
  // The hook's own calls of the module do not run it again.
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
  // A protected call, so that in_hook is cleared even when the hook fails; otherwise the hook
  // would stay off from then on. The error is raised again afterwards.
  const int status = lua_pcall(L, 2, 0, 0);
  in_hook = false;
  if (status != 0) lua_error(L);
}

int during_cookie(lua_State *L) {
  // Pads a missing argument with nil, and storing nil under the key removes the hook.
  lua_settop(L, 1);
  lua_pushlightuserdata(L, &hook_key);
  lua_insert(L, 1);
  lua_rawset(L, LUA_REGISTRYINDEX);
  return 0;
}

}  // namespace cookie_pair

#if !defined(_WIN32)
#pragma GCC visibility pop
#endif

using cookie_pair::counter;
using cookie_pair::settings;

COOKIE_PAIR_EXPORT void luax_setcookie(lua_State *L, int index, void *cookie, std::uint32_t tag) {
  ++counter()->set;
  if (tag != cookie_pair::contract_tag) {
    cookie_pair::violation("tag", static_cast<long>(tag));
    return;
  }
  if (index != -1) {
    cookie_pair::violation("set index", index);
    return;
  }
  if (lua_type(L, index) != LUA_TTABLE) {
    cookie_pair::violation("set on type", lua_type(L, index));
    return;
  }
  // Turns -1 into an absolute position, which still names the same slot once more values are
  // pushed.
  const int table = lua_gettop(L);
  if (settings.inside != nullptr) {
    settings.inside(L, "set", index);
    lua_settop(L, table);
  }
  // Like a host's, it attaches the cookie to whatever the slot holds once its allocations are
  // done: what ran inside may have replaced the table there.
  if (lua_type(L, table) != LUA_TTABLE) return;
  cookie_pair::push_store(L);
  lua_pushvalue(L, table);
  lua_pushlightuserdata(L, cookie);
  lua_rawset(L, -3);
  lua_pop(L, 1);
}

COOKIE_PAIR_EXPORT void *luax_getcookie(lua_State *L, int index, std::uint32_t tag) {
  ++counter()->get;
  if (tag != cookie_pair::contract_tag) {
    cookie_pair::violation("tag", static_cast<long>(tag));
    return nullptr;
  }
  if (index != 1 && index != 2) {
    cookie_pair::violation("get index", index);
    return nullptr;
  }
  const int top = lua_gettop(L);
  if (settings.inside != nullptr) {
    settings.inside(L, "get", index);
    lua_settop(L, top);
  }
  // Tested only after inside has run, since that may change the slot. An index past the top is no
  // table either and gives null.
  if (lua_type(L, index) != LUA_TTABLE) return nullptr;
  cookie_pair::push_store(L);
  lua_pushvalue(L, index);
  lua_rawget(L, -2);
  // A table without a cookie yields nil here, hence null. The pointer outlives the pop because a
  // light userdata is a plain value that Lua does not own.
  void *cookie = lua_type(L, -1) == LUA_TLIGHTUSERDATA ? lua_touserdata(L, -1) : nullptr;
  lua_pop(L, 2);
  return cookie;
}

COOKIE_PAIR_STATS int zivade_test_cookie_stats(lua_State *L) {
  const cookie_pair::counts c = cookie_pair::calls();
  lua_createtable(L, 0, 2);
  lua_pushnumber(L, static_cast<lua_Number>(c.set));
  lua_setfield(L, -2, "set");
  lua_pushnumber(L, static_cast<lua_Number>(c.get));
  lua_setfield(L, -2, "get");
  return 1;
}
