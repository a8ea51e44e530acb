#include "tov/tov_lua.h"

#include "module/numbers.h"
#include "tov/tov_state.h"

namespace zivade {

namespace {

tov_state *record(lua_State *L) { return static_cast<tov_state *>(object_record(L, 1)); }

void reset(void *r) { tov_init(static_cast<tov_state *>(r)); }

int lua_init(lua_State *L) {
  if (tov_state *s = record(L)) tov_init(s);
  return 0;
}

int lua_prepare(lua_State *L) {
  if (tov_state *s = record(L)) tov_prepare(s, to_int32(lua_tonumber(L, 2)));
  return 0;
}

int lua_save(lua_State *L) { return object_save(L, tov_kind); }

int lua_restore(lua_State *L) { return object_restore(L, tov_kind); }

int lua_next(lua_State *L) {
  tov_state *s = record(L);
  if (s == nullptr) {
    lua_pushnil(L);
    return 1;
  }
  lua_pushnumber(L, tov_next(s, lua_tonumber(L, 2)));
  return 1;
}

}  // namespace

const object_kind tov_kind = {"__tov_metatableregc", sizeof(tov_state), reset,
                              {lua_init, lua_prepare, lua_save, lua_restore, lua_next}};

int tov_lua_new(lua_State *L) { return object_new(L, tov_kind); }

}  // namespace zivade
