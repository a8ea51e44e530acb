#include "fuzz/lua_face/checks.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "fuzz/lua_face/allocator.h"
#include "fuzz/lua_face/context.h"
#include "fuzz/lua_face/model.h"
#include "fuzz/lua_face/report.h"
#include "fuzz/lua_face/values.h"

namespace lua_face {

const unsigned char zero_word[sizeof(void *)] = {};

void check_error(lua_State *L, int status, bool tamper_allowed, long raised_before, bool slots_written) {
  const char *message = lua_isstring(L, -1) ? lua_tostring(L, -1) : "(not a string)";
  // A finalizer that rewrote a frame's slots may leave Lua's own functions, called from that
  // frame, with a wrong value where they keep a table: they raise, which is a clean error.
  if (status == LUA_ERRRUN && slots_written) {
    ++stats.tamper_errors;
    lua_pop(L, 1);
    return;
  }
  // A constructor copies method names out of the kind table as keys: once a script has put nil
  // or NaN there, Lua's own rawset raises (the module checks the tables, not every slot).
  const bool tamper = std::strcmp(message, tamper_message) == 0 || std::strcmp(message, "table index is nil") == 0 ||
                      std::strcmp(message, "table index is NaN") == 0;
  if (status == LUA_ERRRUN && tamper_allowed && tamper) {
    ++stats.tamper_errors;
    lua_pop(L, 1);
    return;
  }
  // 5.1 raises a finalizer's error out of whatever ran the collector; 5.4 makes it a warning
  // (fuzz_warning), so there no call fails because of one.
  if (!lua54 && status == LUA_ERRRUN && ctx.raised != raised_before && std::strcmp(message, finalizer_message) == 0) {
    lua_pop(L, 1);
    return;
  }
  // Lua's own failures raise LUA_ERRMEM; the module's record allocation raises the same message
  // with lua_error (LUA_ERRRUN), since the Lua 5.1 API has no way to raise LUA_ERRMEM.
  if ((status != LUA_ERRMEM && status != LUA_ERRRUN) || std::strcmp(message, "not enough memory") != 0 || !heap.failed)
    finding("unexpected error (status %d): %s (allocator: growth %ld, failing at %ld, failed %d)", status, message,
            heap.count, heap.fail_at, (int)heap.failed);
  ctx.stopped = true;
}

void check_memory_error(lua_State *L, int status) { check_error(L, status, false, ctx.raised); }

void verify_records(lua_State *L) {
  for (int k = 0; k < ctx.object_count; ++k) {
    const object_model &o = ctx.objects[k];
    lua_rawgeti(L, idx_objud, k + 1);
    const bool data_alive = lua_type(L, -1) == LUA_TUSERDATA;
    lua_pop(L, 1);
    if (record_alive(L, k)) {
      // The free function (called directly, or by the collector on a "rawdata" gone) may mark
      // the block it released by clearing the seal; the rest stays.
      const bool released = (o.freed || ctx.tampered || !data_alive) &&
                            std::memcmp(o.block, zero_word, sizeof zero_word) == 0;
      const std::size_t from = released ? sizeof zero_word : 0;
      if (std::memcmp(static_cast<char *>(o.block) + from, o.header + from, header_size - from) != 0)
        finding("object %d: record header changed", k);
      if (std::memcmp(o.record, &o.shadow, kinds[o.kind].record_size) != 0)
        finding("object %d (%s): record differs from its shadow", k, kinds[o.kind].name);
    }
    lua_rawgeti(L, idx_objud, k + 1);
    if (lua_type(L, -1) == LUA_TUSERDATA) {
      if (raw_length(L, -1) != sizeof(void *)) finding("object %d: rawdata of size %d", k, (int)raw_length(L, -1));
      void *p;
      std::memcpy(&p, lua_touserdata(L, -1), sizeof p);
      if (p != nullptr && p != o.record) finding("object %d: userdata holds %p instead of its record %p", k, p, o.record);
      // Once the input has edited the kind tables, the free function may refuse a userdata.
      if (!ctx.tampered && o.freed != (p == nullptr))
        finding("object %d: userdata holds %p although %s", k, p, o.freed ? "freed" : "never freed");
    }
    lua_pop(L, 1);
  }
}

namespace {

bool is_io_metatable(lua_State *L, int idx) {
  lua_getfield(L, LUA_REGISTRYINDEX, "FILE*");
  const bool same = lua_rawequal(L, idx, -1) != 0;
  lua_pop(L, 1);
  return same;
}

void register_object(lua_State *L, int kind, int table, int data, int block) {
  const int o = ctx.object_count++;
  object_model &m = ctx.objects[o];
  m.kind = kind;
  m.freed = false;
  std::memcpy(&m.record, lua_touserdata(L, data), sizeof m.record);
  m.block = block != 0 ? lua_touserdata(L, block) : nullptr;
  if (m.block != nullptr) std::memcpy(m.header, m.block, header_size);
  shadow_init(m);
  // A new object's record is in its reset state before any init.
  if (m.record == nullptr || (m.block != nullptr && std::memcmp(m.record, &m.shadow, kinds[kind].record_size) != 0))
    finding("new %s object: record is not in its reset state", kinds[kind].name);
  lua_pushvalue(L, table);
  lua_pushinteger(L, 4 * o + 1);
  lua_rawset(L, idx_ident);
  lua_pushvalue(L, data);
  lua_pushinteger(L, 4 * o + 2);
  lua_rawset(L, idx_ident);
  lua_pushvalue(L, data);
  lua_rawseti(L, idx_objud, o + 1);
  if (block == 0) return;
  lua_pushvalue(L, block);
  lua_rawseti(L, idx_objrec, o + 1);
}

// Finds a new object's parts as a script would, through the environment `env` its constructor
// had: the kind table, the field it names "rawdata" in, and the block that userdata's
// environment holds.
// Pushes the userdata and the block and returns true when they fit: a pointer-sized userdata
// holding the address of the record that follows the block's header.
bool find_parts(lua_State *L, int env, int kind, int table) {
  const int base = lua_gettop(L);
  if (lua_istable(L, env)) {
    lua_rawgeti(L, env, 2 + kind);
    const int kt = base + 1;
    if (lua_istable(L, kt)) {
      lua_rawgeti(L, kt, 1);
      lua_rawget(L, table);
      const int data = base + 2;
      // The record block is the first entry of the userdata's environment.
      if (lua_type(L, data) == LUA_TUSERDATA) {
        push_env(L, data);
        lua_rawgeti(L, -1, 1);
        lua_remove(L, -2);
      } else {
        lua_pushnil(L);
      }
      const int block = base + 3;
      if (lua_type(L, data) == LUA_TUSERDATA && raw_length(L, data) == sizeof(void *) &&
          lua_type(L, block) == LUA_TUSERDATA && raw_length(L, block) > kinds[kind].record_size &&
          raw_length(L, block) - kinds[kind].record_size <= max_header) {
        void *held;
        std::memcpy(&held, lua_touserdata(L, data), sizeof held);
        const std::size_t header = raw_length(L, block) - kinds[kind].record_size;
        if (held == static_cast<char *>(lua_touserdata(L, block)) + header) {
          header_size = header;
          lua_remove(L, kt);
          return true;
        }
      }
    }
  }
  lua_settop(L, base);
  return false;
}

// A finalizer wrote the value at `idx` into a module function's frame during the last call.
bool written_into_frame(lua_State *L, int idx) {
  lua_rawgeti(L, idx_fin, 2);
  const int written = lua_gettop(L);
  const int count = static_cast<int>(raw_length(L, written));
  bool found = false;
  for (int k = 1; k <= count && !found; ++k) {
    lua_rawgeti(L, written, k);
    found = lua_rawequal(L, -1, idx) != 0;
    lua_pop(L, 1);
  }
  lua_pop(L, 1);
  return found;
}

}  // namespace

void check_foreign(lua_State *L) {
  lua_pushnil(L);
  while (lua_next(L, LUA_REGISTRYINDEX) != 0) {
    if (lua_istable(L, -1)) {
      lua_pushvalue(L, -1);
      lua_rawget(L, idx_modvals);
      const int code = static_cast<int>(lua_tointeger(L, -1));
      lua_pop(L, 1);
      const char *key = lua_type(L, -2) == LUA_TSTRING ? lua_tostring(L, -2) : nullptr;
      bool named = false;
      for (int k = 0; key != nullptr && k < kind_count && !named; ++k) named = std::strcmp(key, kinds[k].metatable_name) == 0;
      const bool metatable = (code & 1) != 0;
      if ((code != 0 && !metatable) || (metatable && !named))
        finding("the registry holds the module's own %s under %s (a %s%s)", metatable ? "metatable" : "table",
                key ? key : "a non-string key", luaL_typename(L, -2),
                lua_type(L, -2) == LUA_TNUMBER ? (lua_tonumber(L, -2) == 1 ? " 1" : " other than 1") : "");
    }
    lua_pop(L, 1);
  }
  lua_pushnil(L);
  while (lua_next(L, idx_watch) != 0) {
    const int table = lua_gettop(L) - 1, copy = lua_gettop(L);
    int entries = 0, copied = 0;
    lua_pushnil(L);
    while (lua_next(L, copy) != 0) {
      if (!(lua_type(L, -2) == LUA_TSTRING && std::strcmp(lua_tostring(L, -2), "zivade") == 0)) ++copied;
      lua_pop(L, 1);
    }
    // An empty table of the input's that a finalizer put in the slot of a table the module had
    // just made is, to the module, the table it made (only the slot names a new table): the
    // module fills it, as it would its own.
    if (copied == 0 && written_into_frame(L, table)) {
      if (verbose >= 1) std::fprintf(stderr, "  a finalizer's empty table taken for a new one\n");
      unwatch(L, table);
      lua_pop(L, 1);
      continue;
    }
    lua_pushnil(L);
    while (lua_next(L, table) != 0) {
      const bool skipped = lua_type(L, -2) == LUA_TSTRING && std::strcmp(lua_tostring(L, -2), "zivade") == 0;
      if (!skipped) {
        ++entries;
        lua_pushvalue(L, -2);
        lua_rawget(L, copy);
        // NaN, which a script may store as a value, equals nothing, itself included.
        const bool nans = lua_type(L, -1) == LUA_TNUMBER && lua_type(L, -2) == LUA_TNUMBER &&
                          std::isnan(lua_tonumber(L, -1)) && std::isnan(lua_tonumber(L, -2));
        if (!nans && !lua_rawequal(L, -1, -2))
          finding("the module wrote into a foreign table %s(key %s)",
                  is_globals(L, table) ? "(the globals) " : is_io_metatable(L, table) ? "(io's metatable) " : "",
                  lua_type(L, -3) == LUA_TSTRING ? lua_tostring(L, -3) : luaL_typename(L, -3));
        lua_pop(L, 1);
      }
      lua_pop(L, 1);
    }
    if (entries != copied) finding("the module removed entries from a foreign table");
    lua_pop(L, 1);
  }
}

void check_new_object(lua_State *L, int kind, int table, int env, bool exact) {
  if (lua_type(L, table) != LUA_TTABLE) finding("%s constructor returned a %s", kinds[kind].name, luaL_typename(L, table));
  if (exact) {
    if (lua_getmetatable(L, table)) finding("%s object has a metatable", kinds[kind].name);
    int fields = 0;
    lua_pushnil(L);
    while (lua_next(L, table) != 0) {
      ++fields;
      lua_pop(L, 1);
    }
    if (fields != 1 + method_count) finding("%s object has %d fields", kinds[kind].name, fields);
    for (int m = 0; m < method_count; ++m) {
      lua_getfield(L, table, method_names[m]);
      push_method(L, kind, m);
      if (!lua_rawequal(L, -1, -2)) finding("%s object: %s is not the kind's shared method", kinds[kind].name, method_names[m]);
      lua_pop(L, 2);
    }
    lua_getfield(L, table, "rawdata");
    const int data = lua_gettop(L);
    if (lua_type(L, data) != LUA_TUSERDATA || raw_length(L, data) != sizeof(void *))
      finding("%s object: rawdata is not a pointer-sized userdata", kinds[kind].name);
    if (!lua_getmetatable(L, data)) finding("%s rawdata has no metatable", kinds[kind].name);
    lua_pushliteral(L, "__gc");
    lua_rawget(L, -2);
    if (!is_free_function(L, lua_gettop(L))) finding("%s rawdata metatable: __gc is not the free function", kinds[kind].name);
    lua_settop(L, data - 1);
  }
  if (find_parts(L, env, kind, table)) {
    register_object(L, kind, table, lua_gettop(L) - 1, lua_gettop(L));
    lua_pop(L, 2);
    return;
  }
  // After tampering, the collector (stepped as the constructor returns) may already have taken
  // a record whose holder is gone; the object then has no state the model can see.
  if (exact) finding("new %s object: no record block found for its rawdata", kinds[kind].name);
  if (!lua_istable(L, env)) return;
  lua_rawgeti(L, env, 2 + kind);
  if (lua_istable(L, -1))
    lua_rawgeti(L, -1, 1);
  else
    lua_pushliteral(L, "rawdata");
  lua_rawget(L, table);
  if (lua_type(L, -1) != LUA_TUSERDATA || raw_length(L, -1) != sizeof(void *)) {
    lua_pop(L, 2);
    return;
  }
  register_object(L, kind, table, lua_gettop(L), 0);
  lua_pop(L, 2);
}

void check_module_table(lua_State *L) {
  if (lua_type(L, idx_module) != LUA_TTABLE) finding("luaopen_zivade returned a %s", luaL_typename(L, idx_module));
  int keys = 0;
  lua_pushnil(L);
  while (lua_next(L, idx_module) != 0) {
    ++keys;
    lua_pop(L, 1);
  }
  // The constructors and the string "math".
  if (keys != kind_count + 1) finding("module table holds %d keys", keys);
  lua_getfield(L, idx_module, "math");
  if (lua_type(L, -1) != LUA_TSTRING) finding("module table: math is a %s", luaL_typename(L, -1));
  lua_pop(L, 1);
  for (int k = 0; k < kind_count; ++k) {
    lua_getfield(L, idx_module, kinds[k].name);
    if (!lua_iscfunction(L, -1)) finding("module table: %s is not a C function", kinds[k].name);
    lua_rawseti(L, idx_ctors, k + 1);
  }
  lua_getglobal(L, "zivade");
  if (!lua_rawequal(L, -1, idx_module)) finding("the global zivade is not the module table");
  lua_pop(L, 1);
}

}  // namespace lua_face
