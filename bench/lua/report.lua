-- Prints the benchmark table from the files bench/run.sh collects in one directory:
--   report.lua DIR
-- DIR/core.json (core_bench), DIR/INTERPRETER.txt for lua5.1, luajit, lua5.2, lua5.3 and lua5.4
-- (bench.lua), DIR/memory-lua5.x.txt (memory_host of each version), DIR/callgrind.txt (the
-- instruction totals of bench/lua/calls.lua; left out without valgrind).
local dir = assert(arg[1], "usage: report.lua DIR")

local function read(name, optional)
  local f = io.open(dir .. "/" .. name)
  if not f and optional then return nil end
  assert(f, "no " .. name)
  local text = f:read("*a")
  f:close()
  return text
end

-- Google Benchmark's JSON: the fastest repetition of each benchmark, in ns per step.
local core = {}
local json = read("core.json")
for object in json:sub(json:find('"benchmarks"', 1, true) or 1):gmatch("%b{}") do
  local name = object:match('"run_name": "([^"]+)"')
  local run_type = object:match('"run_type": "([^"]+)"')
  local cpu = tonumber(object:match('"cpu_time": ([%d%.e%+%-]+)'))
  local unit = object:match('"time_unit": "([^"]+)"')
  if name and run_type == "iteration" and cpu then
    local ns = cpu * ({ ns = 1, us = 1e3, ms = 1e6 })[unit]
    if not core[name] or ns < core[name] then core[name] = ns end
  end
end

-- The columns; the first is the one every ratio is against. LuaJIT runs 5.1's module.
local interpreters = { "lua5.1", "luajit", "lua5.2", "lua5.3", "lua5.4" }
local versions = { ["lua5.1"] = "5.1", luajit = "5.1", ["lua5.2"] = "5.2", ["lua5.3"] = "5.3", ["lua5.4"] = "5.4" }
local base = interpreters[1]

local lua = {}
for _, interp in ipairs(interpreters) do
  local r = { time = {}, heap = {}, checks = {} }
  for line in read(interp .. ".txt"):gmatch("[^\n]+") do
    local what, a, b = line:match("^(%S+) (%S+) (.*)$")
    if what == "time" then r.time[a] = tonumber(b)
    elseif what == "heap" then r.heap[a] = tonumber(b)
    elseif what == "check" then r.checks[#r.checks + 1] = a .. " " .. b end
  end
  lua[interp] = r
end

-- Per Lua version: memory[version][kind], step_allocations[version][kind].
local memory, step_allocations = {}, {}
for _, version in ipairs({ "5.1", "5.2", "5.3", "5.4" }) do
  local text = read("memory-lua" .. version .. ".txt")
  memory[version], step_allocations[version] = {}, {}
  for kind, count, total, heap, record, bare in text:gmatch("memory (%S+) (%S+) (%S+) (%S+) (%S+) (%S+)") do
    memory[version][kind] = { count = tonumber(count), total = tonumber(total), heap = tonumber(heap),
      record = tonumber(record), bare = tonumber(bare) }
  end
  for kind, n in text:gmatch("steps (%S+) (%S+)") do step_allocations[version][kind] = tonumber(n) end
end

-- instructions[interp][kind]: per call, over the calls of one stretch of bench/lua/calls.lua.
local instructions, calls_counted
do
  local text = read("callgrind.txt", true)
  if text then
    instructions = {}
    for _, interp in ipairs(interpreters) do instructions[interp] = {} end
    for interp, kind, total, calls in text:gmatch("instructions (%S+) (%S+) (%d+) (%d+)") do
      instructions[interp][kind] = tonumber(total) / tonumber(calls)
      calls_counted = tonumber(calls)
    end
  end
end

local function f(x) return x and ("%9.1f"):format(x) or "        -" end
local function ratio(x) return x and ("%8.1fx"):format(x) or "        -" end
local function ratio2(x) return x and ("%9.2f"):format(x) or "        -" end
local function percent(x) return x and ("%8.1f%%"):format(x) or "        -" end
-- One figure per interpreter: value(interp) may be nil (a figure that column has not).
local function row(label, value, format)
  local cells = {}
  for i, interp in ipairs(interpreters) do cells[i] = (format or f)(value(interp)) end
  print(("    %-42s %s"):format(label, table.concat(cells, " ")))
end
local function header(title)
  local cells = {}
  for i, interp in ipairs(interpreters) do cells[i] = ("%9s"):format(interp) end
  print(("%-46s %s"):format(title, table.concat(cells, " ")))
end
local function time(interp, key) return lua[interp].time[key] end
local function difference(a, b) return a and b and a - b end
local function quotient(a, b) return a and b and a / b end

-- The lengths bench.lua runs the objects at.
local core_step = { vak = core["vak_next/14"], tov = core["tov_next/10"] }

-- The module's own cost above the floor, call - floor, in ns per call.
local function own(interp, kind, shape)
  return difference(time(interp, kind .. "_" .. shape), time(interp, "floor_" .. shape))
end

header("Method calls, ns per call (fastest of 7 rounds)")
for _, kind in ipairs({ "vak", "tov" }) do
  for _, shape in ipairs({ { "one", "one object" }, { "many", "10,000 objects in turn" } }) do
    local key = kind .. "_" .. shape[1]
    print(("  %s, %s"):format(kind, shape[2]))
    row("obj:next(x)", function(i) return time(i, key) end)
    row("floor (C method, no lookup, no step)", function(i) return time(i, "floor_" .. shape[1]) end)
    row("own cost = call - floor", function(i) return own(i, kind, shape[1]) end)
    row("own cost vs " .. base, function(i) return quotient(own(i, kind, shape[1]), own(base, kind, shape[1])) end,
      ratio2)
    row("core step (core_bench)", function() return core_step[kind] end)
    row(shape[1] == "one" and "wrapper = call - floor - core" or "call - floor - core (record misses)",
      function(i) return difference(own(i, kind, shape[1]), core_step[kind]) end)
    if shape[1] == "one" then
      row("floor with the step, no lookup", function(i) return time(i, "floor_" .. kind .. "_one") end)
      row("wrapper alone = call - floor with step",
        function(i) return difference(time(i, key), time(i, "floor_" .. kind .. "_one")) end)
    end
    row("plain Lua obj:next(x)", function(i) return time(i, "plain_" .. key) end)
    row("plain Lua / module", function(i) return quotient(time(i, "plain_" .. key), time(i, key)) end, ratio)
  end
end

print("")
header("Batches, ns per value: obj:run over the path")
for _, kind in ipairs({ "vak", "tov" }) do
  print(("  %s"):format(kind))
  row("obj:run(values)", function(i) return time(i, kind .. "_run") end)
  row("obj:run(values, out)", function(i) return time(i, kind .. "_run_out") end)
  row("plain Lua / run", function(i) return quotient(time(i, "plain_" .. kind .. "_one"), time(i, kind .. "_run")) end,
    ratio)
  row("plain Lua / run with out",
    function(i) return quotient(time(i, "plain_" .. kind .. "_one"), time(i, kind .. "_run_out")) end, ratio)
end

print("")
header("State, ns per call")
for _, kind in ipairs({ "vak", "tov" }) do
  print(("  %s"):format(kind))
  row("obj:dump()", function(i) return time(i, kind .. "_dump") end)
  row("obj:load(s)", function(i) return time(i, kind .. "_load") end)
  row("obj:peek(x)", function(i) return time(i, kind .. "_peek") end)
  row("obj:next(x)", function(i) return time(i, kind .. "_one") end)
  row("save, next, restore", function(i) return time(i, kind .. "_round") end)
  row("round / peek", function(i) return quotient(time(i, kind .. "_round"), time(i, kind .. "_peek")) end, ratio)
end

if instructions then
  print("")
  header("Instructions per call (callgrind, one object)")
  local function count(interp, kind) return instructions[interp][kind] end
  print("  floor (C method, no lookup, no step)")
  row("obj:next(x)", function(i) return count(i, "floor") end)
  for _, kind in ipairs({ "vak", "tov" }) do
    print(("  %s"):format(kind))
    row("obj:next(x)", function(i) return count(i, kind) end)
    row("own = call - floor", function(i) return difference(count(i, kind), count(i, "floor")) end)
    row("own vs " .. base, function(i)
      return quotient(difference(count(i, kind), count(i, "floor")), difference(count(base, kind), count(base, "floor")))
    end, ratio2)
    row("floor with the step", function(i) return count(i, "floor_" .. kind) end)
    row("wrapper alone = call - floor with step",
      function(i) return difference(count(i, kind), count(i, "floor_" .. kind)) end)
  end
  print(("  (each over %d calls, 20 passes over the path after a first, all kinds in one Lua state)"):format(
    calls_counted or 0))
end

print("")
print("Core step, ns per step (core_bench, steady state over the DAX closes)")
print(("  %-30s %9s %9s %9s %9s %9s"):format("", "module", "formulas", "speed-up", "before", "speed-up"))
for _, length in ipairs({ 5, 14, 60, 200 }) do
  local m, r = core["vak_next/" .. length], core["vak_reference_next/" .. length]
  local b = core["vak_baseline_next/" .. length]
  print(("  %-30s %s %s %s %s %s"):format("vak_next, length " .. length, f(m), f(r), ratio(r and m and r / m), f(b),
    ratio(b and m and b / m)))
end
print("  (before: the step as it was before its speed work, bench/baseline/, timed in the same run)")
do
  local m, r = core["vak_push_volatility"], core["vak_reference_push_volatility"]
  print(("  %-30s %s %s %s"):format("reference window push", f(m), f(r), ratio(r and m and r / m)))
end
for _, length in ipairs({ 10, 100 }) do
  print(("  %-30s %s"):format("tov_next, length " .. length, f(core["tov_next/" .. length])))
end

print("")
header("Memory, bytes per live object")
-- memory_host links each Lua version's library; LuaJIT has no column of its own there.
local function memory_of(interp, kind)
  return interp ~= "luajit" and memory[versions[interp]][kind] or nil
end
local function overhead(m) return m and m.total - m.record - m.bare end
for _, kind in ipairs({ "vak", "tov" }) do
  print(("  %s"):format(kind))
  row("total (every byte the allocator holds)", function(i) local m = memory_of(i, kind); return m and m.total end)
  row("record", function(i) local m = memory_of(i, kind); return m and m.record end)
  row("table+ud (the same, built bare)", function(i) local m = memory_of(i, kind); return m and m.bare end)
  row("overhead = total - record - table+ud", function(i) return overhead(memory_of(i, kind)) end)
  row("share = overhead / (record + table+ud)", function(i)
    local m = memory_of(i, kind)
    return m and 100 * overhead(m) / (m.record + m.bare)
  end, percent)
end
print(("  (%d objects; table+ud: the same table and \"rawdata\" userdata built bare; overhead: the"):format(
  memory["5.1"].vak and memory["5.1"].vak.count or 0))
print("   record's own userdata and seal, and its kind-table entry)")
print("  Lua heap per object (collectgarbage \"count\", records included)")
for _, kind in ipairs({ "vak", "tov", "plain_vak", "plain_tov" }) do
  row(kind, function(i) return lua[i].heap[kind] end)
end

print("")
print("Checks")
for _, interp in ipairs(interpreters) do
  print(("  %s: %s"):format(interp, table.concat(lua[interp].checks, "; ")))
end

print("")
print("Goals (lua5.1 unless named)")
local function goal(text, ok) print(("  %-84s %s"):format(text, ok and "met" or "MISSED")) end
local t51, tjit = lua["lua5.1"].time, lua.luajit.time
for _, kind in ipairs({ "vak", "tov" }) do
  local w = t51[kind .. "_one"] - t51.floor_one - core_step[kind]
  goal(("%s wrapper, call - floor - core: %.1f ns (at most 30)"):format(kind, w), w <= 30)
end
-- Every other column's own cost per call, one object, against 5.1's.
for _, kind in ipairs({ "vak", "tov" }) do
  for i = 2, #interpreters do
    local interp = interpreters[i]
    local r = own(interp, kind, "one") / own(base, kind, "one")
    goal(("%s own cost, call - floor, %s: %.1f ns, %.2f x %s's %.1f (at most 1.10)"):format(kind, interp,
      own(interp, kind, "one"), r, base, own(base, kind, "one")), r <= 1.10)
  end
end
do
  local m, r = core["vak_next/14"], core["vak_reference_next/14"]
  goal(("vak step against the formulas as written: %.2fx (at least 2x)"):format(r / m), r / m >= 2)
  for _, length in ipairs({ 14, 200 }) do
    local now, before = core["vak_next/" .. length], core["vak_baseline_next/" .. length]
    if now and before then
      goal(("vak step against the step before its speed work, length %d: %.2fx (at least 1.2x)"):format(length,
        before / now), before / now >= 1.2)
    end
  end
end
for _, g in ipairs({ { "vak", 25 }, { "tov", 6 } }) do
  local one = t51["plain_" .. g[1] .. "_one"] / t51[g[1] .. "_one"]
  local many = t51["plain_" .. g[1] .. "_many"] / t51[g[1] .. "_many"]
  goal(("%s against plain Lua: %.1fx one object, %.1fx 10,000 objects (at least %dx)"):format(
    g[1], one, many, g[2]), math.min(one, many) >= g[2])
end
for _, kind in ipairs({ "vak", "tov" }) do
  for _, shape in ipairs({ "one", "many" }) do
    local r = tjit["plain_" .. kind .. "_" .. shape] / tjit[kind .. "_" .. shape]
    if r < 1 then
      print(("  luajit: plain-Lua %s wins, %s: %.1f ns against %.1f, %.1fx faster"):format(kind,
        shape == "one" and "one object" or "10,000 objects", tjit["plain_" .. kind .. "_" .. shape],
        tjit[kind .. "_" .. shape], 1 / r))
    end
  end
end
for _, g in ipairs({ { "vak", 25 }, { "tov", 20 } }) do
  local r = t51["plain_" .. g[1] .. "_one"] / t51[g[1] .. "_run"]
  goal(("%s run against plain Lua: %.1fx per value (at least %dx)"):format(g[1], r, g[2]), r >= g[2])
end
for _, kind in ipairs({ "vak", "tov" }) do
  for _, interp in ipairs(interpreters) do
    local peek, round = lua[interp].time[kind .. "_peek"], lua[interp].time[kind .. "_round"]
    goal(("%s peek below the save, next, restore round, %s: %.1f ns against %.1f"):format(kind, interp, peek, round),
      peek < round)
  end
end
for _, kind in ipairs({ "vak", "tov" }) do
  local counts, none = {}, true
  for _, version in ipairs({ "5.1", "5.2", "5.3", "5.4" }) do
    local n = step_allocations[version][kind]
    counts[#counts + 1] = ("%s %s"):format(version, n and ("%d"):format(n) or "-")
    none = none and n == 0
  end
  goal(("%s allocations in 100,000 calls of next: %s (none)"):format(kind, table.concat(counts, ", ")), none)
end
for _, kind in ipairs({ "vak", "tov" }) do
  local m = memory["5.1"][kind]
  if m then
    local share = overhead(m) / (m.record + m.bare)
    goal(("%s bytes per object within 10%% of record + table + userdata: %.1f%%"):format(kind, 100 * share),
      share <= 0.10)
  end
end
