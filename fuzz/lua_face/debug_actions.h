// The actions that use the debug library on the module's private values: environments read and
// replaced, the private tables edited or walked, the registry anchor of the module environment.
#pragma once

#include <lua.hpp>

namespace lua_face {

// debug.getfenv on a function or userdata of the module, its result collected; then, unless
// the input only looks, debug.setfenv with another table.
void act_setfenv(lua_State *L);
// Edits of the module's private tables, as reached through debug.getfenv.
void act_private(lua_State *L);
// pairs() over a private table, or over the environment of a function or userdata of the
// module: keys and values join the pool, for use as arguments.
void act_collect(lua_State *L);
// The registry's anchor of the module environment removed, replaced, or its function's
// environment replaced; then, if the input likes, the module reopened.
void act_anchor(lua_State *L);

}  // namespace lua_face
