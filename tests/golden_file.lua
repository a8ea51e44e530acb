-- Reads the golden DAX file (tests/data/vak_golden_dax.txt): its "config PHASE LENGTH" lines and
-- its rows of fields, the input and then one output per config, as written with %.17g.
--   local configs, rows = dofile(".../golden_file.lua").read(path)
local golden_file = {}

-- The whitespace-separated fields of a line.
function golden_file.fields(line)
  local fields = {}
  for field in line:gmatch("%S+") do fields[#fields + 1] = field end
  return fields
end

function golden_file.read(path)
  local configs, rows = {}, {}
  for line in io.lines(path) do
    local phase, length = line:match("^config (%S+) (%S+)")
    if phase then
      configs[#configs + 1] = { tonumber(phase), tonumber(length) }
    elseif not line:match("^#") and line ~= "" then
      rows[#rows + 1] = golden_file.fields(line)
    end
  end
  return configs, rows
end

return golden_file
