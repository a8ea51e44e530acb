// Lua face of the cascade smoother.
#pragma once

#include "module/object.h"

namespace zivade {

extern const object_kind tov_kind;

// The module function "tov": builds one object.
int tov_lua_new(lua_State *L);

}  // namespace zivade
