-- Smoothers that outlive their host: stop, restart, and go on exactly where they were.
--
--   lua5.1 examples/resume.lua STATE UNTIL [FILE COLUMN]
--
-- A script lives as long as its host's Lua state, and a host restarts now and then. This one
-- follows a series (FILE's COLUMN, by default the bundled DAX closes) as a live feed: on start it
-- loads its smoothers from the file STATE if there is one, with the position they had reached,
-- feeds the values after that position up to value UNTIL, printing "index vak tov" per value
-- (%.17g), and on stop writes every smoother's o:dump() and the position back to STATE. Run it
-- several times with growing UNTIL and the printed values are bit for bit those of one
-- uninterrupted run, under any Lua the module builds for (examples/tests/resume_test.sh checks
-- it, switching interpreters between restarts).
--
-- STATE holds, per smoother, a line "name length" and then that many bytes of its dump; first
-- a line "position N". It is written to STATE.new and renamed over STATE, so a host that dies
-- while writing leaves the last complete state.

local function fail(message)
  io.stderr:write("resume.lua: ", message, "\n")
  os.exit(1)
end

local loaded, zivade = pcall(require, "zivade")
if not loaded then
  fail("cannot load the zivade module (README.md, Troubleshooting, explains the fixes):\n" .. tostring(zivade))
end

local state_path, until_index = arg[1], tonumber(arg[2])
if not state_path or not until_index then fail("usage: resume.lua STATE UNTIL [FILE COLUMN]") end
local here = (arg[0] or ""):match("^(.*)/[^/]*$") or "."
local read_column = dofile(here .. "/csv.lua")
local values = read_column(arg[3] or (here .. "/../data/eustockmarkets.csv"), arg[4] or "DAX", fail)
if until_index < 0 or until_index > #values then fail(("UNTIL must lie in 0..%d"):format(#values)) end

-- The script's smoothers, in the order it prints them.
local names = { "vak", "tov" }
local smoothers = { vak = zivade.vak(), tov = zivade.tov() }
smoothers.vak:init()
smoothers.vak:prepare(0, 14)
smoothers.tov:init()
smoothers.tov:prepare(10)
local position = 0

-- A state file, if one is there: a dump that does not load stops the script, since going on
-- from fresh smoothers would print other numbers without saying so.
local file = io.open(state_path, "rb")
if file then
  position = tonumber((file:read("*l") or ""):match("^position (%d+)$"))
  if not position then fail(state_path .. ": no position line") end
  for _ = 1, #names do
    local name, length = (file:read("*l") or ""):match("^(%a+) (%d+)$")
    if not smoothers[name] then fail(state_path .. ": no smoother line") end
    local ok, message = smoothers[name]:load(file:read(tonumber(length)) or "")
    if not ok then fail(state_path .. ": " .. name .. ": " .. message) end
  end
  file:close()
end
if position > until_index then fail(("the state is at value %d, past UNTIL"):format(position)) end

for i = position + 1, until_index do
  local out = {}
  for k, name in ipairs(names) do out[k] = ("%.17g"):format(smoothers[name]:next(values[i])) end
  print(i .. " " .. table.concat(out, " "))
end

local new = assert(io.open(state_path .. ".new", "wb"))
new:write("position ", until_index, "\n")
for _, name in ipairs(names) do
  local bytes = smoothers[name]:dump()
  new:write(name, " ", #bytes, "\n", bytes)
end
assert(new:close())
-- os.rename does not replace an existing file everywhere (Windows).
os.remove(state_path)
assert(os.rename(state_path .. ".new", state_path))
