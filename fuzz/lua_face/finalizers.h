// Finalizers made by the input: inside a module function they rewrite its stack slots, swap
// proxies into them, free an object, take its record out of its "rawdata" environment or raise;
// and the collector's pace, which makes them run at nearly every allocation.
#pragma once

#include <lua.hpp>

namespace lua_face {

// The finalizers' "__gc", a closure whose upvalues are idx_objud, idx_methods, idx_fin and
// idx_private.
int fuzz_finalizer(lua_State *L);
// Finalizers (newproxy(true) with a "__gc"), dropped at once: each runs at the next cycle, and
// with fin_renew at every cycle after.
void act_finalizer(lua_State *L);
// collectgarbage("setpause"/"setstepmul"): a collection at nearly every allocation; in 5.4
// also the generational mode.
void act_gc_pace(lua_State *L);
#if LUA_VERSION_NUM >= 504
// The state's warning function: 5.4 reports a finalizer's error as "error in __gc (message)"
// and carries on; only errors a finalizer may raise are accepted.
void fuzz_warning(void *ud, const char *piece, int tocont);
#endif

}  // namespace lua_face
