#include "fuzz/lua_face/debug_actions.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

#include "fuzz/lua_face/actions.h"
#include "fuzz/lua_face/context.h"
#include "fuzz/lua_face/model.h"
#include "fuzz/lua_face/private_values.h"
#include "fuzz/lua_face/report.h"
#include "fuzz/lua_face/values.h"

namespace lua_face {

namespace {

// A function or userdata of the module chosen by the input (or nil).
void push_module_thing(lua_State *L, std::uint8_t what, std::uint8_t which) {
  switch (what % 8) {
    case 0:
      lua_rawgeti(L, idx_ctors, 1 + which % kind_count);
      break;
    case 1:
      lua_rawgeti(L, idx_methods, 1 + which % (kind_count * older_methods));
      break;
    case 2:
      lua_rawgeti(L, idx_methods, free_slot);
      break;
    case 3:
      push_rawdata_of(L, which % slot_count);
      break;
    case 4:
      push_record_block(L, which % slot_count);
      break;
    case 5:
      push_pool(L, which);
      break;
    case 6:
      lua_rawgeti(L, idx_private, private_anchor);
      break;
    default:  // the constructor the module table holds now, of whichever load
      lua_pushstring(L, kinds[which % kind_count].name);
      lua_rawget(L, idx_module);
      break;
  }
}

// A replacement environment chosen by the input.
void push_environment(lua_State *L, std::uint8_t b) {
  switch (b % 10) {
    case 0:
      lua_newtable(L);
      watch(L, -1);
      break;
    case 1:
    case 2: {
      // Cases 1 and 2 take the first two kinds' tables; b / 10 moves on to any further kind.
      const int kind = (b % 10 - 1 + 2 * (b / 10)) % kind_count;
      lua_rawgeti(L, idx_private, (b & 0x80 ? private_records : private_kind_table) + kind);
      break;
    }
    case 3:
      lua_rawgeti(L, idx_private, private_env);
      break;
    case 4:
      push_globals(L);
      break;
    case 5:
      lua_getfield(L, LUA_REGISTRYINDEX, "FILE*");
      break;
    case 6:
      push_slot(L, ctx.in.byte() % slot_count);
      break;
    case 7:
      push_private_copy(L, ctx.in.byte());
      watch(L, -1);
      break;
    case 8:
      push_pool(L, ctx.in.byte());
      break;
    default:
      lua_rawgeti(L, idx_private, private_metatable + (b >> 4) % kind_count);
      break;
  }
}

// The value at `idx` is one of the module's functions (of any load) or userdata ("rawdata", a
// record block, a kind seal). Other libraries' values are left alone: io reads its close
// function from its userdata's environment, so debug.setfenv(io.stdout, {}) crashes stock Lua.
bool module_value(lua_State *L, int idx) {
  if (lua_isfunction(L, idx)) return func_code(L, idx) != 0;
  if (lua_type(L, idx) != LUA_TUSERDATA) return false;
  if (userdata_object(L, idx) >= 0) return true;
  for (int k = 0; k < kind_count; ++k) {
    lua_rawgeti(L, idx_private, private_seal + k);
    const bool seal = lua_rawequal(L, idx, -1) != 0;
    lua_pop(L, 1);
    if (seal) return true;
  }
  for (int k = 0; k < ctx.object_count; ++k)
    if (record_alive(L, k) && lua_touserdata(L, idx) == ctx.objects[k].block) return true;
  return false;
}

// A value at `idx` that Lua takes as a table key (neither nil nor NaN).
bool usable_key(lua_State *L, int idx) {
  if (lua_isnil(L, idx)) return false;
  return lua_type(L, idx) != LUA_TNUMBER || !std::isnan(lua_tonumber(L, idx));
}

// The key of an object's weak entry in its records table: its table, or with 0x40 its "rawdata"
// (which is no key there: the entry is then a stray one).
void push_entry_key(lua_State *L, std::uint8_t b) {
  if (b & 0x40)
    push_rawdata_of(L, b % slot_count);
  else
    push_slot(L, b % slot_count);
}

// An integer slot of a private table chosen by b. Its low four bits name a slot of the layout
// the older inputs were written for (a kind table of six methods: "rawdata", the seal, the
// metatable, the methods, their names, the records table), which is mapped onto today's, so that
// they edit what they always did; from 0xe0 up, b names a slot of dump, load or peek, or a name.
int private_slot(std::uint8_t b) {
  constexpr int older = 6;
  if (b >= 0xe0) {
    const int k = b % 16 % (2 * state_methods);
    return (k < state_methods ? kind_first_method : kind_first_name) + older + k % state_methods;
  }
  const int slot = 1 + b % 16;
  if (slot < kind_first_method + older) return slot;
  if (slot < kind_first_method + 2 * older) return kind_first_name + slot - (kind_first_method + older);
  return kind_records_slot;
}

}  // namespace

void act_setfenv(lua_State *L) {
  const std::uint8_t what = ctx.in.byte(), which = ctx.in.byte(), env = ctx.in.byte();
  push_module_thing(L, what, which);
  const int target = lua_gettop(L);
  push_env(L, target);
  pool_add(L, -1);
  lua_pop(L, 1);
  if (env & 0x80) return;
  push_environment(L, env);
  if (!lua_istable(L, -1) || !module_value(L, target)) return;
  // A function's environment leads it to records; a "rawdata" userdata's holds its record.
  if (set_env(L, target)) ctx.tampered = true;
}

void act_private(lua_State *L) {
  const std::uint8_t which = ctx.in.byte(), edit = ctx.in.byte(), a = ctx.in.byte(), b = ctx.in.byte();
  const int kind = which % kind_count;
  lua_rawgeti(L, idx_private, 1 + which % private_tables);
  const int p = lua_gettop(L);
  lua_rawgeti(L, idx_private, private_records + kind);
  const int kt = p + 1;
  ctx.tampered = true;
  if (verbose >= 4) std::fprintf(stderr, "    edit %d of private table %d (a %s, kind %d, records table a %s), operands %d %d\n", edit % 10, 1 + which % private_tables, luaL_typename(L, p), kind, luaL_typename(L, kt), a, b);
  switch (edit % 10) {
    case 0:  // an integer slot removed
      lua_pushnil(L);
      lua_rawseti(L, p, private_slot(a));
      break;
    case 1:  // replaced
      push_value(L);
      lua_rawseti(L, p, private_slot(a));
      break;
    case 2:  // two slots swapped
      lua_rawgeti(L, p, private_slot(a));
      lua_rawgeti(L, p, private_slot(b));
      lua_rawseti(L, p, private_slot(a));
      lua_rawseti(L, p, private_slot(b));
      break;
    case 3:  // one slot of the other kind's table (or of the environment) moved here
      lua_rawgeti(L, idx_private, 1 + b % private_tables);
      lua_rawgeti(L, -1, private_slot(a));
      lua_rawseti(L, p, private_slot(a));
      break;
    case 4:  // a weak entry removed
      push_entry_key(L, a);
      lua_pushnil(L);
      if (usable_key(L, -2)) lua_rawset(L, kt);
      break;
    case 5:  // a record block moved (or copied) to another object's table or "rawdata"
      push_entry_key(L, b);
      push_entry_key(L, a);
      lua_rawget(L, kt);
      if (usable_key(L, -2)) lua_rawset(L, kt);
      if (b & 0x80) {
        push_entry_key(L, a);
        lua_pushnil(L);
        if (usable_key(L, -2)) lua_rawset(L, kt);
      }
      break;
    case 6:  // a weak entry set to a value of the input's
      push_entry_key(L, a);
      push_value(L);
      if (usable_key(L, -2)) lua_rawset(L, kt);
      break;
    case 7: {  // the records table's weak metatable replaced
      const int m = a % 5;
      if (m == 0) {
        lua_pushnil(L);
      } else if (m == 4) {
        lua_rawgeti(L, idx_private, private_weak + kind);
      } else {
        lua_newtable(L);
        lua_pushstring(L, m == 1 ? "v" : m == 2 ? "kv" : "");
        lua_setfield(L, -2, "__mode");
      }
      set_metatable(L, kt);
      break;
    }
    case 8: {  // its mode changed in place
      lua_rawgeti(L, idx_private, private_weak + kind);
      const int m = a % 4;
      if (m == 3)
        lua_pushnil(L);
      else
        lua_pushstring(L, m == 0 ? "k" : m == 1 ? "v" : "kv");
      lua_setfield(L, -2, "__mode");
      break;
    }
    default:  // an entry moved to the other kind's records table
      lua_rawgeti(L, idx_private, private_records + (kind + 1) % kind_count);
      push_entry_key(L, a);
      lua_pushvalue(L, -1);
      lua_rawget(L, kt);
      if (usable_key(L, -2)) lua_rawset(L, -3);
      break;
  }
}

void act_collect(lua_State *L) {
  const std::uint8_t which = ctx.in.byte(), b = ctx.in.byte();
  if (which & 0x80) {
    push_module_thing(L, which, b);
    push_env(L, -1);
  } else {
    lua_rawgeti(L, idx_private, 1 + which % private_tables);
  }
  const int t = lua_gettop(L);
  if (!lua_istable(L, t)) return;
  int taken = 0;
  lua_pushnil(L);
  while (taken < 24 && lua_next(L, t) != 0) {
    pool_add(L, -2);
    pool_add(L, -1);
    lua_pop(L, 1);
    ++taken;
  }
}

void act_anchor(lua_State *L) {
  const std::uint8_t choice = ctx.in.byte(), env = ctx.in.byte(), then = ctx.in.byte();
  ctx.tampered = true;
  if (choice % 7 == 6) {
    lua_getfield(L, LUA_REGISTRYINDEX, anchor_name);
    const int anchor = lua_gettop(L);
    push_environment(L, env);
    if (lua_isfunction(L, anchor) && lua_istable(L, -1)) set_env(L, anchor);
  } else {
    lua_pushstring(L, anchor_name);
    switch (choice % 7) {
      case 0:
        lua_pushnil(L);
        break;
      case 1:
        lua_pushnumber(L, 5);
        break;
      case 2:
        lua_newtable(L);
        break;
      case 3:
        lua_rawgeti(L, idx_methods, free_slot);
        break;
      case 4:
        lua_rawgeti(L, idx_private, private_anchor);
        break;
      default:
        lua_rawgeti(L, idx_methods, 1 + env % (kind_count * older_methods));
        break;
    }
    lua_rawset(L, LUA_REGISTRYINDEX);
  }
  if (then & 1) reopen(L, (then >> 1) % 5);
}

}  // namespace lua_face
