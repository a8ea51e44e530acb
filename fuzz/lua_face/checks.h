// The checks besides the sanitizers' that do not judge a single call: the errors a protected
// call may raise, the records against their shadows after every action, the tables the module
// must never write, a constructor's new object, and the module table of the first load.
#pragma once

#include <lua.hpp>

namespace lua_face {

// What a protected call of the module may raise besides Lua's own memory error: the tamper error
// once the input or a finalizer has changed the module's values, and a finalizer's own error.
void check_error(lua_State *L, int status, bool tamper_allowed, long raised_before, bool slots_written = false);
// Only an injected allocation failure may stop a call.
void check_memory_error(lua_State *L, int status);
// Every record block still alive holds its header as built and a record equal to the shadow;
// every live userdata of the module holds its own record's address, or null once freed.
void verify_records(lua_State *L);
// The module wrote only into its own tables: no foreign table it was handed as an environment
// (or the globals, or io's metatable) changed, and the registry holds its tables only under the
// kinds' metatable names (its metatables; the kind tables and environment never).
void check_foreign(lua_State *L);
// Checks a constructor's result at `table`, built with the environment at `env`. Before any
// tampering: exactly "rawdata" and the kind's shared methods as fields, and the free function as
// the "__gc" of the userdata's metatable.
void check_new_object(lua_State *L, int kind, int table, int env, bool exact);
// The first load's module table holds exactly the constructors, which go into idx_ctors, and
// the string "math".
void check_module_table(lua_State *L);

}  // namespace lua_face
