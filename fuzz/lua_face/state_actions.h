// The action of the methods that take or give a record whole: dump, load (of kept dumps as they
// were, cut short, changed, with a forged CRC, or of any value) and peek (on any values, or
// against a twin's next).
#pragma once

#include <lua.hpp>

namespace lua_face {

void act_state(lua_State *L);

}  // namespace lua_face
