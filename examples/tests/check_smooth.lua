-- Checks smooth.lua's output for `DAX vak:0:14 tov:10` against its input: every input line
-- kept as it was, two new columns, vak's 30 zeros and then the 31st input itself.
--   lua5.1 check_smooth.lua INPUT.csv OUTPUT.csv
local function lines(path)
  local out = {}
  for line in io.lines(path) do out[#out + 1] = line end
  return out
end
local input, output = lines(arg[1]), lines(arg[2])
local function check(ok, message)
  if not ok then
    io.stderr:write(message, "\n")
    os.exit(1)
  end
end

check(#output == #input, ("%d output lines for %d input lines"):format(#output, #input))
check(output[1] == input[1] .. ",vak_0_14,tov_10", "header: " .. output[1])
for i = 2, #input do
  local kept, v, t = output[i]:match("^(.*),([^,]*),([^,]*)$")
  check(kept == input[i], ("line %d: input line changed: %s"):format(i, output[i]))
  v, t = tonumber(v), tonumber(t)
  check(v and t and v == v and t == t, ("line %d: smoothed values are not numbers: %s"):format(i, output[i]))
  local value = i - 1
  local dax = tonumber(input[i]:match("^[^,]*,([^,]*)"))
  if value <= 30 then
    check(v == 0, ("value %d: vak gives %.17g, expected 0 during the warm-up"):format(value, v))
  elseif value == 31 then
    check(v == dax, ("value 31: vak gives %.17g, expected the input %.17g"):format(v, dax))
  end
end
