-- Prints the benchmark table from the files bench/run.sh collects in one directory:
--   report.lua DIR
-- DIR/core.json (core_bench), DIR/lua5.1.txt and DIR/luajit.txt (bench.lua), DIR/memory.txt
-- (memory_host).
local dir = assert(arg[1], "usage: report.lua DIR")

local function read(name)
  local f = assert(io.open(dir .. "/" .. name))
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

local interpreters = { "lua5.1", "luajit" }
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

local memory = {}
for kind, count, total, heap, record, bare in read("memory.txt"):gmatch(
    "memory (%S+) (%S+) (%S+) (%S+) (%S+) (%S+)") do
  memory[kind] = { count = tonumber(count), total = tonumber(total), heap = tonumber(heap),
    record = tonumber(record), bare = tonumber(bare) }
end

local step_allocations = {}
for kind, n in read("memory.txt"):gmatch("steps (%S+) (%S+)") do step_allocations[kind] = tonumber(n) end

local function f(x) return x and ("%9.1f"):format(x) or "        -" end
local function ratio(x) return x and ("%8.1fx"):format(x) or "        -" end
local function row(label, a, b, format)
  print(("  %-44s %s %s"):format(label, (format or f)(a), (format or f)(b)))
end

-- The lengths bench.lua runs the objects at.
local core_step = { vak = core["vak_next/14"], tov = core["tov_next/10"] }

print("Method calls, ns per call (fastest of 7 rounds)          lua5.1    luajit")
for _, kind in ipairs({ "vak", "tov" }) do
  for _, shape in ipairs({ { "one", "one object" }, { "many", "10,000 objects in turn" } }) do
    local key = kind .. "_" .. shape[1]
    local function wrapper(interp)
      local t = lua[interp].time
      return t[key] - t["floor_" .. shape[1]] - core_step[kind]
    end
    print(("  %s, %s"):format(kind, shape[2]))
    row("obj:next(x)", lua["lua5.1"].time[key], lua.luajit.time[key])
    row("floor (C method, no lookup, no step)", lua["lua5.1"].time["floor_" .. shape[1]], lua.luajit.time["floor_" .. shape[1]])
    row("core step (core_bench)", core_step[kind], core_step[kind])
    row(shape[1] == "one" and "wrapper = call - floor - core" or "call - floor - core (record misses)",
      wrapper("lua5.1"), wrapper("luajit"))
    if shape[1] == "one" then
      local function in_situ(interp) return lua[interp].time["floor_" .. kind .. "_one"] end
      local function alone(interp) return lua[interp].time[key] - in_situ(interp) end
      row("floor with the step, no lookup", in_situ("lua5.1"), in_situ("luajit"))
      row("wrapper alone = call - floor with step", alone("lua5.1"), alone("luajit"))
    end
    row("plain Lua obj:next(x)", lua["lua5.1"].time["plain_" .. key], lua.luajit.time["plain_" .. key])
    row("plain Lua / module", lua["lua5.1"].time["plain_" .. key] / lua["lua5.1"].time[key],
      lua.luajit.time["plain_" .. key] / lua.luajit.time[key], ratio)
  end
end

print("")
print("Batches, ns per value: obj:run(values) over the same path        lua5.1    luajit")
for _, kind in ipairs({ "vak", "tov" }) do
  local t51, tjit = lua["lua5.1"].time, lua.luajit.time
  print(("  %s"):format(kind))
  row("obj:run(values)", t51[kind .. "_run"], tjit[kind .. "_run"])
  row("obj:run(values, out)", t51[kind .. "_run_out"], tjit[kind .. "_run_out"])
  row("plain Lua / run", t51["plain_" .. kind .. "_one"] / t51[kind .. "_run"],
    tjit["plain_" .. kind .. "_one"] / tjit[kind .. "_run"], ratio)
  row("plain Lua / run with out", t51["plain_" .. kind .. "_one"] / t51[kind .. "_run_out"],
    tjit["plain_" .. kind .. "_one"] / tjit[kind .. "_run_out"], ratio)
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
print("Memory, bytes per live object")
print(("  %-6s %9s %9s %9s %9s %9s"):format("", "total", "record", "table+ud", "overhead", "share"))
for _, kind in ipairs({ "vak", "tov" }) do
  local m = memory[kind]
  if m then
    local overhead = m.total - m.record - m.bare
    print(("  %-6s %s %s %s %s %8.1f%%"):format(kind, f(m.total), f(m.record), f(m.bare), f(overhead),
      100 * overhead / (m.record + m.bare)))
  end
end
print(("  (lua5.1, %d objects, every byte the allocator holds; table+ud: the same table and \"rawdata\""):format(
  memory.vak and memory.vak.count or 0))
print("   userdata built bare; overhead: the record's own userdata and seal, and its kind-table entry)")
print("  Lua heap per object (collectgarbage \"count\", records included)")
for _, kind in ipairs({ "vak", "tov", "plain_vak", "plain_tov" }) do
  row(kind, lua["lua5.1"].heap[kind], lua.luajit.heap[kind])
end

print("")
print("Checks")
for _, interp in ipairs(interpreters) do
  print(("  %s: %s"):format(interp, table.concat(lua[interp].checks, "; ")))
end

print("")
print("Goals (lua5.1 unless named)")
local function goal(text, ok) print(("  %-72s %s"):format(text, ok and "met" or "MISSED")) end
local t51, tjit = lua["lua5.1"].time, lua.luajit.time
for _, kind in ipairs({ "vak", "tov" }) do
  local w = t51[kind .. "_one"] - t51.floor_one - core_step[kind]
  goal(("%s wrapper, call - floor - core: %.1f ns (at most 30)"):format(kind, w), w <= 30)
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
  local n = step_allocations[kind]
  if n then goal(("%s allocations in 100,000 calls of next: %d (none)"):format(kind, n), n == 0) end
end
for _, kind in ipairs({ "vak", "tov" }) do
  local m = memory[kind]
  if m then
    local share = (m.total - m.record - m.bare) / (m.record + m.bare)
    goal(("%s bytes per object within 10%% of record + table + userdata: %.1f%%"):format(kind, 100 * share),
      share <= 0.10)
  end
end
