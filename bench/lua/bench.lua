-- The Lua side of the benchmark, the same script in lua5.1, luajit, lua5.2, lua5.3 and lua5.4:
--   bench.lua DATA_DIR BENCH_LUA_DIR [seconds [serve]]
-- with that version's zivade and zivade_floor on package.cpath. Checks that the plain-Lua
-- smoothers give the module's outputs on the bundled series, then times obj:next(x) for every
-- contender, one object and many objects fed in turn, and counts the Lua heap per object. Prints
-- lines for report.lua:
--   cases NAME...   check KIND ok|MISMATCH ...   time CASE NS_PER_CALL   heap KIND BYTES_PER_OBJECT
-- Alone it runs its own rounds. With "serve", bench/run.sh runs one copy per interpreter and
-- sends each the commands below, one line at a time, so that the interpreters take turns with
-- every case; each answers "ok" once done:
--   calibrate   time CASE (one round of CASE)   finish (prints the times and the heap, exits)
local data_dir, lua_dir, budget = arg[1], arg[2], tonumber(arg[3] or "0.15")
local serve = arg[4] == "serve"
package.path = lua_dir .. "/?.lua;" .. package.path

local zivade = require "zivade"
local floor_module = require "zivade_floor"
local plain = { vak = require "plain_vak", tov = require "plain_tov" }
local column = require("series").column
-- Float or integer from 5.3 on; every number is a float before.
local number_type = math.type or function() return "float" end -- luacheck: ignore 143 (from 5.3)

local VAK_PHASE, VAK_LENGTH, TOV_LENGTH = 0, 14, 10
local MANY = 10000

-- Constructors of ready objects: reset and prepared alike for the module and for plain Lua.
local makers = {
  floor = function() return floor_module.new() end,
  floor_vak = function() return floor_module.new_vak() end,
  floor_tov = function() return floor_module.new_tov() end,
  vak = function(phase, length)
    local o = zivade.vak(); o:init(); o:prepare(phase or VAK_PHASE, length or VAK_LENGTH); return o
  end,
  tov = function(length)
    local o = zivade.tov(); o:init(); o:prepare(length or TOV_LENGTH); return o
  end,
  plain_vak = function(phase, length)
    local o = plain.vak(); o:prepare(phase or VAK_PHASE, length or VAK_LENGTH); return o
  end,
  plain_tov = function(length)
    local o = plain.tov(); o:prepare(length or TOV_LENGTH); return o
  end,
}

-- The plain-Lua smoothers must be the same smoothers: same doubles on every bundled series.
local series = {}
for _, name in ipairs({ "DAX", "SMI", "CAC", "FTSE" }) do
  series[#series + 1] = { name = name, values = column(data_dir, "eustockmarkets.csv", name) }
end
series[#series + 1] = { name = "sunspots", values = column(data_dir, "sunspots.csv", "sunspots") }

-- The same double: equal, zeros of the same sign, floats both (the module returns floats).
local function same(a, b)
  if a ~= b or number_type(a) ~= number_type(b) then return false end
  return a ~= 0 or 1 / a == 1 / b
end

local function check(kind, params)
  for _, s in ipairs(series) do
    for _, p in ipairs(params) do
      local m, q = makers[kind](p[1], p[2]), makers["plain_" .. kind](p[1], p[2])
      for i, x in ipairs(s.values) do
        local a, b = m:next(x), q:next(x)
        if not same(a, b) then
          print(("check %s MISMATCH %s params %s call %d: module %.17g plain %.17g"):format(
            kind, s.name, table.concat(p, ","), i, a, b))
          return false
        end
      end
    end
  end
  print(("check %s ok %d series"):format(kind, #series))
  return true
end
-- Plain Lua's math.pow is the C library's: a module with the portable pow is another vak by 1 ulp
-- now and then, so plain vak is checked against a libm module only.
local ok_vak = true
if zivade.math == "libm" then
  ok_vak = check("vak", { { 0, 14 }, { 100, 5 }, { -100, 50 }, { 30, 2 }, { 0, 200 } })
else
  print("check vak skipped: the module's pow is " .. tostring(zivade.math))
end
local ok_tov = check("tov", { { 10 }, { 1 }, { 3 }, { 50 } })
if not (ok_vak and ok_tov) then os.exit(1) end

local path = require("series").steady_path(data_dir)
local long_path = {}
for i = 1, MANY + 4000 do long_path[i] = path[(i - 1) % #path + 1] end

local loops = require "loops"
local ONE, MANY_IN_TURN, fresh = loops.ONE, loops.MANY_IN_TURN, loops.fresh

local cases = {}
-- floor_vak and floor_tov share one record, so they run as one object only.
for _, kind in ipairs({ "floor", "floor_vak", "floor_tov", "vak", "tov", "plain_vak", "plain_tov" }) do
  -- One object.
  local o, loop = makers[kind](), fresh(ONE)
  loop(o, path, #path, 1)
  cases[#cases + 1] = {
    name = kind .. "_one",
    run = function(units) loop(o, path, #path, units) end,
    calls_per_unit = #path,
  }
  if kind ~= "floor_vak" and kind ~= "floor_tov" then
    -- Many objects, each fed its own stretch of the series in turn.
    local objs, many = {}, fresh(MANY_IN_TURN)
    for k = 1, MANY do objs[k] = makers[kind]() end
    for k = 1, MANY do
      for j = 1, 200 do objs[k]:next(long_path[k + j]) end
    end
    cases[#cases + 1] = {
      name = kind .. "_many",
      run = function(units) many(objs, long_path, units, MANY) end,
      calls_per_unit = MANY,
    }
  end
end

-- The batch method over the same path: per value, without and with an out table.
for _, kind in ipairs({ "vak", "tov" }) do
  local o, out = makers[kind](), {}
  o:run(path, out)
  cases[#cases + 1] = {
    name = kind .. "_run",
    run = function(units) for _ = 1, units do o:run(path) end end,
    calls_per_unit = #path,
  }
  cases[#cases + 1] = {
    name = kind .. "_run_out",
    run = function(units) for _ = 1, units do o:run(path, out) end end,
    calls_per_unit = #path,
  }
end

-- State: dump and load of a fed object, and the forming bar's value by peek against next and
-- against the save, next, restore round that peek replaces (per value of the path).
for _, kind in ipairs({ "vak", "tov" }) do
  local o, spare, target = makers[kind](), makers[kind](), makers[kind]()
  o:run(path)
  local bytes = o:dump()
  cases[#cases + 1] = {
    name = kind .. "_dump",
    run = function(units) for _ = 1, units do o:dump() end end,
    calls_per_unit = 1,
  }
  cases[#cases + 1] = {
    name = kind .. "_load",
    run = function(units) for _ = 1, units do target:load(bytes) end end,
    calls_per_unit = 1,
  }
  cases[#cases + 1] = {
    name = kind .. "_peek",
    run = function(units)
      for _ = 1, units do
        for j = 1, #path do o:peek(path[j]) end
      end
    end,
    calls_per_unit = #path,
  }
  cases[#cases + 1] = {
    name = kind .. "_round",
    run = function(units)
      for _ = 1, units do
        for j = 1, #path do
          o:save(spare)
          o:next(path[j])
          o:restore(spare)
        end
      end
    end,
    calls_per_unit = #path,
  }
end

local by_name, names = {}, {}
for _, case in ipairs(cases) do
  by_name[case.name] = case
  names[#names + 1] = case.name
end

local clock = os.clock
local function timed(case, units)
  local t0 = clock()
  case.run(units)
  return clock() - t0
end

-- Units per round so that a round lasts about `budget` seconds.
local function calibrate()
  for _, case in ipairs(cases) do
    local units = 1
    while true do
      local t = timed(case, units)
      if t >= budget / 4 or units >= 4000 then
        case.units = math.max(1, math.min(4000, math.floor(units * budget / math.max(t, 1e-6))))
        break
      end
      units = units * 4
    end
  end
end

-- One round of a case; each case keeps its fastest round.
local function round(case)
  local ns = timed(case, case.units) / (case.units * case.calls_per_unit) * 1e9
  if not case.best or ns < case.best then case.best = ns end
end

-- The Lua heap per live object, records included.
-- Collected until the count stands still: finalized userdata are freed a cycle later.
local function settle()
  local last
  repeat
    last = collectgarbage("count")
    collectgarbage()
  until collectgarbage("count") == last
end
local function heap(kind)
  local holder = {} -- luacheck: ignore 241 (it keeps the objects alive while the heap is counted)
  for k = 1, MANY do holder[k] = false end
  settle()
  local before = collectgarbage("count")
  for k = 1, MANY do holder[k] = makers[kind]() end
  settle()
  local after = collectgarbage("count")
  holder = nil -- luacheck: ignore 311 (a dead local's stack slot would keep the objects alive)
  return (after - before) * 1024 / MANY
end

local function finish()
  for _, case in ipairs(cases) do print(("time %s %.2f"):format(case.name, case.best)) end
  cases, by_name = nil, nil -- the timed objects go before the heap is counted
  settle()
  for _, kind in ipairs({ "vak", "tov", "plain_vak", "plain_tov" }) do
    print(("heap %s %.1f"):format(kind, heap(kind)))
  end
end

print("cases " .. table.concat(names, " "))
if not serve then
  -- Rounds interleave the cases.
  calibrate()
  for _ = 1, 7 do
    for _, case in ipairs(cases) do round(case) end
  end
  finish()
  return
end

local function ok() io.stdout:write("ok\n"); io.stdout:flush() end
ok()
-- Until the driver closes the pipe or says finish.
for line in io.stdin:lines() do
  local command, name = line:match("^(%S+) ?(%S*)$")
  if command == "calibrate" then
    calibrate()
  elseif command == "time" then
    round(assert(by_name[name], "no case " .. name))
  elseif command == "finish" then
    finish()
    ok()
    break
  else
    error("unknown command: " .. line)
  end
  ok()
end
