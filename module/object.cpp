#include "module/object.h"

#include <cstring>

#include "module/module_env.h"

namespace zivade {

namespace {

constexpr const char *method_names[5] = {"init", "prepare", "save", "restore", "next"};

void *userdata_pointer(lua_State *L, int index) {
  void *p;
  std::memcpy(&p, lua_touserdata(L, index), sizeof p);
  return p;
}

void set_userdata_pointer(lua_State *L, int index, void *p) {
  std::memcpy(lua_touserdata(L, index), &p, sizeof p);
}

int kind_index(const object_kind &kind) {
  for (int k = 0; k < object_kind_count; ++k)
    if (object_kinds[k] == &kind) return k;
  return 0;
}

// Sets the shared free function as "__gc" of the metatable on top, unless it is there already
// (a script may have removed it through getmetatable, which would leak every later record).
void ensure_free_function(lua_State *L) {
  lua_pushliteral(L, "__gc");
  lua_rawget(L, -2);
  bool ours = lua_tocfunction(L, -1) == object_free;
  lua_pop(L, 1);
  if (ours) return;
  lua_pushliteral(L, "__gc");
  lua_rawgeti(L, LUA_ENVIRONINDEX, env_free_function);
  lua_rawset(L, -3);
}

}  // namespace

// With the host's cookie: the object must also be intact by the module's own tie (own_get_cookie),
// and hold the very record the host's cookie names. The tie, not the address, makes it the same
// object: a record freed by a direct call of the free function may have its address reused by a
// later object, whose "rawdata" would otherwise pass for this one's. Like own_get_cookie, it leaves
// its lookups on the stack.
void *host_object_record(lua_State *L, int index) {
  void *cookie = host_get_cookie(L, index);
  if (cookie == nullptr) return nullptr;
  return own_get_cookie(L, index) == cookie ? cookie : nullptr;
}

const object_kind *userdata_kind(lua_State *L, int index) {
  if (lua_type(L, index) != LUA_TUSERDATA || lua_objlen(L, index) != sizeof(void *)) return nullptr;
  lua_getfenv(L, index);
  const object_kind *found = nullptr;
  if (lua_type(L, -1) == LUA_TTABLE) {
    for (int k = 0; k < object_kind_count && found == nullptr; ++k) {
      push_kind_marker(L, object_kinds[k]);
      lua_rawget(L, -2);
      if (lua_type(L, -1) != LUA_TNIL) found = object_kinds[k];
      lua_pop(L, 1);
    }
  }
  lua_pop(L, 1);
  return found;
}

int object_new(lua_State *L, const object_kind &kind) {
  const int k = kind_index(kind);
  lua_createtable(L, 0, 0);
  int object = lua_gettop(L);
  // The userdata exists, armed with its free function, before the record does: whatever raises
  // from here on, the record has an owner and cannot leak.
  lua_newuserdata(L, sizeof(void *));
  int data = lua_gettop(L);
  set_userdata_pointer(L, data, nullptr);
  lua_rawgeti(L, LUA_ENVIRONINDEX, env_kind_table(k));
  int kind_table = lua_gettop(L);
  lua_pushvalue(L, kind_table);
  lua_setfenv(L, data);
  int created = luaL_newmetatable(L, kind.metatable_name);
  if (!created && lua_type(L, -1) != LUA_TTABLE) {
    // A script put something other than a table under the name (debug.getregistry()), which
    // luaL_newmetatable hands back as it is: a new metatable takes its place.
    lua_pop(L, 1);
    lua_pushnil(L);
    lua_setfield(L, LUA_REGISTRYINDEX, kind.metatable_name);
    created = luaL_newmetatable(L, kind.metatable_name);
  }
  if (created) {
    lua_rawgeti(L, LUA_ENVIRONINDEX, env_free_function);
    lua_setfield(L, -2, "__gc");
  } else {
    ensure_free_function(L);
  }
  lua_setmetatable(L, data);

  void *alloc_data;
  lua_Alloc alloc = lua_getallocf(L, &alloc_data);
  void *record = alloc(alloc_data, nullptr, 0, kind.record_size);
  if (record == nullptr) {
    lua_pushliteral(L, "not enough memory");
    return lua_error(L);
  }
  kind.reset(record);
  set_userdata_pointer(L, data, record);
  set_cookie(L, object, data, kind_table, record);

  lua_pushvalue(L, data);
  lua_setfield(L, object, "rawdata");
  for (int m = 0; m < 5; ++m) {
    lua_rawgeti(L, LUA_ENVIRONINDEX, env_kind_method(k, m));
    lua_setfield(L, object, method_names[m]);
  }
  lua_settop(L, object);
  return 1;
}

namespace {

int copy_record(lua_State *L, const object_kind &kind, bool from_first) {
  void *first = object_record(L, 1);
  if (first == nullptr) return 0;
  void *second = object_record(L, 2);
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

int object_free(lua_State *L) {
  const object_kind *kind = userdata_kind(L, 1);
  if (kind == nullptr) return 0;
  void *record = userdata_pointer(L, 1);
  if (record == nullptr) return 0;
  set_userdata_pointer(L, 1, nullptr);
  void *alloc_data;
  lua_Alloc alloc = lua_getallocf(L, &alloc_data);
  alloc(alloc_data, record, kind->record_size, 0);
  return 0;
}

}  // namespace zivade
