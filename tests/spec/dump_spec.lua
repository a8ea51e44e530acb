-- o:dump(), o:load(s) and o:peek(x): state as a string that loads back bit for bit, a loader that
-- refuses anything else without touching the object, and next's value without next's change.
local compat = require "lua_compat"
local kinds = require "kinds"

local dax = kinds.bundled("eustockmarkets.csv")[1]

-- Objects at the points of a record's life where a dump must carry everything: before any
-- value, across vak's 30-value warm-up and its 61-value input buffer, and after values that
-- are not finite or are huge.
local phases = {
  { "fresh from its constructor", function(kind) return kind.new() end },
  { "reset, never prepared", function(kind)
    local o = kind.new()
    o:init()
    return o
  end },
  { "prepared, no value yet", function(kind) return kinds.fed(kind, 0) end },
}
for _, count in ipairs({ 1, 29, 30, 31, 61, 62, 400 }) do
  phases[#phases + 1] = { count .. " values in", function(kind)
    local o = kinds.fed(kind, 0)
    for i = 1, count do o:next(dax[i]) end
    return o
  end }
end
phases[#phases + 1] = { "after NaN, infinities and huge values", function(kind)
  local o = kinds.fed(kind, 0)
  for i = 1, 45 do o:next(dax[i]) end
  for _, x in ipairs({ 0 / 0, 1 / 0, -1 / 0, 1e300, -1e308, 1e308, 5e-324, -0.0 }) do o:next(x) end
  for i = 46, 60 do o:next(dax[i]) end
  return o
end }
phases[#phases + 1] = { "prepared afresh mid-series", function(kind)
  local o = kinds.fed(kind, 0)
  for i = 1, 80 do o:next(dax[i]) end
  if kind.name == "vak" then o:prepare(100, 50) else o:prepare(3) end
  for i = 81, 90 do o:next(dax[i]) end
  return o
end }

-- The same bits, or both NaN (huge values can leave a record giving NaN for a while).
local function same(x, y) return kinds.same_bits(x, y) or (x ~= x and y ~= y) end

-- Fails unless a and b give the same bits over the next stretch of the series.
local function assert_same_course(a, b, from)
  for i = from, from + 99 do
    local x, y = a:next(dax[i]), b:next(dax[i])
    if not same(x, y) then error(("value %d: %.17g against %.17g"):format(i, x, y), 2) end
  end
end

for _, kind in ipairs(kinds.all) do
  local other
  for _, k in ipairs(kinds.all) do
    if k ~= kind then other = k end
  end

  describe(kind.name .. ":dump and :load", function()
    it("continue bit for bit at every phase, into fresh and into used objects alike", function()
      for _, phase in ipairs(phases) do
        local original = phase[2](kind)
        local bytes = original:dump()
        assert.are.equal("string", type(bytes))
        local fresh, used = kind.new(), kinds.fed(kind, 70)
        if kind.name == "vak" then used:prepare(-40, 3) else used:prepare(25) end
        for _, target in ipairs({ fresh, used }) do
          assert.are.equal(true, target:load(bytes), phase[1])
          assert.are.equal(bytes, target:dump(), phase[1])
        end
        local twin = kind.new()
        original:save(twin)
        assert_same_course(twin, fresh, 500)
        assert_same_course(original, used, 500)
      end
    end)

    it("give the same bytes for the same state and other bytes for another", function()
      local a, b = kinds.fed(kind, 50), kinds.fed(kind, 50)
      assert.are.equal(a:dump(), b:dump())
      b:next(1)
      assert.are_not.equal(a:dump(), b:dump())
      -- A dump is a snapshot: the object goes on, the string stays as it was.
      local before = a:dump()
      a:next(2)
      local again = kind.new()
      assert.is_true(again:load(before))
      b = kinds.fed(kind, 50)
      assert_same_course(again, b, 1)
    end)

    it("refuse anything else with a message and leave the object as it was", function()
      local valid = kinds.fed(kind, 40):dump()
      local flipped = valid:sub(1, 20) .. string.char((valid:byte(21) + 1) % 256) .. valid:sub(22)
      local cases = {
        { nil, "zivade: not a string" },
        { 42, "zivade: not a string" },
        { {}, "zivade: not a string" },
        { true, "zivade: not a string" },
        { "", "^zivade: " },
        { "12345", "^zivade: " },
        { ("x"):rep(#valid), "^zivade: " },
        { kinds.fed(other, 40):dump(), "^zivade: .*" .. other.name },
        { valid:sub(1, #valid - 1), "^zivade: " },
        { valid:sub(1, 12), "^zivade: " },
        { valid .. "\0", "^zivade: " },
        { flipped, "^zivade: " },
      }
      local target, twin = kinds.fed(kind, 33), kinds.fed(kind, 33)
      local expected = twin:dump()
      for i, case in ipairs(cases) do
        local ok, message = target:load(case[1])
        assert.is_nil(ok, "case " .. i)
        assert.are.equal("string", type(message), "case " .. i)
        if case[2]:sub(1, 1) == "^" then
          assert.is_truthy(message:find(case[2]), ("case %d: %s"):format(i, message))
        else
          assert.are.equal(case[2], message, "case " .. i)
        end
        assert.are.equal(expected, target:dump(), "case " .. i)
      end
      assert_same_course(twin, target, 1)
    end)

    it("refuse a dump made before every byte of it was written, at every length", function()
      local valid = kinds.fed(kind, 35):dump()
      local target = kinds.fed(kind, 5)
      local expected = target:dump()
      for n = 0, #valid - 1 do
        local ok = target:load(valid:sub(1, n))
        if ok then error("a dump cut to " .. n .. " bytes loaded") end
      end
      assert.are.equal(expected, target:dump())
    end)

    it("stay the object's own: a dump loads into any object of the kind, never of the other", function()
      local a = kinds.fed(kind, 45)
      local b = kind.new()
      assert.is_true(b:load(a:dump()))
      -- b's record is its own copy: feeding one leaves the other.
      a:next(1e6)
      assert.are_not.equal(a:dump(), b:dump())
      local wrong = other.new()
      local before = wrong:dump()
      assert.is_nil((wrong:load(a:dump())))
      assert.are.equal(before, wrong:dump())
    end)
  end)

  describe(kind.name .. ":peek", function()
    it("returns what next would, bit for bit, and changes nothing", function()
      local inputs = { 4000.25, 0 / 0, 1 / 0, -1 / 0, 1e300, -1e308, "101.5", " 7 ", "abc", {}, true }
      for _, phase in ipairs(phases) do
        local o = phase[2](kind)
        local before = o:dump()
        for _, x in ipairs(inputs) do
          local peeked = o:peek(x)
          assert.are.equal(before, o:dump(), phase[1])
          local probe = kind.new()
          probe:load(before)
          local stepped = probe:next(x)
          if not same(peeked, stepped) then
            error(("%s, %s: peek %.17g, next %.17g"):format(phase[1], tostring(x), peeked, stepped))
          end
        end
        -- Missing argument: read as next reads it.
        local probe = kind.new()
        probe:load(before)
        assert.is_true(same(probe:next(), o:peek()))
        assert.are.equal(before, o:dump())
      end
    end)
  end)
end

describe("dumps under the collector", function()
  it("keep an object's record while finalizers run inside dump and load", function()
    local restore = compat.incremental_gc()
    for _, kind in ipairs(kinds.all) do
      local o, twin = kinds.fed(kind, 50), kinds.fed(kind, 50)
      local bytes = twin:dump()
      for _ = 1, 200 do
        compat.finalized(function() for _ = 1, 20 do bytes:rep(2) end end)
        assert.are.equal(bytes, o:dump())
        assert.is_true(o:load(bytes))
      end
      collectgarbage()
      assert_same_course(twin, o, 1)
    end
    restore()
  end)
end)

describe("the golden dumps", function()
  it("are what this Lua dumps after the same feed, and load and go on bit for bit", function()
    local here = debug.getinfo(1, "S").source:match("^@(.*)/[^/]*$") or "."
    local failures = dofile(here .. "/../golden_dumps.lua")(kinds.zivade, here .. "/../..")
    assert.are.same({}, failures)
  end)
end)
