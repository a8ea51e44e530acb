// The module's private tables, one set per Lua state. Scripts reach them only through the debug
// library, and may then change anything in them; so whatever the module writes into, it first
// proves to be its own, by seals in userdata that no script can write (module/record.h).
#pragma once

#include <cstddef>

#include <lua.hpp>

#include "module/env_slots.h"
#include "module/object.h"

namespace zivade {

// Raises "zivade: a script replaced the module's own values", for when a script has replaced what
// the module keeps in its tables or stack slots. (A finalizer that runs while the message is
// pushed may replace even that: the error is then the script's value.)
int raise_tampered(lua_State *L);

// The checks of a function's own stack slots, which a finalizer running inside an allocation may
// have replaced (debug.setlocal); neither allocates.
// Raises unless the value at `index` is still the table `made` names (as lua_topointer gives it).
void expect_table(lua_State *L, int index, const void *made);
// Pushes a new userdata of `size` bytes (with room for a holder when `held`) and returns its block;
// raises unless its slot still holds it: from Lua 5.3 on the collector steps after the push, and
// a finalizer may have replaced the slot and let the block be freed before the module wrote in it.
void *push_new_userdata(lua_State *L, std::size_t size, bool held);
// Pushes a new table and returns its address; raises unless its slot then holds a table as new
// ones are, empty and without a metatable: from Lua 5.3 on the collector steps after the push, and
// a finalizer may have put any table there (one of the module's, a script's object, the globals).
const void *push_new_table(lua_State *L, int narr, int nrec);
// True when the value at `index` is the string `text`.
bool is_string(lua_State *L, int index, const char *text);

// Pushes a C function whose private table is the table at `env`, made as `made` (checked after
// the function is made, which may run a finalizer).
void push_function_in_env(lua_State *L, lua_CFunction f, int env, const void *made);

// Pushes the environment of an earlier load in this Lua state when it is intact, or a new one.
// Raises when a copy of the module from another file was loaded into this state first.
void push_module_env(lua_State *L);

// Pushes the kind table of `kind` found in the module environment at `env` and returns its
// index, when it is this module's own; else pushes nothing and returns 0. Allocates nothing and
// runs no Lua code.
int push_kind_table(lua_State *L, int env, const object_kind &kind);

// Pushes the kind's metatable from the kind table at `table` (from push_kind_table) and returns
// its index, when it is the one made with that table; else pushes nothing and returns 0.
int push_kind_metatable(lua_State *L, int table);

// Likewise the kind's records table, the environment of its methods.
int push_kind_records(lua_State *L, int table);

}  // namespace zivade
