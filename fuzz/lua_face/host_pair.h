// The host target's cookie pair (built with FUZZ_HOST_COOKIES): luax_setcookie and
// luax_getcookie, exported as a host application's, checking the tag and stack index of every
// call.
#pragma once

#include <lua.hpp>

namespace lua_face {

// Made before the module is loaded, so that neither function of the pair makes it: a finalizer
// running in that allocation could replace the slot it is built in.
void make_cookie_store(lua_State *L);

}  // namespace lua_face
