// The module's one exported function.
#if defined(_WIN32)
#include <windows.h>
#endif

#include <lua.hpp>

#include "math/math_mode.h"
#include "module/module_env.h"
#include "module/object.h"

namespace zivade {
namespace {

// What luaL_register(L, "zivade", <each kind's constructor>) does, in the same steps and with
// the same errors, but checking its slots after each step that can run Lua code: the table kept as
// _LOADED["zivade"], else the global "zivade" (made when absent), gets the constructors (whose
// private table is the module environment at `env`, made as `env_made`) and the field "math",
// and is left on the stack. The globals are pushed afresh for each use: a finalizer may replace
// any slot.
void register_module(lua_State *L, int env, const void *env_made) {
  const int base = lua_gettop(L);
  const int loaded = base + 1, module = base + 2;
  lua_pushliteral(L, "_LOADED");
  lua_pushvalue(L, -1);
  lua_rawget(L, LUA_REGISTRYINDEX);
  if (lua_isnil(L, -1)) {
    lua_pop(L, 1);
    const void *made = push_new_table(L, 0, 1);
    if (!is_string(L, -2, "_LOADED")) raise_tampered(L);
    lua_pushvalue(L, -2);
    lua_pushvalue(L, -2);
    lua_rawset(L, LUA_REGISTRYINDEX);
    expect_table(L, -1, made);
  }
  lua_replace(L, loaded);
  const void *loaded_found = lua_topointer(L, loaded);
  // Not a table: indexing it raises, as it does in Lua's own registration.
  lua_getfield(L, loaded, "zivade");
  const void *module_found = lua_topointer(L, module);
  if (lua_type(L, module) != LUA_TTABLE) {
    lua_settop(L, loaded);
    lua_pushliteral(L, "zivade");
    push_globals(L);
    lua_insert(L, -2);
    lua_rawget(L, -2);
    lua_remove(L, -2);
    module_found = lua_topointer(L, module);
    if (lua_isnil(L, -1)) {
      lua_pop(L, 1);
      module_found = push_new_table(L, 0, object_kind_count + 1);
      lua_pushliteral(L, "zivade");
      expect_table(L, module, module_found);
      push_globals(L);
      lua_insert(L, -2);
      lua_pushvalue(L, module);
      // A metamethod of the globals may run here, as with Lua's own registration.
      lua_settable(L, -3);
      lua_pop(L, 1);
    } else if (lua_type(L, -1) != LUA_TTABLE) {
      luaL_error(L, "name conflict for module '%s'", "zivade");
    }
    expect_table(L, module, module_found);
    lua_pushvalue(L, module);
    expect_table(L, loaded, loaded_found);
    lua_setfield(L, loaded, "zivade");
  }
  for (int k = 0; k < object_kind_count; ++k) {
    push_function_in_env(L, object_kinds[k]->construct, env, env_made);
    expect_table(L, module, module_found);
    lua_setfield(L, module, object_kinds[k]->name);
  }
  // Which pow and log this build computes with, so that a script can tell whether its outputs
  // are the same bits on every platform ("portable") or the C library's ("libm").
  lua_pushstring(L, math_mode_name);
  expect_table(L, module, module_found);
  lua_setfield(L, module, "math");
  expect_table(L, module, module_found);
  lua_replace(L, loaded);
}

// Runs as a C function of its own, so that its stack starts empty even when a host calls
// luaopen_zivade directly instead of through lua_call.
int open(lua_State *L) {
  push_module_env(L);
  const int env = lua_gettop(L);
  register_module(L, env, lua_topointer(L, env));
  // The global is checked, but the table registered is what the loader gets, as with Lua's own
  // registration: the global may be another table.
  push_globals(L);
  lua_getfield(L, -1, "zivade");
  lua_remove(L, -2);
  // The message is the module's documented contract with hosts, word for word.
  if (lua_type(L, -1) != LUA_TTABLE) return luaL_error(L, "the vaklua library is not registered");
  lua_pop(L, 1);
  return 1;
}

}  // namespace
}  // namespace zivade

// The one symbol the module exports: a DLL exports what is marked dllexport, a shared object
// what has default visibility (everything else is hidden).
#if defined(_WIN32)
#define ZIVADE_EXPORT extern "C" __declspec(dllexport)
#else
#define ZIVADE_EXPORT extern "C" __attribute__((visibility("default")))
#endif

ZIVADE_EXPORT int luaopen_zivade(lua_State *L) {
  // The host's cookie pair, looked up at the process's first load, for this state's methods.
  zivade::store_host_cookies();
#if defined(_WIN32)
  // Never unloaded: Lua frees a module's DLL while finalizers that may still call the module
  // (the "rawdata" free function among them) are yet to run. (ELF builds: -z nodelete.)
  HMODULE self;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                     reinterpret_cast<LPCWSTR>(&luaopen_zivade), &self);
#endif
  lua_pushcfunction(L, zivade::open);
  lua_call(L, 0, 1);
  return 1;
}
