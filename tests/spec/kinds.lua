-- The object kinds the specs run over, with a way to prepare each alike.
local zivade = require "zivade"

local kinds = {
  { name = "vak", metatable = "__vak_metatableregc", prepare = function(o) o:prepare(0, 14) end },
  { name = "tov", metatable = "__tov_metatableregc", prepare = function(o) o:prepare(10) end },
}

local present = {}
for _, kind in ipairs(kinds) do
  if zivade[kind.name] then
    kind.new = zivade[kind.name]
    present[#present + 1] = kind
  end
end

-- A fresh object of `kind`, reset and prepared, fed `count` values of a wavy series.
local function fed(kind, count)
  local o = kind.new()
  o:init()
  kind.prepare(o)
  for i = 1, count or 0 do o:next(100 + 10 * math.sin(i / 3)) end
  return o
end

return { all = present, fed = fed }
