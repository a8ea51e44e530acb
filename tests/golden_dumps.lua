-- The golden dumps (tests/data/dumps_v1.txt, made on Linux x86-64) through the Lua face, in any
-- Lua and on any platform: each line's feed gives today exactly the golden bytes here (so this
-- platform's dumps load wherever the golden ones do), and the golden bytes load into a fresh
-- object that then goes on bit for bit as the object fed all along.
--   local failures = dofile(ROOT .. "/tests/golden_dumps.lua")(zivade, ROOT)
-- returns a list of messages, empty when every dump passed.
return function(zivade, root)
  local read_column = dofile(root .. "/examples/csv.lua")
  local dax = read_column(root .. "/data/eustockmarkets.csv", "DAX", error)
  local failures = {}
  local count = 0
  for line in io.lines(root .. "/tests/data/dumps_v1.txt") do
    local kind, params, fed, hex = line:match("^(%a+) (%S+) (%d+) (%x+)%s*$")
    if kind then
      count = count + 1
      local label = ("%s %s after %s values"):format(kind, params, fed)
      local golden = hex:gsub("%x%x", function(h) return string.char(tonumber(h, 16)) end)
      local live = zivade[kind]()
      live:init()
      if params ~= "-" then
        local numbers = {}
        for p in params:gmatch("[^,]+") do numbers[#numbers + 1] = tonumber(p) end
        live:prepare(numbers[1], numbers[2])
      end
      for i = 1, tonumber(fed) do live:next(dax[i]) end
      if live:dump() ~= golden then failures[#failures + 1] = label .. ": today's dump differs from the golden bytes" end
      local resumed = zivade[kind]()
      local ok, message = resumed:load(golden)
      if not ok then
        failures[#failures + 1] = label .. ": " .. tostring(message)
      else
        for i = tonumber(fed) + 1, math.min(#dax, tonumber(fed) + 300) do
          local a, b = live:next(dax[i]), resumed:next(dax[i])
          if not (a == b and (a ~= 0 or 1 / a == 1 / b)) and not (a ~= a and b ~= b) then
            failures[#failures + 1] = ("%s: value %d, %.17g against %.17g"):format(label, i, b, a)
            break
          end
        end
      end
    end
  end
  if count == 0 then failures[#failures + 1] = "no golden dumps read" end
  return failures
end
