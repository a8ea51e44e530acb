-- Prints every output of vak and tov over the bundled DAX closes, and over the same closes scaled
-- down to denormals and with non-finite values, signed zeros and a bad tick mixed in, one per
-- line with "%.17g", which tells every double apart (Lua 5.1 has no "%a"), so that two builds of
-- the module compare bit for bit. The first line is the smallest normal double over 4 after the
-- module is loaded: a denormal, or 0 if loading turned on flush to zero.
--   lua5.1 outputs.lua MODULE_DIR DATA_DIR
local module_dir, data_dir = arg[1], arg[2]
package.cpath = module_dir .. "/?.so"
local zivade = require "zivade"
-- tonumber keeps Lua from folding the quotient before the module is loaded.
io.write(string.format("%.17g\n", tonumber("2.2250738585072014e-308") / tonumber("4")))

local closes = {}
local lines = io.lines(data_dir .. "/eustockmarkets.csv")
local header = lines()
local column
local i = 0
for name in header:gmatch("[^,]+") do
  i = i + 1
  if name == '"DAX"' then column = i end
end
assert(column, "no DAX column")
for line in lines do
  local j = 0
  for field in line:gmatch("[^,]+") do
    j = j + 1
    if j == column then closes[#closes + 1] = assert(tonumber(field)) end
  end
end
assert(#closes > 1000)

local zero = 0
local specials = { [100] = zero / zero, [200] = math.huge, [300] = -math.huge, [400] = 1e12,
  [500] = -zero, [600] = zero }
local series = {
  closes,
  (function()
    local s = {}
    for k, c in ipairs(closes) do s[k] = c * 2 ^ -1060 end
    return s
  end)(),
  (function()
    local s = {}
    for k, c in ipairs(closes) do s[k] = specials[k] or c end
    return s
  end)(),
}

local function run(o, values)
  for _, v in ipairs(values) do io.write(string.format("%.17g\n", o:next(v))) end
end
for n, values in ipairs(series) do
  for _, config in ipairs({ { 0, 14 }, { -100, 14 }, { 100, 14 }, { 0, 5 }, { 100, 200 } }) do
    io.write(string.format("vak %d %d series %d\n", config[1], config[2], n))
    local v = zivade.vak()
    v:init()
    v:prepare(config[1], config[2])
    run(v, values)
  end
  for _, length in ipairs({ 1, 10, 40 }) do
    io.write(string.format("tov %d series %d\n", length, n))
    local t = zivade.tov()
    t:init()
    t:prepare(length)
    run(t, values)
  end
end
