-- The bundled series as the Lua benchmarks read them, in every Lua version.
local series = {}

-- The column `name` of DATA_DIR/file, as floats: from 5.3 on tonumber makes integers of "58",
-- and the module sees doubles whatever it is given, so the plain-Lua smoothers get doubles too.
function series.column(data_dir, file, name)
  local f = assert(io.open(data_dir .. "/" .. file))
  local header = f:read("*l")
  local index, i = nil, 0
  for field in (header .. ","):gmatch("([^,]*),") do
    i = i + 1
    if field:gsub('"', "") == name then index = i end
  end
  assert(index, "no column " .. name)
  local values = {}
  for line in f:lines() do
    local j = 0
    for field in (line .. ","):gmatch("([^,]*),") do
      j = j + 1
      if j == index then values[#values + 1] = tonumber(field) * 1.0 end
    end
  end
  f:close()
  return values
end

-- Steady-state input: the DAX closes forward then backward, so the series never jumps.
function series.steady_path(data_dir)
  local dax = series.column(data_dir, "eustockmarkets.csv", "DAX")
  local path = {}
  for i = 1, #dax do path[#path + 1] = dax[i] end
  for i = #dax, 1, -1 do path[#path + 1] = dax[i] end
  return path
end

return series
