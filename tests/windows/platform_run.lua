-- The platform run (tests/platforms/platform_run.cpp) through lua.exe and zivade.dll: the same
-- series and settings, written in the same form, for scripts/windows.sh to compare with the
-- Linux runs.
--   lua.exe platform_run.lua DATA_DIR OUT MATH
-- MATH is the mode the DLL must name in zivade.math.
local here = arg[0]:match("^(.*)[/\\]") or "."
local t = dofile(here .. "/harness.lua")
local zivade = require "zivade"
local data_dir, out_path, mode = arg[1], arg[2], arg[3]

-- Sixteen settings and five series, in platform_run.cpp's order.
local settings = {
  { 0, 14 }, { -100, 14 }, { 100, 14 }, { 0, 5 }, { -100, 100 }, { 100, 200 }, { 0, 2 }, { 50, 3 },
  { -50, 7 }, { 25, 20 }, { -25, 30 }, { 75, 50 }, { -75, 88 }, { 0, 89 }, { 100, 500 }, { -100, 1000 },
}
local all_series = {
  { "eustockmarkets.csv", "DAX" }, { "eustockmarkets.csv", "SMI" }, { "eustockmarkets.csv", "CAC" },
  { "eustockmarkets.csv", "FTSE" }, { "sunspots.csv", "sunspots" },
}

-- A finite double's 64 bits in hex, from its sign, exponent and significand: every step exact.
local function hex(x)
  if x == 0 then return (1 / x < 0) and "8000000000000000" or "0000000000000000" end
  local sign = x < 0 and 2048 or 0
  local m, e = math.frexp(math.abs(x))
  assert(e >= -1021 and e <= 1024, "not a normal double")
  local fraction = m * 2 ^ 53 - 2 ^ 52 -- the 52 stored bits
  local high = math.floor(fraction / 2 ^ 32)
  local low = fraction - high * 2 ^ 32
  local low_high = math.floor(low / 2 ^ 16)
  return ("%03x%05x%04x%04x"):format(sign + e + 1022, high, low_high, low - low_high * 2 ^ 16)
end

local function column(file, name)
  local lines = io.lines(data_dir .. "/" .. file)
  local header, index = lines(), nil
  local k = 0
  for field in header:gmatch("[^,\r]+") do
    k = k + 1
    if field == name or field == '"' .. name .. '"' then index = k end
  end
  assert(index, name .. " is not a column of " .. file)
  local values = {}
  for line in lines do
    k = 0
    for field in line:gmatch("[^,\r]+") do
      k = k + 1
      if k == index then values[#values + 1] = assert(tonumber(field)) end
    end
  end
  return values
end

t.check(("zivade.math is %s"):format(mode), function()
  assert(zivade.math == mode, tostring(zivade.math))
end)

t.check("the platform run is written", function()
  local out = assert(io.open(out_path, "wb"))
  out:write("# math ", zivade.math, " (lua.exe)\n")
  for _, series in ipairs(all_series) do
    local xs = column(series[1], series[2])
    local scale = 0
    for _, x in ipairs(xs) do scale = math.max(scale, math.abs(x)) end
    for _, setting in ipairs(settings) do
      local o = zivade.vak()
      o:init()
      o:prepare(setting[1], setting[2])
      out:write(("run %s %d %d %s\n"):format(series[2], setting[1], setting[2], hex(scale)))
      local lines = {}
      for i, x in ipairs(xs) do lines[i] = hex(o:next(x)) end
      out:write(table.concat(lines, "\n"), "\n")
    end
  end
  assert(out:close())
end)

t.done()
