-- The object kinds the specs run over, with a way to prepare each alike, and the face they run
-- against: the module (zivade.so), or with ZIVADE_FACE=ffi under LuaJIT, zivade.ffi over the C
-- library, which has no "rawdata" and no private tables.
local face = os.getenv("ZIVADE_FACE") or "module"
assert(face == "module" or face == "ffi", "ZIVADE_FACE: module or ffi")
local zivade = require(face == "ffi" and "zivade.ffi" or "zivade")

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

local here = debug.getinfo(1, "S").source:match("^@(.*)/[^/]*$") or "."

-- The numeric columns of a bundled CSV series (data/), as arrays of numbers.
local function bundled(file)
  local columns, names = {}, nil
  for line in io.lines(here .. "/../../data/" .. file) do
    local fields = {}
    for field in (line .. ","):gmatch("([^,]*),") do fields[#fields + 1] = field:gsub('"', "") end
    if not names then
      names = fields
      for i = 1, #names do columns[i] = {} end
    else
      for i = 1, #names do columns[i][#columns[i] + 1] = tonumber(fields[i]) end
    end
  end
  local numeric = {}
  for i = 1, #names do
    if #columns[i] > 0 and columns[i][1] then numeric[#numeric + 1] = columns[i] end
  end
  return numeric
end

-- Equal doubles, the sign of zero included (%.17g tells every other pair apart).
local function same_bits(a, b)
  return type(a) == "number" and type(b) == "number" and a == b and (a ~= 0 or 1 / a == 1 / b)
end

-- Nil for the module; for another face, why a case (or a spec file) that checks what only the
-- module has, such as its "rawdata" userdata, does not apply: the case then calls pending with it.
local function without(what)
  if face == "module" then return nil end
  return "zivade." .. face .. " has none: " .. what
end

return {
  all = present, fed = fed, bundled = bundled, same_bits = same_bits,
  face = face, zivade = zivade, without = without,
}
