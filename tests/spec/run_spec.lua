-- obj:run(values [, out [, first [, last]]]): the same values as that many next calls, bit for bit.
local compat = require "lua_compat"
local kinds = require "kinds"

-- A reset object prepared with `params` (phase and length for vak, length for tov).
local function fresh(kind, params)
  local o = kind.new()
  o:init()
  o:prepare(compat.unpack(params))
  return o
end

local settings = { vak = { { 0, 14 }, { -100, 5 }, { 100, 200 }, { 50, 1 } }, tov = { { 10 }, { 1 }, { 60 } } }

for _, kind in ipairs(kinds.all) do
  describe(kind.name .. ":run", function()
    it("gives every value next gives, over the bundled series, with and without out", function()
      local series = kinds.bundled("eustockmarkets.csv")
      for _, s in ipairs(kinds.bundled("sunspots.csv")) do series[#series + 1] = s end
      for _, values in ipairs(series) do
        for _, params in ipairs(settings[kind.name]) do
          local by_next, by_run, by_run_out = fresh(kind, params), fresh(kind, params), fresh(kind, params)
          local expected = {}
          for i = 1, #values do expected[i] = by_next:next(values[i]) end
          assert.is_true(kinds.same_bits(expected[#values], by_run:run(values)))
          local out = {}
          assert.is_true(kinds.same_bits(expected[#values], by_run_out:run(values, out)))
          assert.are.equal(#values, #out)
          for i = 1, #values do
            if not kinds.same_bits(expected[i], out[i]) then
              error(("value %d: %.17g, next gave %.17g"):format(i, out[i], expected[i]))
            end
          end
          -- All three go on from the same state.
          local after = by_next:next(1234.5)
          assert.is_true(kinds.same_bits(after, by_run:next(1234.5)))
          assert.is_true(kinds.same_bits(after, by_run_out:next(1234.5)))
        end
      end
    end)

    it("reads entries as next reads its argument and skips what is not finite", function()
      local values = { 100, "101.5", "abc", true, {}, 0 / 0, 1 / 0, -1 / 0, " 99 ", 102 }
      for n = 1, 40 do values[#values + 1] = 100 + math.sin(n) end
      local a, b = kinds.fed(kind, 30), kinds.fed(kind, 30)
      local out = {}
      local last = a:run(values, out)
      local expected
      for i = 1, #values do
        expected = b:next(values[i])
        assert.is_true(kinds.same_bits(expected, out[i]), "entry " .. i)
      end
      assert.is_true(kinds.same_bits(expected, last))
    end)

    it("feeds first..last only, and writes only there", function()
      local values = {}
      for i = 1, 100 do values[i] = 50 + 3 * math.cos(i / 7) end
      local a, b = kinds.fed(kind, 30), kinds.fed(kind, 30)
      local out = { [9] = "kept", [31] = "kept" }
      local last = a:run(values, out, 10, 30)
      local expected
      for i = 10, 30 do
        expected = b:next(values[i])
        assert.is_true(kinds.same_bits(expected, out[i]))
      end
      assert.is_true(kinds.same_bits(expected, last))
      assert.are.equal("kept", out[9])
      assert.are.equal("kept", out[31])
      -- Fractional bounds truncate toward zero.
      local c, d = kinds.fed(kind, 30), kinds.fed(kind, 30)
      local expected_last
      for i = 2, 100 do expected_last = d:next(values[i]) end
      assert.is_true(kinds.same_bits(expected_last, c:run(values, nil, 2.9, 100.99)))
      -- The same table may be both: each entry is read before it is replaced.
      local e, f = kinds.fed(kind, 30), kinds.fed(kind, 30)
      local in_place = {}
      for i = 1, 100 do in_place[i] = values[i] end
      e:run(in_place, in_place)
      for i = 1, 100 do assert.is_true(kinds.same_bits(f:next(values[i]), in_place[i])) end
    end)

    it("feeds nothing for an empty range or values that are not a table", function()
      local a, b = kinds.fed(kind, 40), kinds.fed(kind, 40)
      for _, call in ipairs({
        function() return a:run({}) end,
        function() return a:run({ 1, 2, 3 }, nil, 3, 2) end,
        function() return a:run(5) end,
        function() return a:run("1,2,3") end,
        function() return a:run() end,
      }) do
        assert.is_nil(call())
      end
      for i = 1, 5 do assert.is_true(kinds.same_bits(b:next(i), a:next(i))) end
    end)

    it("feeds nothing, writes nothing and returns nil for a bound that is no index of values", function()
      local values = { 11, 12, 13, 14, 15 }
      local a, b = kinds.fed(kind, 40), kinds.fed(kind, 40)
      local out = {}
      for _, bounds in ipairs({
        { 0 / 0, 5 }, { 1, 0 / 0 }, { -1 / 0, 5 }, { 1, 1 / 0 }, { 1 / 0, 5 }, { 1, -1 / 0 },
        { -5, 3 }, { 0, 3 }, { 0.5, 3 }, { 1, 6 }, { 1, 1e9 }, { 6, 6 }, { 2 ^ 31, 5 }, { -2 ^ 31, 5 },
        { 2 ^ 40, 2 ^ 40 + 1 }, { "abc", 3 }, { 1, "abc" }, { true, 3 }, { 1, {} },
      }) do
        assert.is_nil(a:run(values, out, bounds[1], bounds[2]), tostring(bounds[1]) .. ", " .. tostring(bounds[2]))
      end
      assert.is_nil(next(out))
      -- Only a missing bound takes its default: nothing above changed the object.
      for i = 1, 5 do assert.is_true(kinds.same_bits(b:next(i), a:next(i))) end
      -- A numeric string is a number here as everywhere.
      assert.is_true(kinds.same_bits(b:run(values, nil, 2, 4), a:run(values, nil, "2", "4")))
    end)

    it("feeds and writes the very entries asked for, past 2^31 and up to 2^53 + 1 (integers from 5.3 on)", function()
      if not math.tointeger or rawget(_G, "jit") then return pending("borders pass 2^31 from Lua 5.3 on") end
      -- A table with a hash part whose border is 2^top (plus one with `beyond`): entries at every
      -- power of two up to it, and 129 others so that the border search probes them.
      local sparse = load([[
        local top, beyond = ...
        local src = {}
        for i = 1, 129 do src[i] = "s" .. i .. "=0" end
        local t = load("return {" .. table.concat(src, ",") .. "}")()
        for e = 0, top do t[1 << e] = 1000 + e end
        if beyond then t[(1 << top) + 1] = 2000 end
        return t, (1 << top) + (beyond and 1 or 0)
      ]])
      for _, case in ipairs({ { 31 }, { 32 }, { 53, true } }) do
        local t, n = sparse(case[1], case[2])
        assert.are.equal(n, #t)
        local label = ("#t = %d"):format(n)
        local a, twin = kinds.fed(kind, 40), kinds.fed(kind, 40)
        local out = {}
        -- The last two entries: values[n - 1] is no number (nil), and reads as 0, as next reads it.
        local expected = { twin:next(t[n - 1]) }
        expected[2] = twin:next(t[n])
        assert.is_true(kinds.same_bits(expected[2], a:run(t, out, n - 1, n)), label)
        assert.is_true(kinds.same_bits(expected[1], out[n - 1]), label)
        assert.is_true(kinds.same_bits(expected[2], out[n]), label)
        -- A float bound is truncated, and compared with the border without rounding: 2^top + 0.5
        -- is 2^top, and 2^53 + 1 has no float, so from the float 2^53 both last entries are fed.
        local from = 2.0 ^ case[1] + 0.5
        local last
        for i = math.tointeger(2 ^ case[1]), n do last = twin:next(t[i]) end
        assert.is_true(kinds.same_bits(last, a:run(t, nil, from)), label)
        -- The border itself as a float, where it has one.
        assert.is_true(kinds.same_bits(twin:next(t[n]), a:run(t, nil, n + 0.0 == n and n + 0.0 or n)), label)
        assert.is_nil(a:run(t, out, n + 1), label)
        assert.is_nil(a:run(t, out, math.maxinteger), label)
        assert.is_nil(a:run(t, out, 2 ^ 63), label)
        -- Nothing but the two entries asked for was ever written.
        local written = 0
        for _ in pairs(out) do written = written + 1 end
        assert.are.equal(2, written, label)
      end
    end)

    it("does nothing without state, writing nothing", function()
      local o = kind.new()
      local out = {}
      assert.is_nil(o.run({}, { 1, 2, 3 }, out))
      assert.is_nil(o.run(5, { 1, 2, 3 }, out))
      for _, other in ipairs(kinds.all) do
        if other ~= kind then
          local theirs, twin = kinds.fed(other, 40), kinds.fed(other, 40)
          assert.is_nil(o.run(theirs, { 1, 2, 3 }, out))
          for i = 1, 5 do assert.is_true(kinds.same_bits(twin:next(i), theirs:next(i))) end
        end
      end
      assert.is_nil(next(out))
    end)
  end)
end
