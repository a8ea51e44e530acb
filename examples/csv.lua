-- The examples' CSV reader: one numeric column of a plain CSV file with a header line.
--   local read_column = dofile(here .. "/csv.lua")
--   local values = read_column(file_path, name, fail)
-- fail(message) is called, and must not return, for a missing file, column or number.
return function(file_path, name, fail)
  local input, err = io.open(file_path, "r")
  if not input then fail("cannot open " .. err) end
  local function fields(line)
    local out = {}
    for field in (line:gsub("\r$", "") .. ","):gmatch("([^,]*),") do
      out[#out + 1] = (field:gsub('^"(.*)"$', "%1"))
    end
    return out
  end
  local header = input:read("*l")
  if not header then fail("no header line in " .. file_path) end
  local index
  for i, field in ipairs(fields(header)) do
    if field == name then index = i end
  end
  if not index then fail(("no column %q in %s"):format(name, file_path)) end
  local values, line_number = {}, 1
  for line in input:lines() do
    line_number = line_number + 1
    if line ~= "" then
      local value = tonumber(fields(line)[index])
      if not value then fail(("%s, line %d: no number in column %q"):format(file_path, line_number, name)) end
      values[#values + 1] = value
    end
  end
  input:close()
  if #values < 2 then fail(("%s: need at least two values in column %q"):format(file_path, name)) end
  return values
end

