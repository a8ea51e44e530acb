-- The golden DAX run through lua.exe and zivade.dll:
--   lua.exe golden.lua GOLDEN REFERENCE [MAX_ULP]
-- Every output must be the reference transcription's (REFERENCE, written by zivade_check with
-- this compiler and C library), bit for bit. GOLDEN was written on Linux with glibc's pow and
-- log: the outputs that differ from it and by how many ulp measure how far this C library is
-- from that one, and fail only beyond MAX_ULP.
local here = arg[0]:match("^(.*)[/\\]") or "."
local t = dofile(here .. "/harness.lua")
local zivade = require "zivade"
local golden_path, reference_path, max_ulp = arg[1], arg[2], tonumber(arg[3] or 0)

local golden_file = dofile(here .. "/../golden_file.lua")
local configs, rows = golden_file.read(golden_path)
local reference = {}
for line in io.lines(reference_path) do reference[#reference + 1] = golden_file.fields(line) end

t.check("the golden file reads back exactly in this Lua", function()
  assert(#configs == 6 and #rows == 1860 and #reference == #rows, "unexpected golden or reference size")
  for r, fields in ipairs(rows) do
    for _, field in ipairs(fields) do
      assert(("%.17g"):format(tonumber(field)) == field, ("row %d: %s"):format(r, field))
    end
    assert(t.exact(tonumber(fields[1])) == reference[r][1], ("row %d: the input reads otherwise in C++"):format(r))
  end
end)

local outputs = {}
for c, config in ipairs(configs) do
  local o = zivade.vak()
  o:init()
  o:prepare(config[1], config[2])
  outputs[c] = {}
  for r, fields in ipairs(rows) do outputs[c][r] = o:next(tonumber(fields[1])) end
end

t.check("vak objects give the reference transcription's outputs bit for bit", function()
  for c, config in ipairs(configs) do
    for r = 1, #rows do
      local got, expected = t.exact(outputs[c][r]), reference[r][c + 1]
      assert(got == expected, ("phase %d length %d row %d: %s, reference %s"):format(config[1], config[2], r, got, expected))
    end
  end
end)

t.check(("vak objects are within %g ulp of the golden file"):format(max_ulp), function()
  local differ, worst_all = 0, 0
  for c, config in ipairs(configs) do
    local count, worst = 0, 0
    for r, fields in ipairs(rows) do
      local got, expected = outputs[c][r], tonumber(fields[c + 1])
      if got ~= expected then
        local _, e = math.frexp(expected)
        local ulps = math.abs(got - expected) / 2 ^ (e - 53)
        count, worst = count + 1, math.max(worst, ulps)
      end
    end
    print(("golden phase %d length %d: %d of %d outputs differ, by at most %g ulp"):format(config[1], config[2], count, #rows, worst))
    differ, worst_all = differ + count, math.max(worst_all, worst)
  end
  print(("golden: %d of %d outputs differ from glibc's, by at most %g ulp"):format(differ, #rows * #configs, worst_all))
  assert(worst_all <= max_ulp, ("%g ulp is beyond the bound of %g"):format(worst_all, max_ulp))
end)

t.done()
