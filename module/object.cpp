#include "module/object.h"

#include <cstring>

#include "host/cookie.h"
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

int kind_slot(const object_kind &kind) {
  for (int k = 0; k < object_kind_count; ++k)
    if (object_kinds[k] == &kind) return env_first_kind + k;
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

const object_kind *userdata_kind(lua_State *L, int index) {
  if (lua_type(L, index) != LUA_TUSERDATA || lua_objlen(L, index) != sizeof(void *)) return nullptr;
  lua_getfenv(L, index);
  const object_kind *found = nullptr;
  if (lua_type(L, -1) == LUA_TTABLE) {
    lua_rawgeti(L, -1, kind_marker);
    if (lua_type(L, -1) == LUA_TLIGHTUSERDATA) {
      const void *marker = lua_touserdata(L, -1);
      for (int k = 0; k < object_kind_count; ++k)
        if (marker == object_kinds[k]) found = object_kinds[k];
    }
    lua_pop(L, 1);
  }
  lua_pop(L, 1);
  return found;
}

void *object_record(lua_State *L, int index, const object_kind &kind) {
  void *cookie = get_cookie(L, index);
  if (cookie == nullptr || lua_type(L, index) != LUA_TTABLE) return nullptr;
  lua_rawgeti(L, LUA_ENVIRONINDEX, env_rawdata_key);
  lua_rawget(L, index);
  // The free function empties the userdata, so a held pointer equal to the cookie is a live record.
  void *record = userdata_kind(L, -1) == &kind && userdata_pointer(L, -1) == cookie ? cookie : nullptr;
  lua_pop(L, 1);
  return record;
}

int object_new(lua_State *L, const object_kind &kind) {
  lua_createtable(L, 0, 0);
  int object = lua_gettop(L);
  // The userdata exists, armed with its free function, before the record does: whatever raises
  // from here on, the record has an owner and cannot leak.
  lua_newuserdata(L, sizeof(void *));
  int data = lua_gettop(L);
  set_userdata_pointer(L, data, nullptr);
  lua_rawgeti(L, LUA_ENVIRONINDEX, kind_slot(kind));
  int kind_table = lua_gettop(L);
  lua_pushvalue(L, kind_table);
  lua_setfenv(L, data);
  if (luaL_newmetatable(L, kind.metatable_name)) {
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

  lua_pushvalue(L, object);
  set_cookie(L, -1, record);
  lua_pop(L, 1);

  lua_pushvalue(L, data);
  lua_setfield(L, object, "rawdata");
  for (int m = 0; m < 5; ++m) {
    lua_rawgeti(L, kind_table, kind_first_method + m);
    lua_setfield(L, object, method_names[m]);
  }
  lua_settop(L, object);
  return 1;
}

namespace {

int copy_record(lua_State *L, const object_kind &kind, bool from_first) {
  void *first = object_record(L, 1, kind);
  if (first == nullptr) return 0;
  void *second = object_record(L, 2, kind);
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
