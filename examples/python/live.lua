-- The live side of backtest.py: loads the smoothers it dumped and goes on with the rest of the
-- DAX closes value by value, as a script in a trading host would, checking every value, bit for
-- bit, against smoothers that ran the whole series in Lua. Exits with status 1 on a difference.
--   lua5.1 examples/python/live.lua DATA_DIR DUMP_DIR
local data_dir, dump_dir = arg[1], arg[2]
if not (data_dir and dump_dir) then
  io.stderr:write("usage: lua5.1 live.lua DATA_DIR DUMP_DIR\n")
  os.exit(2)
end
local zivade = require "zivade"

local function read_file(path)
  local f = assert(io.open(path, "rb"))
  local s = f:read("*a")
  f:close()
  return s
end

local dax = {}
local f = assert(io.open(data_dir .. "/eustockmarkets.csv"))
f:read("*l")
for line in f:lines() do dax[#dax + 1] = tonumber(line:match("^[^,]*,([^,]*)")) end
f:close()

local history, last_vak, last_tov = read_file(dump_dir .. "/last.txt"):match("^(%d+) (%S+) (%S+)")
history = tonumber(history)

local live = { vak = zivade.vak(), tov = zivade.tov() }
for kind, o in pairs(live) do
  local ok, why = o:load(read_file(dump_dir .. "/" .. kind .. ".dump"))
  if not ok then
    io.stderr:write(("live.lua: %s.dump refused: %s\n"):format(kind, why))
    os.exit(1)
  end
end

-- The uninterrupted run, with the backtest's parameters.
local vak, tov = zivade.vak(), zivade.tov()
vak:init()
vak:prepare(0, 14)
tov:init()
tov:prepare(5)
local v, t
for i = 1, history do v, t = vak:next(dax[i]), tov:next(dax[i]) end
local function same(a, b) return string.format("%.17g", a) == string.format("%.17g", b) end
if not (same(v, tonumber(last_vak)) and same(t, tonumber(last_tov))) then
  io.stderr:write("live.lua: the history's last values differ from the backtest's\n")
  os.exit(1)
end

local differ = 0
for i = history + 1, #dax do
  if not same(live.vak:next(dax[i]), vak:next(dax[i])) then differ = differ + 1 end
  if not same(live.tov:next(dax[i]), tov:next(dax[i])) then differ = differ + 1 end
end
print(("live: %d values after %d from the backtest, %d differences"):format(#dax - history, history, differ))
if differ > 0 then os.exit(1) end
