-- Smooths one column of a CSV file with the module's smoothers and writes the CSV to standard
-- output with one new column per smoother.
--
--   lua5.1 examples/smooth.lua FILE|- COLUMN SMOOTHER...
--
-- FILE is a CSV file with a header line, or - for standard input. SMOOTHER is vak:PHASE:LENGTH
-- or tov:LENGTH; its new column is named after it, with _ for :, e.g.
--   lua5.1 examples/smooth.lua data/eustockmarkets.csv DAX vak:0:14 tov:10
-- adds the columns vak_0_14 and tov_10. The module is found through LUA_CPATH or package.cpath.

local usage = [[
usage: smooth.lua FILE|- COLUMN SMOOTHER...
  FILE      CSV file with a header line, or - for standard input
  COLUMN    name of the column to smooth, as in the header
  SMOOTHER  vak:PHASE:LENGTH (adaptive; PHASE -100..100) or tov:LENGTH (fixed rate)
example: smooth.lua data/eustockmarkets.csv DAX vak:0:14 tov:10]]

local function fail(message, status)
  io.stderr:write("smooth.lua: ", message, "\n")
  os.exit(status or 1)
end

if #arg < 3 then fail("expected FILE, COLUMN and at least one SMOOTHER\n" .. usage, 2) end
local path, column = arg[1], arg[2]
local source_name = path == "-" and "standard input" or path

local loaded, zivade = pcall(require, "zivade")
if not loaded then
  fail("cannot load the zivade module (README.md, Troubleshooting, explains the fixes):\n" .. tostring(zivade))
end

-- Parameters become 32-bit integers inside the module; anything else is refused here rather
-- than silently turned into another value.
local function parameter(text, what, word)
  local n = tonumber(text)
  if not n or n ~= n or n < -2147483648 or n > 2147483647 then
    fail(("bad %s %q in smoother %q: expected a number from -2147483648 to 2147483647"):format(
      what, text, word))
  end
  return n
end

local function smoother(word)
  local parts = {}
  for part in (word .. ":"):gmatch("([^:]*):") do parts[#parts + 1] = part end
  local kind, o = parts[1], nil
  if kind == "vak" then
    if #parts ~= 3 then fail(("bad smoother %q: vak needs a phase and a length, e.g. vak:0:14"):format(word)) end
    local phase = parameter(parts[2], "phase", word)
    local length = parameter(parts[3], "length", word)
    o = zivade.vak()
    o:init()
    o:prepare(phase, length)
  elseif kind == "tov" then
    if #parts ~= 2 then fail(("bad smoother %q: tov needs a length, e.g. tov:10"):format(word)) end
    local length = parameter(parts[2], "length", word)
    o = zivade.tov()
    o:init()
    o:prepare(length)
  else
    fail(("bad smoother %q: the kinds are vak:PHASE:LENGTH and tov:LENGTH"):format(word))
  end
  return { name = (word:gsub(":", "_")), object = o }
end

local smoothers = {}
for i = 3, #arg do smoothers[#smoothers + 1] = smoother(arg[i]) end

local input = io.stdin
if path ~= "-" then
  local err
  input, err = io.open(path, "r")
  if not input then fail("cannot open " .. err) end
end

-- Plain CSV: fields split at commas, surrounding double quotes removed.
local function fields(line)
  local out = {}
  for field in (line .. ","):gmatch("([^,]*),") do out[#out + 1] = (field:gsub('^"(.*)"$', "%1")) end
  return out
end

local header = input:read("*l")
if not header then fail("no header line in " .. source_name) end
header = header:gsub("\r$", "")
local names = fields(header)
local index
for i, name in ipairs(names) do
  if name == column then index = i end
end
if not index then
  fail(("no column %q in %s; its columns are: %s"):format(column, source_name, table.concat(names, ", ")))
end

local out = { header }
for _, s in ipairs(smoothers) do out[#out + 1] = s.name end
io.write(table.concat(out, ","), "\n")

local line_number = 1
for line in input:lines() do
  line_number = line_number + 1
  line = line:gsub("\r$", "")
  if line ~= "" then
    local text = fields(line)[index]
    local value = tonumber(text)
    if not value then
      if text == nil then
        fail(("%s, line %d: no field for column %q"):format(source_name, line_number, column))
      end
      fail(("%s, line %d: %q in column %q is not a number"):format(source_name, line_number, text, column))
    end
    out = { line }
    -- %.17g writes every double so that reading it back gives the same double.
    for _, s in ipairs(smoothers) do out[#out + 1] = ("%.17g"):format(s.object:next(value)) end
    io.write(table.concat(out, ","), "\n")
  end
end
if input ~= io.stdin then input:close() end
