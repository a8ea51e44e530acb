-- The Windows test scripts' one helper: runs a named check and prints PASS or FAIL for it, as
-- scripts/windows.sh counts them; done() exits non-zero after any failure.
local failed = 0

local function check(name, fn)
  local ok, err = pcall(fn)
  if ok then
    print("PASS " .. name)
  else
    failed = failed + 1
    print("FAIL " .. name .. ": " .. tostring(err))
  end
end

local function done()
  io.stdout:flush()
  os.exit(failed == 0 and 0 or 1)
end

-- A double as sign, exponent and the significand's two halves (zivade_check writes the same):
-- exact both ways, with no decimal conversion to trust.
local function exact(x)
  local sign = (x < 0 or 1 / x < 0) and "-" or "+"
  local m, e = math.frexp(math.abs(x))
  local significand = m * 2 ^ 53
  local hi = math.floor(significand / 2 ^ 26)
  return ("%s%d:%d:%d"):format(sign, e, hi, significand - hi * 2 ^ 26)
end

return { check = check, done = done, exact = exact }
