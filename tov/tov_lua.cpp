/*
 * Binds the cascade smoother to Lua methods that take their record from argument 1. Without a
 * record, init and prepare do nothing and next returns nil. Save, restore, run and creation go
 * through the shared object code, driven by tov_kind.
 */
#include "tov/tov_lua.h"

#include "module/fp_env.h"
#include "module/numbers.h"
#include "module/run.h"
#include "tov/tov_state.h"

namespace zivade {

namespace {

tov_state *record(lua_State *L) { return static_cast<tov_state *>(object_record(L, 1, tov_kind)); }

void reset(void *r) { tov_init(static_cast<tov_state *>(r)); }

int lua_init(lua_State *L) {
  if (tov_state *s = record(L)) tov_init(s);
  return 0;
}

int lua_prepare(lua_State *L) {
  if (tov_state *s = record(L)) {
    const fp_saved host = fp_enter();
    // A missing length reads as 0, which tov_prepare treats as 1, so alpha is 3 / (1 + 2) = 1.
    tov_prepare(s, to_int32(lua_tonumber(L, 2)));
    fp_leave(host);
  }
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
  // A numeric string converts in the module's floating-point state too.
  const fp_saved host = fp_enter();
  // An argument that is no number reads as 0.0, which is finite and so enters the averages.
  const double y = tov_next(s, lua_tonumber(L, 2));
  fp_leave(host);
  lua_pushnumber(L, y);
  return 1;
}

int lua_run(lua_State *L) { return object_run<tov_state, tov_next>(L, tov_kind); }

}  // namespace

// Filled by position, so the methods must keep this order.
const object_kind tov_kind = {"__tov_metatableregc", sizeof(tov_state), reset,
                              {lua_init, lua_prepare, lua_save, lua_restore, lua_next, lua_run}};

int tov_lua_new(lua_State *L) { return object_new(L, tov_kind); }

}  // namespace zivade
