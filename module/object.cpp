#include "module/object.h"

#include <cstring>

#include "module/module_env.h"

namespace zivade {

namespace {

// Raises unless the "rawdata" slot still holds the userdata made there, untouched: its block
// and length (a smaller userdata may take a freed block's address), no metatable yet and
// nothing written in it, since the constructor is about to set both.
void expect_data(lua_State *L, int index, const void *block) {
  const void *zero = nullptr;
  if (!is_block(L, index, block, sizeof(void *)) || std::memcmp(block, &zero, sizeof zero) != 0 ||
      lua_getmetatable(L, index) != 0)
    raise_tampered(L);
}

// Raises unless the record slot still holds the block made there, headed as it was made.
void expect_record(lua_State *L, int index, const void *block, std::size_t size, const record_header &header) {
  if (!is_block(L, index, block, size) || std::memcmp(block, &header, sizeof header) != 0) raise_tampered(L);
}

}  // namespace

// Everything that can allocate, and so run a finalizer that replaces this function's stack
// slots, comes first; then the checks that those slots still hold what was made there and that
// the tables written into are the module's own; then writes that cannot run Lua code.
int object_new(lua_State *L, const object_kind &kind) {
  const int base = lua_gettop(L);
  const int object = base + 1, data = base + 2, holder = base + 3;
  const int name = base + 4, gc = base + 5;
  const void *object_made = push_new_table(L, 0, 1 + method_count);
  void *data_block = push_new_userdata(L, sizeof(void *), true);
  std::memset(data_block, 0, sizeof(void *));
  void *block = push_new_userdata(L, record_offset + kind.record_size, false);
  const record_header header{seal_of(block, &kind, record_purpose), data_block, object_made};
  std::memcpy(block, &header, sizeof header);
  void *record = static_cast<char *>(block) + record_offset;
  kind.reset(record);
  // The record lives as long as its "rawdata" userdata, whose holder table holds it: a table made
  // after both and filled before anything else allocates. From Lua 5.3 on the collector steps
  // after the push, so a finalizer may already have replaced it: its slot is checked too.
  push_new_table(L, 1, 0);
  expect_data(L, data, data_block);
  expect_record(L, holder, block, record_offset + kind.record_size, header);
  lua_pushvalue(L, holder);
  lua_rawseti(L, -2, 1);
  set_holder(L, data);
  if (host_has_cookies()) {
    // The host's pair gets the table made here, or nothing.
    if (lua_type(L, object) != LUA_TTABLE || lua_topointer(L, object) != object_made) return raise_tampered(L);
    lua_pushvalue(L, object);
    host_set_cookie(L, record);
    lua_settop(L, holder);
  }
  lua_pushstring(L, kind.metatable_name);
  lua_pushliteral(L, "__gc");

  // From here on nothing allocates or runs Lua code: what is checked stays so.
  if (!private_is_table(L)) return raise_tampered(L);
  const int table = push_kind_table(L, private_index, kind);
  const int metatable = table != 0 ? push_kind_metatable(L, table) : 0;
  const int records = metatable != 0 ? push_kind_records(L, table) : 0;
  if (records == 0 || lua_type(L, object) != LUA_TTABLE || lua_topointer(L, object) != object_made ||
      lua_gettop(L) != records || !is_string(L, name, kind.metatable_name) || !is_string(L, gc, "__gc"))
    return raise_tampered(L);
  expect_data(L, data, data_block);
  expect_record(L, holder, block, record_offset + kind.record_size, header);
  // The field names and methods the kind table keeps, as made (a script may have edited them).
  bool fields_intact = true;
  lua_rawgeti(L, table, kind_rawdata_name);
  fields_intact = is_string(L, -1, "rawdata");
  lua_pop(L, 1);
  for (int m = 0; fields_intact && m < method_count; ++m) {
    lua_rawgeti(L, table, kind_first_name + m);
    lua_rawgeti(L, table, kind_first_method + m);
    fields_intact = is_string(L, -2, method_names[m]) && lua_tocfunction(L, -1) == kind.methods[m];
    lua_pop(L, 2);
  }
  if (!fields_intact) return raise_tampered(L);

  // The registry names the kind's metatable unless a script put something else there, which
  // is left alone: the module's userdata take only the module's own metatable.
  lua_pushvalue(L, name);
  lua_rawget(L, LUA_REGISTRYINDEX);
  if (lua_isnil(L, -1)) {
    lua_pushvalue(L, name);
    lua_pushvalue(L, metatable);
    lua_rawset(L, LUA_REGISTRYINDEX);
  }
  lua_settop(L, records);
  // A script may have removed or replaced the free function: the metatable gets it back.
  lua_pushvalue(L, gc);
  lua_rawget(L, metatable);
  const bool has_free = lua_tocfunction(L, -1) == object_free;
  lua_pop(L, 1);
  if (!has_free) {
    lua_rawgeti(L, private_index, env_free_function);
    if (lua_tocfunction(L, -1) == object_free) {
      lua_pushvalue(L, gc);
      lua_insert(L, -2);
      lua_rawset(L, metatable);
    } else {
      lua_pop(L, 1);
    }
  }

  lua_pushvalue(L, metatable);
  lua_setmetatable(L, data);
  std::memcpy(data_block, &record, sizeof record);
  lua_pushvalue(L, object);
  lua_pushvalue(L, holder);
  lua_rawset(L, records);

  lua_rawgeti(L, table, kind_rawdata_name);
  lua_pushvalue(L, data);
  lua_rawset(L, object);
  for (int m = 0; m < method_count; ++m) {
    lua_rawgeti(L, table, kind_first_name + m);
    lua_rawgeti(L, table, kind_first_method + m);
    lua_rawset(L, object);
  }
  lua_settop(L, object);
  return 1;
}

namespace {

// Both host lookups, which may run Lua code, come before both checks, which cannot.
int copy_record(lua_State *L, const object_kind &kind, bool from_first) {
  // A missing argument 2 reads as nil, not as what the first check pushes.
  lua_settop(L, 2);
  void *first_cookie = object_cookie(L, 1);
  if (first_cookie == nullptr) return 0;
  void *second_cookie = object_cookie(L, 2);
  if (second_cookie == nullptr) return 0;
  void *first = object_record(L, 1, kind, first_cookie);
  if (first == nullptr) return 0;
  void *second = object_record(L, 2, kind, second_cookie);
  if (second == nullptr || second == first) return 0;
  if (from_first)
    std::memcpy(second, first, kind.record_size);
  else
    std::memcpy(first, second, kind.record_size);
  return 0;
}

}  // namespace

int object_save(lua_State *L, const object_kind &kind) { return copy_record(L, kind, true); }

int object_restore(lua_State *L, const object_kind &kind) { return copy_record(L, kind, false); }

// Allocates nothing and runs no Lua code. The block stays until the collector finds it
// unreachable: a method running now holds it on its stack.
int object_free(lua_State *L) {
  if (lua_type(L, 1) != LUA_TUSERDATA || raw_length(L, 1) != sizeof(void *)) return 0;
  // The record the userdata's holder holds, if any; the holder is only a route.
  push_holder(L, 1);
  if (lua_type(L, -1) != LUA_TTABLE) return 0;
  lua_rawgeti(L, -1, 1);
  for (int k = 0; k < object_kind_count; ++k) {
    const object_kind &kind = *object_kinds[k];
    // Only the userdata that a sealed record names, holding that record's address, is the
    // module's own "rawdata": anything else (io.stdout, say) is left alone.
    record_header header;
    void *record = sealed_record(L, -1, &kind, kind.record_size, &header);
    if (record != nullptr && holds_record(L, 1, header, record)) {
      header.seal = 0;
      std::memcpy(lua_touserdata(L, -1), &header, sizeof header);
      std::memset(lua_touserdata(L, 1), 0, sizeof(void *));
      return 0;
    }
  }
  return 0;
}

}  // namespace zivade
