// The floor of a method call: an object whose "next" converts its argument and returns it. No
// lookup, no step; no C method of any module can cost less. And the floor with the step: objects
// whose "next" runs vak_next or tov_next on one record of the module's own (no lookup), so that
// the step's cost inside the interpreter's loop shows beside its cost in core_bench.
#include <cstring>

#include <lua.hpp>

#include "module/env_slots.h"
#include "tov/tov_state.h"
#include "vak/vak_state.h"

namespace {

int floor_next(lua_State *L) {
  lua_pushnumber(L, lua_tonumber(L, 2));
  return 1;
}

int floor_nothing(lua_State *) { return 0; }

vak_state vak_record;
tov_state tov_record;

int floor_vak_next(lua_State *L) {
  lua_pushnumber(L, vak_next(&vak_record, lua_tonumber(L, 2)));
  return 1;
}

int floor_tov_next(lua_State *L) {
  lua_pushnumber(L, tov_next(&tov_record, lua_tonumber(L, 2)));
  return 1;
}

// An object of the module's shape: a table sized as the module sizes it, with its fields stored in
// the same order (module/env_slots.h), so that the interpreter finds "next" in it exactly as fast
// (from 5.2 on string hashes are seeded per Lua state: where a key lands may change from run to
// run, but never between this table and the module's), and methods shared by all objects
// (upvalue 2 of the constructor for "next", upvalue 1 for the others), as the module's are.
int floor_new(lua_State *L) {
  lua_createtable(L, 0, 1 + zivade::method_count);
  lua_newuserdata(L, sizeof(void *));
  lua_setfield(L, -2, "rawdata");
  for (const char *name : zivade::method_names) {
    lua_pushvalue(L, lua_upvalueindex(std::strcmp(name, "next") == 0 ? 2 : 1));
    lua_setfield(L, -2, name);
  }
  return 1;
}

// Does nothing: bench/lua/calls.lua calls it between the stretches it counts, and callgrind dumps
// its counts as each call begins (--dump-before).
int floor_mark(lua_State *) { return 0; }

// One object per call of new_vak or new_tov: they share the one record, prepared as the
// benchmark prepares the module's objects.
void prepare_records() {
  vak_init(&vak_record);
  vak_prepare(&vak_record, 0, 14);
  tov_init(&tov_record);
  tov_prepare(&tov_record, 10);
}

void set_constructor(lua_State *L, const char *name, lua_CFunction next) {
  lua_pushcfunction(L, floor_nothing);
  lua_pushcfunction(L, next);
  lua_pushcclosure(L, floor_new, 2);
  lua_setfield(L, -2, name);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int luaopen_zivade_floor(lua_State *L) {
  prepare_records();
  lua_createtable(L, 0, 4);
  set_constructor(L, "new", floor_next);
  set_constructor(L, "new_vak", floor_vak_next);
  set_constructor(L, "new_tov", floor_tov_next);
  lua_pushcfunction(L, floor_mark);
  lua_setfield(L, -2, "mark");
  return 1;
}
