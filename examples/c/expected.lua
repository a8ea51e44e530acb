-- What examples/c/smooth prints, from the Lua module: the DAX closes with vak (0, 14) and
-- tov (10), one line each, with %.17g.
--   lua5.1 examples/c/expected.lua data/eustockmarkets.csv
local read_column = dofile(arg[0]:gsub("[^/]*$", "") .. "../csv.lua")
local zivade = require "zivade"
local vak, tov = zivade.vak(), zivade.tov()
vak:init()
vak:prepare(0, 14)
tov:init()
tov:prepare(10)
for _, close in ipairs(read_column(arg[1], "DAX", error)) do
  io.write(("%.17g,%.17g,%.17g\n"):format(close, vak:next(close), tov:next(close)))
end
