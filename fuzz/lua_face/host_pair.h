// The host target's cookie pair (built with FUZZ_HOST_COOKIES): the tests' shared pair
// (tests/support/cookie_pair.h), exported as a host application's, whose every call a contract
// breach makes a finding, and which allocates inside each call when the input asks.
#pragma once

#include <lua.hpp>

namespace lua_face {

// Sets the pair's knobs and makes the state's cookie store, before the module is loaded: a
// finalizer running in the store's allocation inside a call could replace the slot it is built in.
void prepare_host_pair(lua_State *L);

}  // namespace lua_face
