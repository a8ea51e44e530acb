-- The golden DAX run through the Lua face: the module's objects reproduce it bit for bit.
local zivade = require "zivade"

local here = debug.getinfo(1, "S").source:match("^@(.*)/[^/]*$") or "."

local function read_golden()
  local configs, rows = {}, {}
  for line in io.lines(here .. "/../data/vak_golden_dax.txt") do
    local phase, length = line:match("^config (%S+) (%S+)")
    if phase then
      configs[#configs + 1] = { tonumber(phase), tonumber(length) }
    elseif not line:match("^#") and line ~= "" then
      local fields = {}
      for field in line:gmatch("%S+") do fields[#fields + 1] = field end
      rows[#rows + 1] = fields
    end
  end
  return configs, rows
end

describe("the golden DAX run", function()
  it("comes out of vak objects bit for bit", function()
    local configs, rows = read_golden()
    assert.is_true(#configs >= 4 and #rows == 1860)
    for c, config in ipairs(configs) do
      local o = zivade.vak()
      o:init()
      o:prepare(config[1], config[2])
      for r, fields in ipairs(rows) do
        local out = o:next(tonumber(fields[1]))
        local expected = fields[c + 1]
        if out ~= tonumber(expected) or ("%.17g"):format(out) ~= expected then
          error(("config %d row %d: %.17g, expected %s"):format(c, r, out, expected))
        end
      end
    end
  end)
end)
