-- What differs between the Lua versions the module builds for, and what does not: numbers and
-- strings convert as this Lua's own tonumber does; results are floats; the debug library's
-- routes of each version to the module's private values lead nowhere unsafe.
local kinds = require "kinds"
local compat = require "lua_compat"

local version = tonumber(_VERSION:match("%d+%.%d+"))
local jit = rawget(_G, "jit")

-- Equal doubles, the sign of zero included.
local function same_bits(a, b)
  return type(a) == "number" and type(b) == "number" and a == b and (a ~= 0 or 1 / a == 1 / b)
end

for _, kind in ipairs(kinds.all) do
  describe(kind.name .. " in " .. (jit and jit.version or _VERSION), function()
    it("converts a string argument as this Lua's tonumber does, or reads it as 0", function()
      for _, s in ipairs({ "nan", "inf", "-inf", "0x10", " 12.5 ", "0x1ffffffffffffffff", "1e400", "abc" }) do
        local by_string, by_number = kinds.fed(kind, 40), kinds.fed(kind, 40)
        local n = tonumber(s) or 0
        assert.is_true(same_bits(by_number:next(n), by_string:next(s)), s)
        assert.is_true(same_bits(by_number:next(7), by_string:next(7)), s)
      end
      -- 5.1 and LuaJIT read "nan" and "inf" as numbers, which next skips; 5.2 on do not (fed as 0).
      local skipped = version == 5.1
      assert.are.equal(skipped, tonumber("nan") ~= nil)
      -- 5.3 on read hexadecimal integers modulo 2^64.
      assert.are.equal(version >= 5.3 and not jit, tonumber("0x1ffffffffffffffff") == -1)
    end)

    it("gives integers the bits of the same float, up to 2^53", function()
      local to_integer = math.tointeger or function(x) return x end
      for _, x in ipairs({ 0, 1, -1, 4567, 2 ^ 31, -2 ^ 31 - 1, 2 ^ 52 + 1, 2 ^ 53 }) do
        local by_integer, by_float = kinds.fed(kind, 40), kinds.fed(kind, 40)
        assert.is_true(same_bits(by_float:next(x + 0.0), by_integer:next(to_integer(x))), tostring(x))
      end
      local p_int, p_float = kind.new(), kind.new()
      p_int:init()
      p_float:init()
      p_int:prepare(to_integer(14), to_integer(14))
      p_float:prepare(14.0, 14.0)
      for i = 1, 40 do assert.is_true(same_bits(p_float:next(100 + i), p_int:next(to_integer(100 + i)))) end
    end)

    it("returns floats", function()
      local o = kinds.fed(kind, 40)
      local y = o:next(100)
      assert.is_number(y)
      if math.type then assert.are.equal("float", math.type(y)) end
      if math.type then assert.are.equal("float", math.type(o:run({ 1, 2, 3 }))) end
    end)

    it("takes a private table replaced by something else for none, in methods and constructors", function()
      if version < 5.2 then return pending("5.1 keeps private tables in environments, which are tables") end
      local o, twin = kinds.fed(kind, 40), kinds.fed(kind, 40)
      for _, value in ipairs({ 42, "x", true, io.stdout, print }) do
        local old = compat.private(o.next)
        compat.set_private(o.next, value)
        assert.is_nil(o:next(1))
        for _, m in ipairs({ "init", "prepare", "save", "restore", "run" }) do
          compat.set_private(o[m], value)
          assert.is_nil(o[m](o, twin, 1))
          compat.set_private(o[m], old)
        end
        compat.set_private(o.next, old)
        local ctor_private = compat.private(kind.new)
        compat.set_private(kind.new, value)
        local ok, err = pcall(kind.new)
        compat.set_private(kind.new, ctor_private)
        assert.is_false(ok)
        assert.are.equal("zivade: a script replaced the module's own values", err)
      end
      assert.is_true(same_bits(twin:next(1), o:next(1)))
    end)

    it("refuses to join its methods' upvalues, and keeps working after a try", function()
      if version < 5.2 then return pending("debug.upvaluejoin is 5.2's") end
      local o, twin = kinds.fed(kind, 40), kinds.fed(kind, 40)
      local lua_f = function() return o end
      assert.is_false(pcall(debug.upvaluejoin, o.next, 1, lua_f, 1))
      assert.is_false(pcall(debug.upvaluejoin, lua_f, 1, o.next, 1))
      assert.is_true(same_bits(twin:next(1), o:next(1)))
    end)

    it("lets an object table resurrected by its own finalizer act without state or as itself", function()
      if version < 5.2 then return pending("tables have finalizers from 5.2 on") end
      local restore_gc = compat.incremental_gc()
      local resurrected = {}
      for i = 1, 50 do
        local o = kinds.fed(kind, 40)
        setmetatable(o, { __gc = function(t) resurrected[#resurrected + 1] = t end })
        if i % 2 == 0 then o.rawdata = nil end
      end
      collectgarbage()
      collectgarbage()
      assert.is_true(#resurrected > 0)
      for _, o in ipairs(resurrected) do
        local y = o:next(1)
        assert.is_true(y == nil or type(y) == "number")
        o:save(kinds.fed(kind, 1))
      end
      resurrected = nil -- luacheck: ignore 311 (dropped for the collector)
      collectgarbage()
      collectgarbage()
      restore_gc()
    end)

    it("survives objects held by a coroutine that is closed or dropped mid-run", function()
      local twin = kinds.fed(kind, 40)
      local co = coroutine.create(function()
        local o = kinds.fed(kind, 40)
        coroutine.yield(o:next(1))
        coroutine.yield(o:next(2))
      end)
      local _, first = coroutine.resume(co)
      assert.is_true(same_bits(twin:next(1), first))
      if coroutine.close then assert.is_true(coroutine.close(co)) end
      co = nil -- luacheck: ignore 311 (dropped for the collector)
      collectgarbage()
      collectgarbage()
      assert.is_number(kinds.fed(kind, 40):next(1))
    end)
  end)
end
