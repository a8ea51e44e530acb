-- The Lua face under Windows, in lua.exe or a test host: objects, the host's cookie pair, save
-- and restore, the batch method, dump, load and peek, non-finite input. The full set runs under busted on Linux (tests/spec/).
--   lua.exe lua_face.lua ROOT [host-pair]
-- ROOT: the repository, for bench/lua/plain_tov.lua; host-pair: the host must have its own pair.
local here = arg[0]:match("^(.*)[/\\]") or "."
local t = dofile(here .. "/harness.lua")
-- What differs between Lua 5.1 and 5.2 to 5.4, as the Linux specs bridge it.
local compat = dofile(here .. "/../spec/lua_compat.lua")
local root = arg[1] or "."
local zivade = require "zivade"
local host = rawget(_G, "zivade_test_host")

local kinds = {
  { name = "vak", new = zivade.vak, prepare = function(o) o:prepare(0, 14) end },
  { name = "tov", new = zivade.tov, prepare = function(o) o:prepare(10) end },
}

local function fed(kind, count)
  local o = kind.new()
  o:init()
  kind.prepare(o)
  for i = 1, count do o:next(100 + 10 * math.sin(i / 3)) end
  return o
end

local methods = { "init", "prepare", "save", "restore", "next", "run", "dump", "load", "peek" }

-- Every method does nothing for `o`, next, run, dump and peek return nil, and load refuses.
local function assert_stateless(o, kind)
  for _, m in ipairs(methods) do
    local results = { n = select("#", kind.new()[m](o, 1, 2)), kind.new()[m](o, 1, 2) }
    if m == "next" or m == "run" or m == "dump" or m == "peek" then
      assert(results.n == 1 and results[1] == nil, m .. " returned a value")
    elseif m == "load" then
      assert(results.n == 2 and results[1] == nil and results[2] == "zivade: the object has no state", "load")
    else
      assert(results.n == 0, m .. " returned a value")
    end
  end
end

t.check("the module is the table of the two constructors and its math mode, also the global zivade", function()
  assert(zivade == _G.zivade)
  local keys = {}
  for k, v in pairs(zivade) do
    assert(type(v) == (k == "math" and "string" or "function"), k)
    keys[#keys + 1] = k
  end
  table.sort(keys)
  assert(table.concat(keys, ",") == "math,tov,vak", table.concat(keys, ","))
  assert(zivade.math == "libm" or zivade.math == "portable", zivade.math)
end)

for _, kind in ipairs(kinds) do
  local other = kind == kinds[1] and kinds[2] or kinds[1]

  t.check(kind.name .. " objects are plain tables with rawdata and the nine methods", function()
    local o = kind.new()
    assert(type(o) == "table" and getmetatable(o) == nil)
    local keys = {}
    for k in pairs(o) do keys[#keys + 1] = k end
    table.sort(keys)
    assert(table.concat(keys, ",") == "dump,init,load,next,peek,prepare,rawdata,restore,run,save", table.concat(keys, ","))
    assert(type(o.rawdata) == "userdata")
  end)

  t.check(kind.name .. " methods do nothing without an object of their kind", function()
    local o = fed(kind, 40)
    local copy = {}
    for k, v in pairs(o) do copy[k] = v end
    local no_rawdata = fed(kind, 40)
    no_rawdata.rawdata = nil
    collectgarbage()
    for _, v in ipairs({ 5, "x", true, {}, compat.userdata(), copy, fed(other, 40), no_rawdata }) do assert_stateless(v, kind) end
    assert(o.next(5) == nil and o.next() == nil)
    assert(type(o:next(1)) == "number")
  end)

  t.check(kind.name .. " objects come back bit for bit after save, trial values and restore", function()
    local o, snapshot, probe = fed(kind, 50), kind.new(), kind.new()
    o:save(snapshot)
    o:save(probe)
    local expected = {}
    for i = 1, 30 do expected[i] = t.exact(probe:next(90 + i)) end
    for i = 1, 200 do o:next(1000 * math.cos(i)) end
    o:restore(snapshot)
    for i = 1, 30 do assert(t.exact(o:next(90 + i)) == expected[i], "call " .. i) end
  end)

  t.check(kind.name .. " run gives what as many next calls give, bit for bit", function()
    local values = { "101.5", 0 / 0, "x" }
    for i = 1, 600 do values[#values + 1] = 100 + 10 * math.sin(i / 7) end
    local a, b, c = fed(kind, 20), fed(kind, 20), fed(kind, 20)
    local out = {}
    local last_a, last_c = a:run(values, out), c:run(values)
    local expected
    for i = 1, #values do
      expected = t.exact(b:next(values[i]))
      assert(t.exact(out[i]) == expected, "value " .. i)
    end
    assert(t.exact(last_a) == expected and t.exact(last_c) == expected, "last result")
  end)

  t.check(kind.name .. " objects load their dumps, refuse other strings, and peek without change", function()
    local a = fed(kind, 45)
    local bytes = a:dump()
    local b = kind.new()
    assert(b:load(bytes) == true and b:dump() == bytes, "load")
    local ok, message = b:load(bytes:sub(1, #bytes - 1))
    assert(ok == nil and message:find("^zivade: "), "a truncated dump")
    assert(select(2, b:load(5)) == "zivade: not a string", "a number")
    assert(select(2, other.new():load(bytes)):find("^zivade: "), "the other kind")
    for i = 1, 40 do
      local x = 100 + i
      local peeked = t.exact(b:peek(x))
      assert(b:dump() ~= nil and t.exact(a:next(x)) == peeked and t.exact(b:next(x)) == peeked, "value " .. i)
    end
  end)

  t.check(kind.name .. " objects keep their state through NaN and infinities", function()
    local a, b = fed(kind, 45), fed(kind, 45)
    local current = b:next(101)
    a:next(101)
    for _, x in ipairs({ 0 / 0, 1 / 0, -1 / 0 }) do assert(t.exact(a:next(x)) == t.exact(current)) end
    for i = 1, 40 do assert(t.exact(a:next(i)) == t.exact(b:next(i)), "call " .. i) end
  end)
end

-- Dumps made on Linux load here, and this build's dumps are the same bytes, so they load there.
t.check("the golden dumps are this build's dumps too, and load and go on bit for bit", function()
  local failures = dofile(root .. "/tests/golden_dumps.lua")(zivade, root)
  assert(#failures == 0, table.concat(failures, "; "))
end)

-- Outputs worked by another hand: the cascade as a script writes it, with this Lua's doubles.
t.check("tov objects give the plain-Lua cascade's outputs bit for bit", function()
  local plain_tov = dofile(root .. "/bench/lua/plain_tov.lua")
  for _, length in ipairs({ 1, 10, 40 }) do
    local o, p = zivade.tov(), plain_tov()
    o:init()
    o:prepare(length)
    p:prepare(length)
    for i = 1, 500 do
      local x = 5000 + 300 * math.sin(i / 17) + 40 * math.cos(i * 1.3)
      assert(t.exact(o:next(x)) == t.exact(p:next(x)), ("length %d call %d"):format(length, i))
    end
  end
end)

if arg[2] == "host-pair" or (host and host.cookies) then
  t.check("the host's cookie pair is used for every cookie the module sets and gets", function()
    assert(host and host.cookies, "this host has no cookie pair")
    for _, kind in ipairs(kinds) do
      local before = host.stats()
      local o, p = kind.new(), kind.new()
      local after_new = host.stats()
      assert(after_new.set == before.set + 2 and after_new.get == before.get, "constructors")
      o:init()
      kind.prepare(o)
      o:next(1)
      o.next(5)
      local after_calls = host.stats()
      assert(after_calls.set == after_new.set and after_calls.get == after_new.get + 4, "methods")
      o:save(p)
      p:restore(o)
      o:save()
      local after_copy = host.stats()
      assert(after_copy.set == after_calls.set and after_copy.get == after_calls.get + 6, "save and restore")
      assert(type(p:next(1)) == "number")
    end
  end)
end

t.done()
