// The module environment: one private table per Lua state, the environment of every C function
// of the module. It holds the fallback cookies (weak keys) and, per kind, the kind table that
// marks the kind's userdata. Scripts reach it only through the debug library.
#pragma once

#include <lua.hpp>

namespace zivade {

// Integer slots of the module environment.
constexpr int env_rawdata_key = 1;   // the interned string "rawdata"
constexpr int env_free_function = 2;  // the shared "__gc"
constexpr int env_first_kind = 3;     // kind tables follow, one per object kind, in registration order

// Slots of a kind table. The table is the environment of the kind's userdata; slot 1 holds the
// kind's address as a light userdata, which no script can produce.
constexpr int kind_marker = 1;
constexpr int kind_first_method = 2;  // the five shared method closures follow

// Pushes the environment of an earlier load in this Lua state, or a new one.
void push_module_env(lua_State *L);

}  // namespace zivade
