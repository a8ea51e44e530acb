#include "module/module_env.h"

#include "module/object.h"

namespace zivade {

namespace {

// Never called: its address identifies, in the registry, the environment an earlier load made.
int env_anchor(lua_State *) { return 0; }

constexpr const char *anchor_name = "zivade.environment";

void push_function_in_env(lua_State *L, lua_CFunction f, int env) {
  lua_pushcfunction(L, f);
  lua_pushvalue(L, env);
  lua_setfenv(L, -2);
}

bool push_existing_env(lua_State *L) {
  lua_pushstring(L, anchor_name);
  lua_rawget(L, LUA_REGISTRYINDEX);
  if (lua_tocfunction(L, -1) == env_anchor) {
    lua_getfenv(L, -1);
    lua_remove(L, -2);
    if (lua_type(L, -1) == LUA_TTABLE) return true;
  }
  lua_pop(L, 1);
  return false;
}

}  // namespace

void push_module_env(lua_State *L) {
  // A second load in the same state reuses the first one's environment, so that objects built
  // before and after it share one set of kind tables.
  if (push_existing_env(L)) return;

  lua_createtable(L, env_kind_table(object_kind_count) - 1, 0);
  int env = lua_gettop(L);
  push_function_in_env(L, object_free, env);
  lua_rawseti(L, env, env_free_function);

  // Weak both ways: an entry never keeps a userdata or its owner alive.
  lua_createtable(L, 0, 1);
  int weak = lua_gettop(L);
  lua_pushliteral(L, "kv");
  lua_setfield(L, weak, "__mode");

  for (int k = 0; k < object_kind_count; ++k) {
    const object_kind &kind = *object_kinds[k];
    lua_createtable(L, 1, 1);
    int kind_table = lua_gettop(L);
    lua_pushvalue(L, weak);
    lua_setmetatable(L, kind_table);
    push_kind_marker(L, &kind);
    lua_pushnumber(L, 1);
    lua_rawset(L, kind_table);
    lua_pushliteral(L, "rawdata");
    lua_rawseti(L, kind_table, kind_rawdata_key);
    for (int m = 0; m < 5; ++m) {
      push_function_in_env(L, kind.methods[m], kind_table);
      lua_rawseti(L, env, env_kind_method(k, m));
    }
    lua_rawseti(L, env, env_kind_table(k));
  }
  lua_pop(L, 1);

  lua_pushstring(L, anchor_name);
  push_function_in_env(L, env_anchor, env);
  lua_rawset(L, LUA_REGISTRYINDEX);
}

}  // namespace zivade
