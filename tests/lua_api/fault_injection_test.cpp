// Fault injection: a realistic script (many objects of both kinds, every method, garbage
// collection, save/restore, hostile calls) runs under a Lua allocator that fails its N-th growth,
// for every N from 1 to the number of growths the script makes. Each run must end in Lua's memory
// error ("not enough memory"), never crash, and leave no block allocated once the state is closed;
// the clean run must finish and give the same outputs every time. Built once per Lua error model
// (liblua5.1: longjmp; liblua5.1-c++: exceptions) and once more of each with AddressSanitizer and
// LeakSanitizer, against the sanitized module.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <lua.hpp>

#include "lua_api/failing_allocator.h"

namespace {

// The script asserts what the object model promises, so a failed assertion (any error other than
// the memory error) fails the test too. It returns every long-lived object's last outputs.
const std::string script = "local module_path = '" ZIVADE_MODULE_DIR "'\n" R"LUA(
package.cpath = module_path .. "/?.so"
local zivade = require "zivade"
local kinds = { "vak", "tov" }

local function wave(i) return 100 + 10 * math.sin(i / 3) + (i % 7) * 0.25 end

-- Many objects of both kinds with different parameters.
local objects = {}
for i = 1, 150 do
  local kind = kinds[i % 2 + 1]
  local o = zivade[kind]()
  o:init()
  if kind == "vak" then o:prepare((i % 5 - 2) * 50, 2 + i) else o:prepare(i) end
  objects[i] = o
end

-- Feed them, with snapshots taken into new objects, trial values and restores, and garbage
-- collection (full and by steps) along the way.
local last = {}
for step = 1, 150 do
  local x = wave(step)
  for i, o in ipairs(objects) do last[i] = o:next(x) end
  if step % 30 == 0 then
    local i = step / 30
    local o = objects[i]
    local kind = kinds[i % 2 + 1]
    local snapshot = zivade[kind]()
    o:save(snapshot)
    local before = {}
    for k = 1, 5 do before[k] = o:next(wave(step + k)) end
    o:restore(snapshot)
    for k = 1, 5 do assert(o:next(wave(step + k)) == before[k], "snapshot replay") end
    o:restore(snapshot)
    collectgarbage()
  elseif step % 7 == 0 then
    collectgarbage("step", 4)
  end
  if step % 50 == 0 then
    -- Short-lived objects, dropped at once.
    for k = 1, 100 do
      local t = zivade[kinds[k % 2 + 1]]()
      t:init()
      t:next(x)
    end
  end
end

-- Hostile calls.
local v, t = zivade.vak(), zivade.tov()
v:init(); v:prepare(0, 14); t:init(); t:prepare(10)
for i = 1, 40 do v:next(wave(i)); t:next(wave(i)) end
assert(t.next(v, 1) == nil and v.next(t, 1) == nil, "cross-kind next")
v:save(t); t:restore(v); t.save(v, t); v.init(t); t.prepare(v, 5); v:save(); v:save(3); v:restore("x")
assert(v.next(5) == nil, "next with a dot")
assert(select("#", v:init()) == 0 and select("#", t:save(t)) == 0, "methods return nothing")

local grafted = {}
for k, f in pairs(t) do grafted[k] = f end
assert(grafted:next(1) == nil, "a foreign table with an object's fields has no state")

local a, b = zivade.tov(), zivade.tov()
a:init(); b:init(); a:prepare(3); b:prepare(3)
a.rawdata, b.rawdata = b.rawdata, a.rawdata
assert(a:next(1) == b:next(1), "swapped rawdata: each keeps its own record")
getmetatable(a.rawdata).__gc(a.rawdata)
assert(b:next(1) == nil and type(a:next(1)) == "number", "the free function releases the record its userdata owns")
a.rawdata, b.rawdata = b.rawdata, a.rawdata
assert(a:next(1) ~= nil, "swapped back")

local c = zivade.vak()
local kept = c.rawdata
c.rawdata = nil
collectgarbage()
-- The record lives as long as its rawdata userdata does.
assert(c:next(1) == 0, "removed rawdata, still alive")
c.rawdata = io.stdout
assert(c:next(1) == 0, "another library's userdata in its place")
c.rawdata = newproxy(true)
c.rawdata = kept
assert(c:next(1) == 0, "rawdata put back")
local e = zivade.tov()
e.rawdata = nil
collectgarbage()
collectgarbage()
assert(e:next(1) == nil, "removed rawdata, collected")

local free = getmetatable(kept).__gc
local d = zivade.tov()
free(d.rawdata); free(d.rawdata); free(io.stdout); free(newproxy()); free(5); free(); free(d)
assert(d:next(1) == nil, "freed record")
d:save(t); t:restore(d)

local vm, tm = debug.getmetatable(v.rawdata), debug.getmetatable(t.rawdata)
debug.setmetatable(v.rawdata, tm); debug.setmetatable(t.rawdata, vm)
assert(v:next(2) ~= nil and t:next(2) ~= nil, "swapped metatables")
local registry = debug.getregistry()
registry.__vak_metatableregc, registry.__tov_metatableregc = registry.__tov_metatableregc, registry.__vak_metatableregc
local e = zivade.vak()
registry.__tov_metatableregc = 5
local f = zivade.tov()
registry.__vak_metatableregc = nil
local g = zivade.vak()
assert(e:next(1) == 0 and f:next(1) == 0 and g:next(1) == 0, "objects built after registry tampering")
local open = assert(package.loadlib(module_path .. "/zivade.so", "luaopen_zivade"))
assert(open() == zivade, "second load")

-- Drop half of the objects and build new ones in their place.
for i = 1, #objects, 2 do objects[i] = nil end
v, t, a, b, c, d, e, f, g, kept, grafted = nil
collectgarbage()
for i = 1, #objects, 2 do
  local o = zivade[kinds[i % 2 + 1]]()
  o:init()
  objects[i] = o
end
for step = 151, 190 do
  for i = 1, #objects do last[i] = objects[i]:next(wave(step)) end
end

local out = {}
for i = 1, #last do out[i] = string.format("%.17g", last[i]) end
return table.concat(out, " ")
)LUA";

struct outcome {
  int status = 0;
  std::string message;
  std::string result;
  long growths = 0;
  long live_after_close = 0;
  bool failed = false;
};

outcome run(long fail_at) {
  failing_allocator a;
  lua_State *L = lua_newstate(failing_alloc, &a);
  luaL_openlibs(L);
  a.fail_at = fail_at;
  a.armed = true;
  outcome o;
  // Only protected calls run while growths may fail.
  o.status = luaL_loadstring(L, script.c_str());
  if (o.status == 0) o.status = lua_pcall(L, 0, 1, 0);
  const char *top = lua_tostring(L, -1);
  (o.status == 0 ? o.result : o.message) = top != nullptr ? top : "(not a string)";
  o.growths = a.growths;
  o.failed = a.failed;
  a.armed = false;
  lua_close(L);
  o.live_after_close = a.live;
  return o;
}

// What went wrong in run(n), or an empty string. The number of growths can differ by a few from
// run to run (Lua 5.1 rehashes a table when pointer keys collide, which depends on addresses), so
// a run that never reached its n-th growth must simply finish like the clean run.
std::atomic<long> memory_errors{0}, unreached{0};

std::string check(long n, const outcome &clean) {
  const outcome o = run(n);
  const std::string at = "growth " + std::to_string(n) + ": ";
  if (o.live_after_close != 0) return at + std::to_string(o.live_after_close) + " blocks outlived lua_close";
  if (!o.failed) {
    if (o.status != 0) return at + "not failed, yet the script raised: " + o.message;
    if (o.result != clean.result) return at + "not failed, yet the outputs differ";
    ++unreached;
    return "";
  }
  if (o.status == 0) return at + "failed, yet the script finished";
  if (o.message != "not enough memory") return at + "raised " + o.message;
  ++memory_errors;
  return "";
}

TEST(FaultInjection, EveryAllocationFailsInTurn) {
  const outcome clean = run(0);
  ASSERT_EQ(clean.status, 0) << clean.message;
  ASSERT_EQ(clean.live_after_close, 0);
  ASSERT_GT(clean.growths, 1000);
  const outcome again = run(0);
  ASSERT_EQ(again.status, 0) << again.message;
  ASSERT_EQ(again.result, clean.result);

  // Each run has its own Lua state and allocator: the range of n is shared among threads.
  const long last = clean.growths + 50;
  const unsigned threads = std::max(1u, std::min(8u, std::thread::hardware_concurrency()));
  std::vector<std::string> problems(threads);
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t) {
    pool.emplace_back([&, t] {
      for (long n = 1 + t; n <= last && problems[t].empty(); n += threads) problems[t] = check(n, clean);
    });
  }
  for (auto &thread : pool) thread.join();
  for (const auto &problem : problems) EXPECT_EQ(problem, "");
  EXPECT_GE(memory_errors.load(), clean.growths - 10);
  std::printf("fault injection: growths 1 to %ld failed in turn (clean run: %ld growths, %u threads): %ld memory "
              "errors, %ld runs never reached their failing growth, no leak\n",
              last, clean.growths, threads, memory_errors.load(), unreached.load());
}

}  // namespace
