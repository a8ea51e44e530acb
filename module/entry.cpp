// The module's one exported function.
#if defined(_WIN32)
#include <windows.h>
#endif

#include <lua.hpp>

#include "module/module_env.h"
#include "module/object.h"
#include "tov/tov_lua.h"
#include "vak/vak_lua.h"

namespace zivade {

const object_kind *const object_kinds[] = {&vak_kind, &tov_kind};
const int object_kind_count = sizeof object_kinds / sizeof object_kinds[0];

namespace {

const luaL_Reg registration[] = {
    {"vak", vak_lua_new},
    {"tov", tov_lua_new},
    {nullptr, nullptr},
};

}  // namespace

}  // namespace zivade

namespace zivade {
namespace {

// Runs as a C function of its own, so that it has an environment to replace even when a host
// calls luaopen_zivade directly instead of through lua_call.
int open(lua_State *L) {
  // Every function created from here on, constructors and through them the objects' methods,
  // takes the module environment as its own.
  push_module_env(L);
  lua_replace(L, LUA_ENVIRONINDEX);
  luaL_register(L, "zivade", registration);
  lua_getfield(L, LUA_GLOBALSINDEX, "zivade");
  if (lua_type(L, -1) != LUA_TTABLE) return luaL_error(L, "the vaklua library is not registered");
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
