-- The golden DAX run through the Lua face: vak objects give, bit for bit, the reference
-- transcription's outputs computed on this machine (ZIVADE_REFERENCE_RUN, which CTest writes),
-- and stay within 16 ulp of the golden file, which another C library's pow and log may miss by
-- a few ulp.
local zivade = require("kinds").zivade

local here = debug.getinfo(1, "S").source:match("^@(.*)/[^/]*$") or "."

local golden_file = dofile(here .. "/../golden_file.lua")
local read_run = golden_file.read

-- Units in the last place between a and b, for finite values of like size.
local function ulps(a, b)
  if a == b then return 0 end
  local _, e = math.frexp(math.max(math.abs(a), math.abs(b)))
  return math.abs(a - b) / 2 ^ (e - 53)
end

local function outputs(config, rows)
  local o = zivade.vak()
  o:init()
  o:prepare(config[1], config[2])
  local out = {}
  for r, fields in ipairs(rows) do out[r] = o:next(tonumber(fields[1])) end
  return out
end

describe("the golden DAX run", function()
  it("comes out of vak objects as the reference transcription gives it here, bit for bit", function()
    local path = os.getenv("ZIVADE_REFERENCE_RUN")
    if not path then return pending("ZIVADE_REFERENCE_RUN is not set (CTest sets it)") end
    local configs, rows = read_run(path)
    assert.is_true(#configs >= 4 and #rows == 1860)
    for c, config in ipairs(configs) do
      for r, out in ipairs(outputs(config, rows)) do
        local expected = rows[r][c + 1]
        if out ~= tonumber(expected) or ("%.17g"):format(out) ~= expected then
          error(("config %d row %d: %.17g, expected %s"):format(c, r, out, expected))
        end
      end
    end
  end)

  it("stays within 16 ulp of the golden file", function()
    local configs, rows = read_run(here .. "/../data/vak_golden_dax.txt")
    assert.is_true(#configs >= 4 and #rows == 1860)
    for c, config in ipairs(configs) do
      for r, out in ipairs(outputs(config, rows)) do
        local d = ulps(out, tonumber(rows[r][c + 1]))
        if d > 16 then error(("config %d row %d: %.17g, %g ulp from the golden %s"):format(c, r, out, d, rows[r][c + 1])) end
      end
    end
  end)
end)
