// Smoother objects: a plain table with a cookie, a "rawdata" userdata that owns the record, and
// five methods. Everything here is shared by both kinds; each kind supplies an object_kind.
#pragma once

#include <cstddef>

#include <lua.hpp>

#include "host/cookie.h"

namespace zivade {

struct object_kind {
  const char *metatable_name;  // registry metatable of the kind's "rawdata" userdata
  std::size_t record_size;
  void (*reset)(void *record);
  // "init", "prepare", "save", "restore", "next", in the order they are stored.
  lua_CFunction methods[5];
};

// The kinds in registration order; a kind's position fixes its slot in the module environment.
extern const object_kind *const object_kinds[];
extern const int object_kind_count;

// Constructor body: builds one object of `kind` and leaves it on the stack. Returns 1.
int object_new(lua_State *L, const object_kind &kind);

// object_record with the host's cookie pair.
void *host_object_record(lua_State *L, int index);

// Called by a method, whose environment (its kind's kind table) fixes the kind: the record of the
// object at `index` when it is an intact object of that kind: its "rawdata" is the module's own
// userdata of that kind and still holds the very record its cookie names. Else null. It leaves up
// to three values above the arguments: a method calls it first and takes its results from the top.
inline void *object_record(lua_State *L, int index) {
  // With the module's own cookies the cookie lookup is the whole check (host/cookie.h).
  return host_has_cookies() ? host_object_record(L, index) : own_get_cookie(L, index);
}

// The kind of a "rawdata" userdata of this module at `index`, or null for any other value.
const object_kind *userdata_kind(lua_State *L, int index);

// "save": copies argument 1's record over argument 2's. "restore": the reverse. Return 0.
int object_save(lua_State *L, const object_kind &kind);
int object_restore(lua_State *L, const object_kind &kind);

// The "__gc" of both metatables: frees the record once and empties the userdata.
int object_free(lua_State *L);

}  // namespace zivade
