#include "module/module_env.h"

#include <cstdint>
#include <cstring>

namespace zivade {

namespace {

// Names its kind table, metatable and records table by address; sealed, so no script can make one.
struct kind_seal {
  std::uintptr_t seal;
  const void *table;
  const void *metatable;
  const void *records;
};

// Never called: its address identifies, in the registry, the environment an earlier load made.
int env_anchor(lua_State *) { return 0; }

constexpr const char *anchor_name = "zivade.environment";

// Names, in the registry, the copy of the module that serves the state: a copy loaded from
// another file has code, seals and kind tables of its own, and its objects and ours would
// silently refuse each other. Sealed by its bytes alone, which no script can write.
struct copy_mark {
  std::uint64_t magic;
  const void *copy;  // this copy's own address, copy_key
};
constexpr std::uint64_t copy_magic = 0x7a69766164652e31ull;
constexpr const char *copy_mark_name = "zivade.copy";
const char copy_key = 0;

// Raises when the registry names another copy of the module; else marks the state as this copy's.
void claim_state(lua_State *L) {
  lua_pushstring(L, copy_mark_name);
  lua_rawget(L, LUA_REGISTRYINDEX);
  if (lua_type(L, -1) == LUA_TUSERDATA && raw_length(L, -1) == sizeof(copy_mark)) {
    copy_mark found;
    std::memcpy(&found, lua_touserdata(L, -1), sizeof found);
    if (found.magic == copy_magic && found.copy != &copy_key)
      luaL_error(L, "zivade: another copy of the module, from another file, is loaded in this Lua state");
  }
  lua_pop(L, 1);
  lua_pushstring(L, copy_mark_name);
  const copy_mark mark{copy_magic, &copy_key};
  std::memcpy(push_new_userdata(L, sizeof mark, false), &mark, sizeof mark);
  if (!is_string(L, -2, copy_mark_name)) raise_tampered(L);
  lua_rawset(L, LUA_REGISTRYINDEX);
}

int kind_index(const object_kind &kind) {
  for (int k = 0; k < object_kind_count; ++k)
    if (object_kinds[k] == &kind) return k;
  return 0;
}

// Pushes `name` into the table at `table`, made as `made`, at integer slot `slot`.
void set_string_slot(lua_State *L, int table, const void *made, int slot, const char *name) {
  lua_pushstring(L, name);
  expect_table(L, table, made);
  lua_rawseti(L, table, slot);
}

// Builds kind k's table, with its metatable, records table and methods, and leaves it on the stack.
void push_new_kind_table(lua_State *L, const object_kind &kind, int env, const void *env_made) {
  const void *table_made = push_new_table(L, kind_slots, 0);
  const int table = lua_gettop(L);
  const void *metatable_made = push_new_table(L, 0, 1);
  const int metatable = lua_gettop(L);
  const void *records_made = push_new_table(L, 0, 0);
  const int records = lua_gettop(L);
  void *block = push_new_userdata(L, sizeof(kind_seal), false);
  const kind_seal seal{seal_of(block, &kind, kind_purpose), table_made, metatable_made, records_made};
  std::memcpy(block, &seal, sizeof seal);
  expect_table(L, table, table_made);
  lua_rawseti(L, table, kind_seal_slot);

  // Weak keys and values: an entry lives as long as its object table and its record.
  const void *weak_made = push_new_table(L, 0, 1);
  lua_pushliteral(L, "__mode");
  lua_pushliteral(L, "kv");
  expect_table(L, -3, weak_made);
  lua_rawset(L, -3);
  expect_table(L, records, records_made);
  lua_setmetatable(L, records);

  lua_pushliteral(L, "__gc");
  expect_table(L, env, env_made);
  lua_rawgeti(L, env, env_free_function);
  expect_table(L, metatable, metatable_made);
  lua_rawset(L, metatable);
  expect_table(L, table, table_made);
  lua_pushvalue(L, metatable);
  lua_rawseti(L, table, kind_metatable);

  set_string_slot(L, table, table_made, kind_rawdata_name, "rawdata");
  for (int m = 0; m < method_count; ++m) {
    set_string_slot(L, table, table_made, kind_first_name + m, method_names[m]);
    push_function_in_env(L, kind.methods[m], records, records_made);
    expect_table(L, table, table_made);
    lua_rawseti(L, table, kind_first_method + m);
  }
  expect_table(L, table, table_made);
  lua_pushvalue(L, records);
  lua_rawseti(L, table, kind_records);
  lua_settop(L, table);
}

// True when the table at `env` is an intact module environment: its free function and every
// kind table are the module's own.
bool intact_env(lua_State *L, int env) {
  lua_rawgeti(L, env, env_free_function);
  bool intact = lua_tocfunction(L, -1) == object_free;
  lua_pop(L, 1);
  for (int k = 0; intact && k < object_kind_count; ++k) {
    int table = push_kind_table(L, env, *object_kinds[k]);
    intact = table != 0 && push_kind_metatable(L, table) != 0 && push_kind_records(L, table) != 0;
    if (table != 0) lua_settop(L, table - 1);
  }
  return intact;
}

bool push_existing_env(lua_State *L) {
  lua_pushstring(L, anchor_name);
  lua_rawget(L, LUA_REGISTRYINDEX);
  if (lua_tocfunction(L, -1) == env_anchor) {
    push_function_private(L, -1);
    lua_remove(L, -2);
    if (lua_type(L, -1) == LUA_TTABLE && intact_env(L, lua_gettop(L))) return true;
  }
  lua_pop(L, 1);
  return false;
}

}  // namespace

// Checked after the function is made, which may run a finalizer.
void push_function_in_env(lua_State *L, lua_CFunction f, int env, const void *made) {
  push_function_for_private(L, f);
  // From Lua 5.3 on the collector steps after the push: the new function's slot is checked too.
  if (lua_tocfunction(L, -1) != f) raise_tampered(L);
  expect_table(L, env, made);
  lua_pushvalue(L, env);
  set_function_private(L, -2);
}

void expect_table(lua_State *L, int index, const void *made) {
  // The type too: a userdata's block may sit where a collected table was.
  if (lua_type(L, index) != LUA_TTABLE || lua_topointer(L, index) != made) raise_tampered(L);
}

void *push_new_userdata(lua_State *L, std::size_t size, bool held) {
  void *block = held ? new_held_userdata(L, size) : new_userdata(L, size);
  if (!is_block(L, -1, block, size)) raise_tampered(L);
  return block;
}

const void *push_new_table(lua_State *L, int narr, int nrec) {
  lua_createtable(L, narr, nrec);
  if (lua_type(L, -1) != LUA_TTABLE || lua_getmetatable(L, -1) != 0) raise_tampered(L);
  lua_pushnil(L);
  if (lua_next(L, -2) != 0) raise_tampered(L);
  return lua_topointer(L, -1);
}

bool is_string(lua_State *L, int index, const char *text) {
  return lua_type(L, index) == LUA_TSTRING && std::strcmp(lua_tostring(L, index), text) == 0;
}

int raise_tampered(lua_State *L) {
  lua_pushstring(L, "zivade: a script replaced the module's own values");
  return lua_error(L);
}

int push_kind_table(lua_State *L, int env, const object_kind &kind) {
  lua_rawgeti(L, env, env_kind_table(kind_index(kind)));
  const int table = lua_gettop(L);
  if (lua_type(L, table) == LUA_TTABLE) {
    lua_rawgeti(L, table, kind_seal_slot);
    void *block = lua_touserdata(L, -1);
    if (block != nullptr && raw_length(L, -1) == sizeof(kind_seal)) {
      kind_seal seal;
      std::memcpy(&seal, block, sizeof seal);
      if (seal.seal == seal_of(block, &kind, kind_purpose) && seal.table == lua_topointer(L, table)) {
        lua_pop(L, 1);
        return table;
      }
    }
  }
  lua_settop(L, table - 1);
  return 0;
}

namespace {

// Pushes the table in `slot` of the kind table at `table` (from push_kind_table) and returns its
// index, when it is the one the kind seal's `made` member names; else pushes nothing, returns 0.
int push_sealed_table(lua_State *L, int table, int slot, const void *kind_seal::*made) {
  lua_rawgeti(L, table, kind_seal_slot);
  kind_seal seal;
  std::memcpy(&seal, lua_touserdata(L, -1), sizeof seal);  // push_kind_table checked it
  lua_pop(L, 1);
  lua_rawgeti(L, table, slot);
  if (lua_type(L, -1) == LUA_TTABLE && lua_topointer(L, -1) == seal.*made) return lua_gettop(L);
  lua_pop(L, 1);
  return 0;
}

}  // namespace

int push_kind_metatable(lua_State *L, int table) {
  return push_sealed_table(L, table, kind_metatable, &kind_seal::metatable);
}

int push_kind_records(lua_State *L, int table) {
  return push_sealed_table(L, table, kind_records, &kind_seal::records);
}

void push_module_env(lua_State *L) {
  claim_state(L);
  // A second load in the same state reuses the first one's environment, so that objects built
  // before and after it share one set of kind tables.
  if (push_existing_env(L)) return;

  const void *env_made = push_new_table(L, env_kind_table(object_kind_count) - 1, 0);
  const int env = lua_gettop(L);
  push_function_in_env(L, object_free, env, env_made);
  expect_table(L, env, env_made);
  lua_rawseti(L, env, env_free_function);
  for (int k = 0; k < object_kind_count; ++k) {
    push_new_kind_table(L, *object_kinds[k], env, env_made);
    expect_table(L, env, env_made);
    lua_rawseti(L, env, env_kind_table(k));
    lua_settop(L, env);
  }

  lua_pushstring(L, anchor_name);
  push_function_in_env(L, env_anchor, env, env_made);
  if (!is_string(L, -2, anchor_name)) raise_tampered(L);
  lua_rawset(L, LUA_REGISTRYINDEX);
}

}  // namespace zivade
