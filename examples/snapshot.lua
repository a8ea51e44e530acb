-- The bar that is still forming: trying values on a smoother without committing them.
--
--   lua5.1 examples/snapshot.lua [FILE COLUMN]
--
-- A live chart gets each bar as a run of ticks before the bar closes. Every tick of the
-- still-forming bar is a trial: the smoother shows what its value would be if the bar closed
-- there, and must then forget it. obj:peek(tick) returns exactly what obj:next(tick) would and
-- changes nothing; when the bar closes, obj:next(close) commits it. (The same can be done with a
-- snapshot in a spare object, save before the bar and restore before each tick; the script
-- checks that both give the same provisional values.)
--
-- The script replays a series that way, four ticks per bar, with both kinds, and checks that
-- every committed value is bit for bit what a smoother fed only the closes returns: the trials
-- leave no trace. It exits with status 1 if they do. FILE and COLUMN default to the bundled
-- DAX closes.

local function fail(message)
  io.stderr:write("snapshot.lua: ", message, "\n")
  os.exit(1)
end

local loaded, zivade = pcall(require, "zivade")
if not loaded then
  fail("cannot load the zivade module (README.md, Troubleshooting, explains the fixes):\n" .. tostring(zivade))
end

local here = (arg and arg[0] or ""):match("^(.*)/[^/]*$") or "."
local path = arg[1] or (here .. "/../data/eustockmarkets.csv")
local column = arg[2] or "DAX"

local read_column = dofile(here .. "/csv.lua")

local closes = read_column(path, column, fail)

-- The ticks of bar i: a path from the previous close to this close that overshoots on the way,
-- so the provisional values move about. The last tick is the close itself.
local ticks_per_bar = 4
local function ticks(i)
  local from, to = closes[i - 1] or closes[i], closes[i]
  local swing = math.abs(to - from) + 0.002 * to
  local out = {}
  for k = 1, ticks_per_bar - 1 do
    out[k] = from + (to - from) * k / ticks_per_bar + swing * math.sin(i * 7 + k * 3)
  end
  out[ticks_per_bar] = to
  return out
end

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
  local live, reference = fresh(kind), fresh(kind)
  -- The same bars with a snapshot instead of peek.
  local by_snapshot, snapshot = fresh(kind), fresh(kind)
  local last_ticks, committed, expected, mismatch = {}, nil, nil, nil
  for i = 1, #closes do
    by_snapshot:save(snapshot)
    for k, tick in ipairs(ticks(i)) do
      local provisional = live:peek(tick)
      by_snapshot:restore(snapshot)
      local trial = by_snapshot:next(tick)
      if provisional ~= trial and not mismatch then
        mismatch = { bar = i, got = provisional, want = trial, what = "peek against the snapshot's trial" }
      end
      last_ticks[k] = { tick = tick, value = provisional }
    end
    by_snapshot:restore(snapshot)
    by_snapshot:next(closes[i])
    committed = live:next(closes[i])
    expected = reference:next(closes[i])
    if committed ~= expected and not mismatch then
      mismatch = { bar = i, got = committed, want = expected, what = "committed against the closes alone" }
    end
  end

  -- The same last bar without the snapshot: every tick stays in the history as if it had closed.
  local careless = fresh(kind)
  for i = 1, #closes - 1 do careless:next(closes[i]) end
  for _, tick in ipairs(ticks(#closes)) do careless:next(tick) end
  local careless_value = careless:next(closes[#closes])

  print(("%s: %d bars of %s, %d ticks each"):format(kind.label, #closes, column, ticks_per_bar))
  print("  last bar, tick by tick:")
  for k, t in ipairs(last_ticks) do
    print(("    tick %d at %12.4f  ->  provisional %.6f"):format(k, t.tick, t.value))
  end
  print(("  committed at the close:           %.17g"):format(committed))
  print(("  the closes alone, never a trial:  %.17g"):format(expected))
  print(("  the ticks kept, no snapshot:      %.17g"):format(careless_value))
  if mismatch then
    all_same = false
    print(("  MISMATCH at bar %d, %s: %.17g against %.17g"):format(mismatch.bar, mismatch.what, mismatch.got, mismatch.want))
  else
    print(("  all %d committed values equal the closes-only run bit for bit"):format(#closes))
  end
end

if not all_same then fail("the trial values left a trace, or peek differed from a trial on a snapshot") end
print("the trials left no trace: peek changed nothing, and gave what a trial on a snapshot gives")
