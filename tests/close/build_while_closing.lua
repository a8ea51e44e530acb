-- Finalizers that build and use objects while the Lua state closes (lua_close runs every
-- finalizer): the state must close without a crash and, in the test hosts, without a leak.
local zivade = require "zivade"

local keep = {}
for i = 1, 20 do
  local p = newproxy(true)
  getmetatable(p).__gc = function()
    local v, t = zivade.vak(), zivade.tov()
    v:init()
    v:prepare(0, 14)
    t:init()
    t:prepare(10)
    for k = 1, 40 do
      v:next(k)
      t:next(k)
    end
    v:save(zivade.vak())
    -- And one more finalizer, made while closing.
    local q = newproxy(true)
    getmetatable(q).__gc = function() zivade.tov():next(i) end
    keep[#keep + 1] = { v, t, q }
  end
  keep[#keep + 1] = p
end
print("build_while_closing: armed " .. #keep .. " finalizers")
