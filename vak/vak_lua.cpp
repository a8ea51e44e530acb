/*
 * Lua methods find their record at stack index 1 and pass it to the smoother or the shared object
 * helpers. Without a record, init and prepare do nothing and next returns nil. Number conversion
 * and arithmetic in prepare and next run between fp_enter and fp_leave.
 */
#include "vak/vak_lua.h"

#include "module/fp_env.h"
#include "module/numbers.h"
#include "module/run.h"
#include "vak/vak_state.h"

namespace zivade {

namespace {

vak_state *record(lua_State *L) { return static_cast<vak_state *>(object_record(L, 1, vak_kind)); }

void reset(void *r) { vak_init(static_cast<vak_state *>(r)); }

int lua_init(lua_State *L) {
  if (vak_state *s = record(L)) vak_init(s);
  return 0;
}

// prepare(phase, length)
int lua_prepare(lua_State *L) {
  if (vak_state *s = record(L)) {
    const fp_saved host = fp_enter();
    const std::int32_t length = to_int32(lua_tonumber(L, 3));
    const std::int32_t phase = to_int32(lua_tonumber(L, 2));
    // Sets only the parameters and their cached powers; inputs, rings and sums carry on.
    vak_prepare(s, phase, length);
    fp_leave(host);
  }
  return 0;
}

int lua_save(lua_State *L) { return object_save(L, vak_kind); }

int lua_restore(lua_State *L) { return object_restore(L, vak_kind); }

int lua_next(lua_State *L) {
  vak_state *s = record(L);
  if (s == nullptr) {
    lua_pushnil(L);
    return 1;
  }
  // A numeric string converts in the module's floating-point state too.
  const fp_saved host = fp_enter();
  // An argument that is no number reads as 0 and counts as an input; NaN or infinity only repeats
  // the last output.
  const double y = vak_next(s, lua_tonumber(L, 2));
  fp_leave(host);
  lua_pushnumber(L, y);
  return 1;
}

int lua_run(lua_State *L) { return object_run<vak_state, vak_next>(L, vak_kind); }

}  // namespace

const object_kind vak_kind = {"__vak_metatableregc", sizeof(vak_state), reset,
                              {lua_init, lua_prepare, lua_save, lua_restore, lua_next, lua_run}};

int vak_lua_new(lua_State *L) { return object_new(L, vak_kind); }

}  // namespace zivade
