// The module's own functions and tables as the target knows them: each function of every load
// by its code in idx_funcs, each table in idx_modvals, and the first load's private values in
// idx_private and idx_methods.
#pragma once

#include <lua.hpp>

namespace lua_face {

// The idx_funcs code of the value at `idx`, or 0.
int func_code(lua_State *L, int idx);
// Takes in the private values of the load whose constructors the module table holds, found as a
// script finds them with debug.getfenv; the first load's also into idx_private and idx_methods.
// Returns false when its environment is the one already known.
bool capture_load(lua_State *L, bool first);

}  // namespace lua_face
