/*
 * Walks from a load's constructors to their environment and on through its kind tables by raw slot
 * number, tagging the functions and tables it meets by identity. Raw reads keep metamethods out of
 * the walk. The first load's values are also stored, and its environment is what later loads are
 * compared with, so the first capture has to come before the others.
 */
#include "fuzz/lua_face/private_values.h"

#include "fuzz/lua_face/context.h"
#include "fuzz/lua_face/model.h"
#include "fuzz/lua_face/report.h"

namespace lua_face {

namespace {

// A function met again takes the newer code, as each key holds one; other values are skipped.
void set_func(lua_State *L, int idx, int code) {
  if (!lua_isfunction(L, idx)) return;
  lua_pushvalue(L, idx);
  lua_pushinteger(L, code);
  lua_rawset(L, idx_funcs);
}

// Codes are bits: a script can make one table serve twice (a kind's metatable, grafted with the
// kind tables, handed to the registry anchor, becomes the environment of the next load).
void set_modval(lua_State *L, int idx, int code) {
  if (!lua_istable(L, idx)) return;
  idx = idx < 0 ? lua_gettop(L) + idx + 1 : idx;
  lua_pushvalue(L, idx);
  lua_rawget(L, idx_modvals);
  // A table not yet known reads as nil, so 0; one known as 2 and now given 1 ends as 3.
  const int known = static_cast<int>(lua_tointeger(L, -1));
  lua_pop(L, 1);
  lua_pushvalue(L, idx);
  lua_pushinteger(L, known | code);
  lua_rawset(L, idx_modvals);
}

}  // namespace

int func_code(lua_State *L, int idx) {
  if (!lua_isfunction(L, idx)) return 0;
  lua_pushvalue(L, idx);
  lua_rawget(L, idx_funcs);
  // A function without an entry reads as nil, which converts to 0.
  const int code = static_cast<int>(lua_tointeger(L, -1));
  lua_pop(L, 1);
  return code;
}

bool capture_load(lua_State *L, bool first) {
  const int base = lua_gettop(L);
  for (int k = 0; k < kind_count; ++k) lua_getfield(L, idx_module, kinds[k].name);
  const int ctors = base + 1;  // + kind
  push_env(L, ctors);
  const int env = base + kind_count + 1;
  lua_rawgeti(L, idx_private, private_env);
  const bool known = lua_rawequal(L, env, -1) != 0;
  lua_pop(L, 1);
  if (!lua_istable(L, env) || (known && !first)) {
    lua_settop(L, base);
    return false;
  }
  for (int k = 0; k < kind_count; ++k) set_func(L, ctors + k, func_ctor + k);
  set_modval(L, env, 2);
  lua_rawgeti(L, env, 1);
  set_func(L, -1, free_slot);
  // Both branches pop the value, so the stack stays level whichever load this is.
  if (first) lua_rawseti(L, idx_methods, free_slot); else lua_pop(L, 1);
  if (first) {
    lua_pushvalue(L, env);
    lua_rawseti(L, idx_private, private_env);
    lua_getfield(L, LUA_REGISTRYINDEX, anchor_name);
    set_func(L, -1, func_anchor);
    lua_rawseti(L, idx_private, private_anchor);
  }
  for (int k = 0; k < kind_count; ++k) {
    lua_rawgeti(L, env, 2 + k);
    const int kt = lua_gettop(L);
    // finding never returns, so the raw reads below only run on a table.
    if (!lua_istable(L, kt)) finding("load: the module environment has no %s kind table", kinds[k].name);
    set_modval(L, kt, 2);
    lua_rawgeti(L, kt, 3);
    set_modval(L, -1, 1);
    if (first) lua_rawseti(L, idx_private, private_metatable + k); else lua_pop(L, 1);
    for (int m = 0; m < method_count; ++m) {
      lua_rawgeti(L, kt, kind_first_method + m);
      set_func(L, -1, method_code(k, m));
      if (first) lua_rawseti(L, idx_methods, method_slot(k, m)); else lua_pop(L, 1);
    }
    lua_rawgeti(L, kt, kind_records_slot);
    const int records = lua_gettop(L);
    if (!lua_istable(L, records)) finding("load: the %s kind table has no records table", kinds[k].name);
    set_modval(L, records, 2);
    if (first) {
      lua_pushvalue(L, kt);
      lua_rawseti(L, idx_private, private_kind_table + k);
      lua_rawgeti(L, kt, 2);
      lua_rawseti(L, idx_private, private_seal + k);
      lua_pushvalue(L, records);
      lua_rawseti(L, idx_private, private_records + k);
      // lua_getmetatable pushes nothing when there is none, and the store below would then take
      // the wrong value.
      if (!lua_getmetatable(L, records)) finding("load: the %s records table has no metatable", kinds[k].name);
      lua_rawseti(L, idx_private, private_weak + k);
    }
    // Drops the kind table and its records, leaving env on top for the next kind.
    lua_settop(L, env);
  }
  lua_settop(L, base);
  return true;
}

}  // namespace lua_face
