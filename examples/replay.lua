-- Replaying history with run before following the live feed.
--
--   lua5.1 examples/replay.lua [FILE COLUMN [HISTORY]]
--
-- A script that starts on a chart first feeds its smoothers the bars already there, then one
-- value per new bar. obj:run(values, out) does the first part in one call, writing each smoothed
-- value into out at the same index; obj:next(x) then follows the feed. The script replays the
-- first HISTORY values (default: all but the last 100) that way, feeds the rest one by one as a
-- live feed, and checks that every value, history and live, is bit for bit what a smoother fed
-- only with next returns. It exits with status 1 if not. FILE and COLUMN default to the bundled
-- DAX closes.

local function fail(message)
  io.stderr:write("replay.lua: ", message, "\n")
  os.exit(1)
end

local loaded, zivade = pcall(require, "zivade")
if not loaded then
  fail("cannot load the zivade module (README.md, Troubleshooting, explains the fixes):\n" .. tostring(zivade))
end

local here = (arg and arg[0] or ""):match("^(.*)/[^/]*$") or "."
local read_column = dofile(here .. "/csv.lua")
local path = arg[1] or (here .. "/../data/eustockmarkets.csv")
local column = arg[2] or "DAX"
local values = read_column(path, column, fail)
local history = tonumber(arg[3]) or math.max(1, #values - 100)
if history < 1 or history > #values then fail(("HISTORY must lie in 1..%d"):format(#values)) end

local kinds = {
  { label = "vak (phase 0, length 14)", new = zivade.vak, prepare = function(o) o:prepare(0, 14) end },
  { label = "tov (length 10)", new = zivade.tov, prepare = function(o) o:prepare(10) end },
}

local function fresh(kind)
  local o = kind.new()
  o:init()
  kind.prepare(o)
  return o
end

local all_same = true
for _, kind in ipairs(kinds) do
  local smoother, reference = fresh(kind), fresh(kind)
  local smoothed = {}
  -- The history in one call: values[1..history] in, smoothed[1..history] out.
  local last_of_history = smoother:run(values, smoothed, 1, history)
  -- The live feed, a value at a time.
  for i = history + 1, #values do smoothed[i] = smoother:next(values[i]) end

  local mismatch
  for i = 1, #values do
    local expected = reference:next(values[i])
    if smoothed[i] ~= expected and not mismatch then mismatch = { at = i, got = smoothed[i], want = expected } end
  end
  print(("%s: %d values of %s, %d replayed by run, %d fed live"):format(kind.label, #values, column, history,
    #values - history))
  print(("  last of the history: %.6f; last live value: %.6f"):format(last_of_history, smoothed[#values]))
  if mismatch then
    all_same = false
    print(("  MISMATCH at value %d: %.17g, but next alone gives %.17g"):format(mismatch.at, mismatch.got, mismatch.want))
  else
    print(("  all %d values equal those of next alone, bit for bit"):format(#values))
  end
end

if not all_same then fail("run gave other values than next") end
print("run replayed the history exactly as next would")
