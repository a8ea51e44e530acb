-- Soak run: builds and drops many objects of both kinds, feeding each a few hundred values and
-- collecting garbage after every batch, then feeds a few objects millions of values each, sampling
-- the process's resident memory (VmRSS) and Lua's heap all along. Once the first batch has been
-- collected, memory must stay flat: no later sample may exceed the first batch's level by more than
-- the tolerance. Reports the peak (VmHWM) and the final figures; exits with 1 on failure.
--
--   LUA_CPATH='build/?.so' lua5.1 tests/soak/soak.lua [objects [values [long_objects [long_values [batch]]]]]
--
-- Defaults: 100000 objects, 300 values each, 4 long-run objects of 10000000 values, batches of
-- 1000. SOAK_TOLERANCE_KB (default 2048, or 5 % of the reference if larger) bounds the growth of
-- resident memory; Lua's own heap must come back to its level within 64 kB after every batch.
local zivade = require "zivade"

local objects = tonumber(arg and arg[1]) or 100000
local values = tonumber(arg and arg[2]) or 300
local long_objects = tonumber(arg and arg[3]) or 4
local long_values = tonumber(arg and arg[4]) or 10000000
local batch = tonumber(arg and arg[5]) or 1000
local tolerance_kb = tonumber(os.getenv("SOAK_TOLERANCE_KB")) or 2048
local lua_tolerance_kb = 64

local function status_kb(field)
  local f = assert(io.open("/proc/self/status"))
  local text = f:read("*a")
  f:close()
  return tonumber(text:match(field .. ":%s*(%d+) kB"))
end

local function rss_kb() return status_kb("VmRSS") end

local function lua_kb()
  collectgarbage()
  collectgarbage()
  return collectgarbage("count")
end

local kinds = { "vak", "tov" }
local function new_object(i)
  local kind = kinds[i % 2 + 1]
  local o = zivade[kind]()
  o:init()
  if kind == "vak" then o:prepare((i % 9 - 4) * 25, 2 + i % 60) else o:prepare(1 + i % 50) end
  return o
end

local function value(i, k) return 100 + 10 * math.sin(k / 5 + i) + (k % 11) * 0.5 end

local started = os.clock()
local failures = {}
local reference_rss, reference_lua
local max_rss_after, max_lua_after = 0, 0
local built = { vak = 0, tov = 0 }
local samples = 0
local fed_total = 0

local function check(rss, heap, where)
  samples = samples + 1
  if rss > max_rss_after then max_rss_after = rss end
  if heap and heap > max_lua_after then max_lua_after = heap end
  local allowed = math.max(tolerance_kb, reference_rss * 0.05)
  if rss > reference_rss + allowed and #failures < 10 then
    failures[#failures + 1] = string.format("%s: resident %d kB, above the first batch's %d kB by more than %d kB",
      where, rss, reference_rss, allowed)
  end
  if heap and heap > reference_lua + lua_tolerance_kb and #failures < 10 then
    failures[#failures + 1] = string.format("%s: Lua heap %.1f kB after collection, first batch %.1f kB",
      where, heap, reference_lua)
  end
end

-- Phase 1: batches of objects, fed and dropped.
local batches = math.ceil(objects / batch)
local done = 0
for b = 1, batches do
  local live = {} -- luacheck: ignore 241 (it keeps the batch alive until it is measured)
  local count = math.min(batch, objects - done)
  for j = 1, count do
    local i = done + j
    local o = new_object(i)
    built[kinds[i % 2 + 1]] = built[kinds[i % 2 + 1]] + 1
    for k = 1, values do o:next(value(i, k)) end
    live[j] = o
  end
  fed_total = fed_total + count * values
  done = done + count
  local rss_full = rss_kb()
  live = nil -- luacheck: ignore 311 (drops the batch, so that the collector frees it)
  local heap = lua_kb()
  local rss_collected = rss_kb()
  if b == 1 then
    reference_rss = math.max(rss_full, rss_collected)
    reference_lua = heap
    print(string.format("soak: first batch of %d objects: resident %d kB built, %d kB collected; Lua heap %.1f kB",
      count, rss_full, rss_collected, heap))
  else
    check(rss_full, nil, string.format("batch %d built", b))
    check(rss_collected, heap, string.format("batch %d collected", b))
  end
  if b % math.max(1, math.floor(batches / 10)) == 0 or b == batches then
    print(string.format("soak: %d objects built and dropped; resident %d kB, Lua heap %.1f kB", done, rss_collected, heap))
  end
end

-- Phase 2: a few objects fed many values each.
local sample_every = math.max(1, math.floor(long_values / 10))
for i = 1, long_objects do
  local o = new_object(i)
  local kind = kinds[i % 2 + 1]
  local y
  for k = 1, long_values do
    y = o:next(value(i, k))
    if k % sample_every == 0 then check(rss_kb(), nil, string.format("long %s object %d, value %d", kind, i, k)) end
  end
  fed_total = fed_total + long_values
  if y ~= y or y == math.huge or y == -math.huge then
    failures[#failures + 1] = string.format("long %s object %d: last output %s", kind, i, tostring(y))
  end
  print(string.format("soak: long-run %s object %d fed %d values, last output %.6f, resident %d kB",
    kind, i, long_values, y, rss_kb()))
end

local final_heap = lua_kb()
local final_rss = rss_kb()
check(final_rss, final_heap, "end")
print(string.format("soak: %d objects (%d vak, %d tov) fed %d values each, then %d objects fed %d values each: %d values in all",
  objects, built.vak, built.tov, values, long_objects, long_values, fed_total))
print(string.format("soak: resident memory: first batch %d kB, highest after it %d kB, peak (VmHWM) %d kB, final %d kB",
  reference_rss, max_rss_after, status_kb("VmHWM"), final_rss))
print(string.format("soak: Lua heap: first batch %.1f kB, highest after it %.1f kB, final %.1f kB; %d samples; %.1f s",
  reference_lua, max_lua_after, final_heap, samples, os.clock() - started))
if #failures > 0 then
  for _, f in ipairs(failures) do print("soak: FAIL " .. f) end
  os.exit(1)
end
print("soak: memory stayed flat")
