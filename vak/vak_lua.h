// Lua face of the adaptive smoother.
#pragma once

#include "module/object.h"

namespace zivade {

extern const object_kind vak_kind;

// The module function "vak": builds one object.
int vak_lua_new(lua_State *L);

}  // namespace zivade
