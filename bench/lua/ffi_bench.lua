-- zivade.ffi under LuaJIT, per value: next and run (a Lua table, FFI double arrays) beside the
-- module's (the C API) and the plain-Lua smoothers, on the steady path. Checks first that
-- zivade.ffi gives the module's bits, then times the cases in turn, 7 rounds, the fastest kept:
--   luajit ffi_bench.lua DATA_DIR BENCH_LUA_DIR [seconds [CAPI_CSV]]
-- with zivade.so and libzivade on package.cpath and zivade/ffi.lua on package.path. Prints the
-- table and the goals; CAPI_CSV, capi_bench's CSV output, adds the C library called from C.
local data_dir, lua_dir, budget, capi_csv = arg[1], arg[2], tonumber(arg[3] or "0.15"), arg[4]
package.path = lua_dir .. "/?.lua;" .. package.path
local ffi = require "ffi"
local jit = require "jit"
local faces = { module = require "zivade", ffi = require "zivade.ffi" }
local plain = { vak = require "plain_vak", tov = require "plain_tov" }
local loops = require "loops"

local path = require("series").steady_path(data_dir)
local n = #path
local in_array, out_array = ffi.new("double[?]", n), ffi.new("double[?]", n)
for i = 1, n do in_array[i - 1] = path[i] end

local params = { vak = { 0, 14 }, tov = { 10 } }
local function make(face, kind)
  if face == "plain" then
    local o = plain[kind]()
    o:prepare(unpack(params[kind]))
    return o
  end
  local o = faces[face][kind]()
  o:init()
  o:prepare(unpack(params[kind]))
  return o
end

-- The same bits as the module, value by value, through next and through run over an array.
for kind in pairs(params) do
  local m, f, g = make("module", kind), make("ffi", kind), make("ffi", kind)
  g:run(in_array, out_array, n)
  for i = 1, n do
    local a, b = m:next(path[i]), f:next(path[i])
    if a ~= b or out_array[i - 1] ~= a then
      print(("check %s MISMATCH value %d: module %.17g, zivade.ffi %.17g, run %.17g"):format(kind, i, a, b, out_array[i - 1]))
      os.exit(1)
    end
  end
  assert(m:dump() == f:dump(), kind .. ": other dump bytes")
end

local ARRAY_LOOP = [[
return function(o, a, out, n, reps)
  for r = 1, reps do
    for j = 0, n - 1 do out[j] = o:next(a[j]) end
  end
end]]

local cases = {}
for _, kind in ipairs({ "tov", "vak" }) do
  for _, face in ipairs({ "module", "ffi", "plain" }) do
    local o, loop = make(face, kind), loops.fresh(loops.ONE)
    loop(o, path, n, 1)
    cases[#cases + 1] = { kind = kind, name = face .. " next", run = function(units) loop(o, path, n, units) end }
  end
  local m, f, out = make("module", kind), make("ffi", kind), {}
  cases[#cases + 1] = { kind = kind, name = "module run(values, out)",
    run = function(units) for _ = 1, units do m:run(path, out) end end }
  cases[#cases + 1] = { kind = kind, name = "ffi run(values)",
    run = function(units) for _ = 1, units do f:run(path) end end }
  cases[#cases + 1] = { kind = kind, name = "ffi run(values, out)",
    run = function(units) for _ = 1, units do f:run(path, out) end end }
  cases[#cases + 1] = { kind = kind, name = "ffi run(double[], out, n)",
    run = function(units) for _ = 1, units do f:run(in_array, out_array, n) end end }
  local p, array_loop = make("plain", kind), loops.fresh(ARRAY_LOOP)
  array_loop(p, in_array, out_array, n, 1)
  cases[#cases + 1] = { kind = kind, name = "plain next over double[]",
    run = function(units) array_loop(p, in_array, out_array, n, units) end }
end

local clock = os.clock
local function timed(case, units)
  local t0 = clock()
  case.run(units)
  return clock() - t0
end
for _, case in ipairs(cases) do
  local units = 1
  while timed(case, units) < budget / 4 and units < 4000 do units = units * 4 end
  case.units = math.max(1, math.floor(units * budget / math.max(timed(case, units), 1e-6)))
end
for _ = 1, 7 do
  for _, case in ipairs(cases) do
    local ns = timed(case, case.units) / (case.units * n) * 1e9
    if not case.best or ns < case.best then case.best = ns end
  end
end

local best = {}
print(("zivade.ffi under %s, ns per value (fastest of 7 rounds)        tov       vak"):format(jit.version))
for i = 1, #cases / 2 do
  local t, v = cases[i], cases[i + #cases / 2]
  best[t.name] = { tov = t.best, vak = v.best }
  print(("  %-58s %8.2f  %8.2f"):format(t.name, t.best, v.best))
end

-- capi_bench's rows (tov_next, vak_run, ...): ns per value from its items per second.
if capi_csv then
  local per_value, columns = {}, nil
  for line in io.lines(capi_csv) do
    local fields = {}
    for field in (line .. ","):gmatch("([^,]*),") do fields[#fields + 1] = field:gsub('"', "") end
    if fields[1] == "name" then
      columns = {}
      for i, name in ipairs(fields) do columns[name] = i end
    elseif columns and tonumber(fields[columns.items_per_second]) then
      -- The fastest repetition.
      local ns = 1e9 / tonumber(fields[columns.items_per_second])
      per_value[fields[1]] = math.min(per_value[fields[1]] or ns, ns)
    end
  end
  for _, call in ipairs({ "next", "run" }) do
    local t, v = per_value["tov_" .. call], per_value["vak_" .. call]
    if t and v then print(("  %-58s %8.2f  %8.2f"):format("C library from C, " .. call, t, v)) end
  end
end

local function goal(text, met)
  print(("  %-86s %s"):format(text, met and "met" or "MISSED"))
end
local tov, vak = function(name) return best[name].tov end, function(name) return best[name].vak end
print("Goals")
goal(("tov: zivade.ffi next %.2f ns, %.2f x plain Lua's %.2f (at most 1.5)"):format(
  tov("ffi next"), tov("ffi next") / tov("plain next"), tov("plain next")), tov("ffi next") <= 1.5 * tov("plain next"))
goal(("tov: zivade.ffi next %.1f x faster than the module's %.2f ns (at least 5)"):format(
  tov("module next") / tov("ffi next"), tov("module next")), tov("module next") >= 5 * tov("ffi next"))
local plain_loop = math.min(tov("plain next"), tov("plain next over double[]"))
goal(("tov: zivade.ffi run over double[] %.2f ns against plain Lua's loop %.2f (no slower)"):format(
  tov("ffi run(double[], out, n)"), plain_loop), tov("ffi run(double[], out, n)") <= plain_loop)
goal(("vak: zivade.ffi next %.2f x faster than the module's, %.2f ns against %.2f (at least 1.3)"):format(
  vak("module next") / vak("ffi next"), vak("ffi next"), vak("module next")), vak("module next") >= 1.3 * vak("ffi next"))
