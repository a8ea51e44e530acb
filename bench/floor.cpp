// The floor of a method call: an object whose "next" converts its argument and returns it. No
// lookup, no step; no C method of any module can cost less. And the floor with the step: objects
// whose "next" runs vak_next or tov_next on one record of the module's own (no lookup), so that
// the step's cost inside the interpreter's loop shows beside its cost in core_bench.
#include <lua.hpp>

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

// An object of the module's shape: the same six fields stored in the same order, so that the
// interpreter finds "next" in it exactly as fast, and methods shared by all objects (upvalues 1
// and 2 of the constructor), as the module's are.
int floor_new(lua_State *L) {
  lua_createtable(L, 0, 0);
  lua_newuserdata(L, sizeof(void *));
  lua_setfield(L, -2, "rawdata");
  const char *names[] = {"init", "prepare", "save", "restore"};
  for (const char *name : names) {
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_setfield(L, -2, name);
  }
  lua_pushvalue(L, lua_upvalueindex(2));
  lua_setfield(L, -2, "next");
  return 1;
}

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
  lua_createtable(L, 0, 3);
  set_constructor(L, "new", floor_next);
  set_constructor(L, "new_vak", floor_vak_next);
  set_constructor(L, "new_tov", floor_tov_next);
  return 1;
}
