// Bytes per live object, counted by the allocator of a Lua state, records included:
//   memory_host CPATH
// For each kind it builds many objects and prints the bytes they hold in all, the record's size,
// and the bytes of the same table and "rawdata" userdata built bare, without the module.
#include <cstdio>
#include <cstdlib>

#include <lua.hpp>

#include "module/env_slots.h"
#include "tov/tov_state.h"
#include "vak/vak_state.h"

namespace {

long live_bytes = 0;
long allocations = 0;  // new blocks and growths

void *counting_alloc(void *, void *ptr, size_t osize, size_t nsize) {
  if (nsize == 0) {
    if (ptr != nullptr) live_bytes -= static_cast<long>(osize);
    std::free(ptr);
    return nullptr;
  }
  if (ptr == nullptr || nsize > osize) ++allocations;
  void *p = std::realloc(ptr, nsize);
  if (p != nullptr) live_bytes += static_cast<long>(nsize) - (ptr != nullptr ? static_cast<long>(osize) : 0);
  return p;
}

int nothing(lua_State *) { return 0; }

// The part of an object no design can avoid: the table, its fields in the module's order
// ("rawdata", then the methods), and a userdata of one pointer. The methods are shared closures,
// as the module's are.
int bare_object(lua_State *L) {
  lua_createtable(L, 0, 0);
  lua_newuserdata(L, sizeof(void *));
  lua_setfield(L, -2, "rawdata");
  for (const char *name : zivade::method_names) {
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_setfield(L, -2, name);
  }
  return 1;
}

const char *script = R"(
local make, count = ...
local holder = {}
for k = 1, count do holder[k] = false end
collectgarbage(); collectgarbage()
local before, heap_before = live_bytes(), collectgarbage("count")
for k = 1, count do holder[k] = make() end
collectgarbage(); collectgarbage()
return (live_bytes() - before) / count, (collectgarbage("count") - heap_before) * 1024 / count
)";

int push_live_bytes(lua_State *L) {
  lua_pushnumber(L, static_cast<lua_Number>(live_bytes));
  return 1;
}

int push_allocations(lua_State *L) {
  lua_pushnumber(L, static_cast<lua_Number>(allocations));
  return 1;
}

// The allocations that 100,000 steps of one object make, after a warm-up: there must be none.
const char *steps_script = R"(
local make = ...
local o, x = make(), 1000
for i = 1, 1000 do x = x + math.sin(i); o:next(x) end
local before = allocations()
for i = 1, 100000 do x = x + math.sin(i); o:next(x) end
return allocations() - before
)";

[[noreturn]] void fail(lua_State *L) {
  std::fprintf(stderr, "memory_host: %s\n", lua_tostring(L, -1));
  std::exit(1);
}

struct bytes {
  double total;             // every byte the allocator holds for one object
  double heap;              // the part Lua counts (collectgarbage "count")
  double step_allocations;  // allocations in 100,000 calls of "next"
};

// Builds `count` objects with `maker` (a chunk returning a constructor) in a new Lua state, so
// that each measurement includes whatever the module's tables grow by for that many objects.
bytes per_object(const char *cpath, const char *maker, int count) {
  lua_State *L = lua_newstate(counting_alloc, nullptr);
  luaL_openlibs(L);
  lua_register(L, "live_bytes", push_live_bytes);
  lua_register(L, "allocations", push_allocations);
  lua_pushcfunction(L, nothing);
  lua_pushcclosure(L, bare_object, 1);
  lua_setglobal(L, "bare_object");
  lua_getglobal(L, "package");
  lua_pushstring(L, cpath);
  lua_setfield(L, -2, "cpath");
  lua_pop(L, 1);
  if (luaL_dostring(L, "require 'zivade'") != 0) fail(L);
  if (luaL_loadstring(L, script) != 0) fail(L);
  if (luaL_loadstring(L, maker) != 0) fail(L);
  lua_call(L, 0, 1);
  lua_pushinteger(L, count);
  if (lua_pcall(L, 2, 2, 0) != 0) fail(L);
  bytes b = {lua_tonumber(L, -2), lua_tonumber(L, -1), 0};
  lua_pop(L, 2);
  if (luaL_loadstring(L, steps_script) != 0) fail(L);
  if (luaL_loadstring(L, maker) != 0) fail(L);
  lua_call(L, 0, 1);
  if (lua_pcall(L, 1, 1, 0) != 0) fail(L);
  b.step_allocations = lua_tonumber(L, -1);
  lua_close(L);
  return b;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: memory_host CPATH COUNT\n");
    return 2;
  }
  const char *cpath = argv[1];
  const int count = std::atoi(argv[2]);
  const bytes bare = per_object(cpath, "return bare_object", count);
  struct {
    const char *kind;
    const char *maker;
    std::size_t record;
  } kinds[] = {
      {"vak", "return function() local o = zivade.vak(); o:init(); o:prepare(0, 14); return o end", sizeof(vak_state)},
      {"tov", "return function() local o = zivade.tov(); o:init(); o:prepare(10); return o end", sizeof(tov_state)},
  };
  // memory KIND COUNT TOTAL LUA_HEAP RECORD BARE: bytes per object; steps KIND ALLOCATIONS.
  for (const auto &k : kinds) {
    const bytes b = per_object(cpath, k.maker, count);
    std::printf("memory %s %d %.1f %.1f %zu %.1f\n", k.kind, count, b.total, b.heap, k.record, bare.total);
    std::printf("steps %s %.0f\n", k.kind, b.step_allocations);
  }
  return 0;
}
