// Every allocation of a script that loads the module and drives its objects is made to fail in
// turn: each run must either finish or raise Lua's memory error, and leave nothing allocated.
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>
#include <lua.hpp>

#include "lua_api/failing_allocator.h"

namespace {

// Only protected calls run while allocations fail: the module path is part of the script.
const std::string script = "package.cpath = '" ZIVADE_MODULE_DIR "/?.so'\n" R"(
  local zivade = require "zivade"
  local objects = {}
  for _, name in ipairs({"vak", "tov"}) do
    local new = zivade[name]
    if new then
      for i = 1, 3 do
        local o = new()
        o:init()
        o:prepare(i * 10, 14)
        for v = 1, 40 do o:next(100 + v) end
        objects[#objects + 1] = o
      end
    end
  end
  local a, b = objects[1], objects[2]
  a:save(b); b:restore(a); a.rawdata = nil
  objects[3] = nil
  collectgarbage()
  for _, o in pairs(objects) do o:next(1) end
  return #objects
)";

struct outcome {
  int status;
  std::string message;
  long allocations;
  long live_after_close;
};

outcome run(long fail_at) {
  failing_allocator a;
  lua_State *L = lua_newstate(failing_alloc, &a);
  luaL_openlibs(L);
  a.fail_at = fail_at;
  a.armed = true;
  int status = luaL_loadstring(L, script.c_str());
  if (status == 0) status = lua_pcall(L, 0, 1, 0);
  std::string message = status != 0 && lua_isstring(L, -1) ? lua_tostring(L, -1) : "";
  long allocations = a.growths;
  a.armed = false;
  lua_close(L);
  return {status, message, allocations, a.live};
}

TEST(AllocationFailure, EveryAllocationFailsInTurnWithoutCrashOrLeak) {
  outcome clean = run(0);
  ASSERT_EQ(clean.status, 0) << clean.message;
  ASSERT_EQ(clean.live_after_close, 0);
  ASSERT_GT(clean.allocations, 100);
  long memory_errors = 0;
  for (long n = 1; n <= clean.allocations; ++n) {
    outcome o = run(n);
    ASSERT_EQ(o.live_after_close, 0) << "allocation " << n;
    if (o.status != 0) {
      ASSERT_EQ(o.message, "not enough memory") << "allocation " << n;
      ++memory_errors;
    }
  }
  EXPECT_GT(memory_errors, 0);
}

// The record's own allocation is the one the module makes itself: when it fails the constructor
// raises the memory error and the half-built object is collected without a leak.
TEST(AllocationFailure, RecordAllocationRaisesMemoryError) {
  failing_allocator a;
  lua_State *L = lua_newstate(failing_alloc, &a);
  luaL_openlibs(L);
  ASSERT_EQ(luaL_dostring(L, ("package.cpath = '" ZIVADE_MODULE_DIR "/?.so'; z = require 'zivade'")), 0);
  for (const char *kind : {"tov", "vak"}) {
    lua_getglobal(L, "z");
    lua_getfield(L, -1, kind);
    lua_remove(L, -2);
    if (lua_isnil(L, -1)) {
      lua_pop(L, 1);
      continue;
    }
    // Count a constructor call's allocations, then fail each one in turn. Later calls may need
    // fewer (the kind's metatable exists by then): a call that never reached its failing
    // allocation succeeds.
    lua_pushvalue(L, -1);
    a.growths = 0;
    a.fail_at = 0;
    a.armed = true;
    ASSERT_EQ(lua_pcall(L, 0, 1, 0), 0);
    long total = a.growths;
    lua_pop(L, 1);
    long failures = 0;
    for (long n = 1; n <= total; ++n) {
      lua_pushvalue(L, -1);
      a.growths = 0;
      a.fail_at = n;
      int status = lua_pcall(L, 0, 1, 0);
      if (status == 0) {
        ASSERT_LT(a.growths, n) << kind << " allocation " << n;
      } else {
        ASSERT_STREQ(lua_tostring(L, -1), "not enough memory") << kind << " allocation " << n;
        ++failures;
      }
      lua_pop(L, 1);
    }
    EXPECT_GE(failures, 4) << kind;
    a.armed = false;
    lua_pop(L, 1);
  }
  lua_gc(L, LUA_GCCOLLECT, 0);
  lua_close(L);
  EXPECT_EQ(a.live, 0);
}

}  // namespace
