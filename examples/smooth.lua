-- Smooths one column of a CSV file with the module's smoothers and writes CSV with new columns.
--
--   lua5.1 examples/smooth.lua FILE|- COLUMN SMOOTHER...
--
-- SMOOTHER is vak:PHASE:LENGTH or tov:LENGTH, e.g.
--   lua5.1 examples/smooth.lua data/eustockmarkets.csv DAX vak:0:14 tov:10
local zivade = require "zivade"

local function fail(message)
  io.stderr:write("smooth.lua: ", message, "\n")
  os.exit(1)
end

local usage = "usage: smooth.lua FILE|- COLUMN SMOOTHER... (SMOOTHER: vak:PHASE:LENGTH or tov:LENGTH)"
local path, column = arg[1], arg[2]
if not path or not column or not arg[3] then fail(usage) end

local function number_parameter(text, what, spec)
  local n = tonumber(text)
  if not n or n ~= n or n == math.huge or n == -math.huge then
    fail(("bad %s %q in %q"):format(what, tostring(text), spec))
  end
  return n
end

-- Builds one smoother from its description.
local function smoother(spec)
  local parts = {}
  for part in (spec .. ":"):gmatch("([^:]*):") do parts[#parts + 1] = part end
  local kind = parts[1]
  local o
  if kind == "vak" and #parts == 3 then
    local phase = number_parameter(parts[2], "phase", spec)
    local length = number_parameter(parts[3], "length", spec)
    o = zivade.vak()
    o:init()
    o:prepare(phase, length)
  elseif kind == "tov" and #parts == 2 then
    local length = number_parameter(parts[2], "length", spec)
    o = zivade.tov()
    o:init()
    o:prepare(length)
  else
    fail(("bad smoother %q: %s"):format(spec, usage))
  end
  return { name = spec:gsub(":", "_"), object = o }
end

local smoothers = {}
for i = 3, #arg do smoothers[#smoothers + 1] = smoother(arg[i]) end

local input
if path == "-" then
  input = io.stdin
else
  local err
  input, err = io.open(path, "r")
  if not input then fail("cannot open " .. err) end
end

local function fields(line)
  local out = {}
  for field in (line .. ","):gmatch("([^,]*),") do out[#out + 1] = (field:gsub('^"(.*)"$', "%1")) end
  return out
end

local header = input:read("*l")
if not header then fail("no header line in " .. path) end
header = header:gsub("\r$", "")
local names = fields(header)
local index
for i, name in ipairs(names) do
  if name == column then index = i end
end
if not index then fail(("no column %q in %s (columns: %s)"):format(column, path, table.concat(names, ", "))) end

local out = { header }
for _, s in ipairs(smoothers) do out[#out + 1] = s.name end
io.write(table.concat(out, ","), "\n")

local row = 1
for line in input:lines() do
  row = row + 1
  line = line:gsub("\r$", "")
  if line ~= "" then
    local value = tonumber(fields(line)[index])
    if not value then fail(("row %d: %q is not a number"):format(row, tostring(fields(line)[index]))) end
    out = { line }
    for _, s in ipairs(smoothers) do out[#out + 1] = ("%.17g"):format(s.object:next(value)) end
    io.write(table.concat(out, ","), "\n")
  end
end
if input ~= io.stdin then input:close() end
