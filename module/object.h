// Smoother objects: a plain table with a cookie, a "rawdata" userdata, and nine methods. The
// record lives in a full userdata of its own, sealed (module/record.h), held by the environment
// of "rawdata", so it lives exactly as long as that userdata. The methods' environment, the
// kind's records table, maps each object table to its record with weak keys and values: an object
// finds its record while both live, the free function (the "rawdata" userdata's finalizer)
// releases it, and the collector frees it with "rawdata". Everything here is shared by both
// kinds; each kind supplies an object_kind. Why it is so: docs/design.md.
#pragma once

#include <cstddef>

#include <lua.hpp>

#include "host/cookie.h"
#include "module/env_slots.h"
#include "module/lua_version.h"
#include "module/record.h"

namespace zivade {

// What the object model needs of a kind; module/face.h makes one from a kind's descriptor.
struct object_kind {
  const char *name;            // the constructor's name in the module table
  const char *metatable_name;  // registry metatable of the kind's "rawdata" userdata
  std::size_t record_size;
  void (*reset)(void *record);
  lua_CFunction construct;
  // "init", "prepare", "save", "restore", "next", "run", "dump", "load", "peek", in the order
  // they are stored.
  lua_CFunction methods[method_count];
};

// The kinds in registration order (module/kinds.cpp); a kind's position fixes its slot in the
// module environment.
extern const object_kind *const object_kinds[];
extern const int object_kind_count;

// Constructor body: builds one object of `kind` and leaves it on the stack. Returns 1.
int object_new(lua_State *L, const object_kind &kind);

// A method's lookup comes in two halves, so that whatever may run Lua code comes first.
// First half: the host's cookie of the value at `index` (which may allocate, run finalizers, or
// raise), or, without the host's pair, a non-null placeholder. Null: the value has no state.
inline void *object_cookie(lua_State *L, int index) {
  static char placeholder;
  return host_has_cookies() ? host_get_cookie(L, index) : &placeholder;
}

// Second half, which allocates nothing and runs no Lua code, so the record stays valid until
// the method returns: the record of the value at `index` when it is an intact object of the
// method's kind (its private table is the kind's records table), and the host's cookie, if any,
// names that record; else null. It leaves one value above the arguments (its block, which keeps
// the record alive), so a method calls it before pushing results.
inline void *object_record(lua_State *L, int index, const object_kind &kind, void *cookie) {
  // Only the table itself finds its record (the records table maps it weakly, for as long as the
  // record lives), and the record names it: no edit of the table moves a record to another table.
  if (!private_is_table(L)) return nullptr;
  lua_pushvalue(L, index);
  lua_rawget(L, private_index);
  record_header header;
  void *record = sealed_record(L, -1, &kind, kind.record_size, &header);
  // The seal holds until the free function runs for the object's "rawdata" userdata: when that
  // is collected, or called by hand.
  if (record == nullptr || header.owner != lua_topointer(L, index)) return nullptr;
  if (host_has_cookies() && record != cookie) return nullptr;
  return record;
}

// Both halves, for a method with one object.
inline void *object_record(lua_State *L, int index, const object_kind &kind) {
  void *cookie = object_cookie(L, index);
  return cookie == nullptr ? nullptr : object_record(L, index, kind, cookie);
}

// "save": copies argument 1's record over argument 2's. "restore": the reverse. Return 0.
int object_save(lua_State *L, const object_kind &kind);
int object_restore(lua_State *L, const object_kind &kind);

// The "__gc" of both metatables: releases the record of a "rawdata" userdata of this module
// (breaks its seal, so that no method takes it again; the collector frees it with the userdata),
// and empties the userdata. Anything else it leaves alone.
int object_free(lua_State *L);

}  // namespace zivade
