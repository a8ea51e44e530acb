-- How each kind reads its parameters, seen through the outputs: two objects prepared with
-- arguments that must convert to the same integers return the same sequence.
local compat = require "lua_compat"
local zivade = require("kinds").zivade

local function series(i) return 100 + 10 * math.sin(i / 3) + i / 7 end

local function run(new, args, count)
  local o = new()
  o:init()
  o:prepare(compat.unpack(args))
  local out = {}
  for i = 1, count do out[i] = o:next(series(i)) end
  return out
end

local huge = { 2 ^ 31, -2 ^ 31 - 1, 1e300, 1 / 0, -1 / 0, 0 / 0 }

describe("vak parameters", function()
  local same = {
    { { 0, 14.7 }, { 0, 14 } },
    { { -2.9, 14 }, { -2, 14 } },
    { { -150, 14 }, { -100, 14 } },
    { { 150, 14 }, { 100, 14 } },
    { { 20 }, { 20, 0 } },
    { {}, { 0, 0 } },
    { { "50", "14" }, { 50, 14 } },
    { { 0, 1 }, { 0, -7 } },
  }
  for _, h in ipairs(huge) do
    -- Out of range: -2147483648, a phase below -100 and a length below 1.
    same[#same + 1] = { { h, 14 }, { -100, 14 } }
    same[#same + 1] = { { 0, h }, { 0, 1 } }
  end
  for _, case in ipairs(same) do
    it(("prepare(%s) acts as prepare(%s)"):format(table.concat(case[1], ", "), table.concat(case[2], ", ")), function()
      assert.are.same(run(zivade.vak, case[2], 80), run(zivade.vak, case[1], 80))
    end)
  end

  it("returns 30 zeros, then the 31st input itself", function()
    local o = zivade.vak()
    o:init()
    o:prepare(0, 14)
    for i = 1, 30 do assert.are.equal(0, o:next(series(i))) end
    assert.are.equal(series(31), o:next(series(31)))
    assert.are_not.equal(series(32), o:next(series(32)))
  end)

  it("follows the input from call 31 on with a length of 1 or less", function()
    for _, length in ipairs({ 1, 0, -3 }) do
      local out = run(zivade.vak, { 0, length }, 200)
      for i = 31, 200 do assert.is_true(math.abs(out[i] - series(i)) <= 1e-9 * series(i)) end
    end
  end)
end)

describe("tov parameters", function()
  local same = { { { 10.9 }, { 10 } }, { { "10" }, { 10 } }, { {}, { 1 } }, { { 0 }, { 1 } }, { { -4 }, { 1 } } }
  for _, h in ipairs(huge) do same[#same + 1] = { { h }, { 1 } } end
  for _, case in ipairs(same) do
    it(("prepare(%s) acts as prepare(%s)"):format(table.concat(case[1], ", "), table.concat(case[2], ", ")), function()
      assert.are.same(run(zivade.tov, case[2], 50), run(zivade.tov, case[1], 50))
    end)
  end

  it("returns whole inputs exactly with a length of 1", function()
    local o = zivade.tov()
    o:init()
    o:prepare(1)
    for _, x in ipairs({ 7, -3, 1e6, 0, 42 }) do assert.are.equal(x, o:next(x)) end
  end)

  it("returns 0 after init without prepare", function()
    local o = zivade.tov()
    o:init()
    for i = 1, 10 do assert.are.equal(0, o:next(i)) end
  end)

  it("stays stable with the longest length", function()
    local o = zivade.tov()
    o:init()
    o:prepare(2147483647)
    local out
    for _ = 1, 10000 do out = o:next(100) end
    assert.is_true(out > 0 and out < 100)
  end)
end)
