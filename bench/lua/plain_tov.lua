-- The cascade smoother as a script would write it without a C module: three stages, each
-- 1.5 x a first average minus 0.5 x a second average chained on it. Benchmark use only.
local Tov = {}
Tov.__index = Tov

local function new()
  local o = setmetatable({}, Tov)
  o:init()
  return o
end

function Tov:init()
  self.s1a, self.s1b, self.s2a, self.s2b, self.s3a, self.s3b = 0, 0, 0, 0, 0, 0
  self.alpha, self.one_minus_alpha = 0, 0
  self.out1, self.out2, self.out3 = 0, 0, 0
end

function Tov:prepare(length)
  local n = length < 1 and 1 or length
  self.alpha = 3 / (n + 2)
  self.one_minus_alpha = 1 - self.alpha
end

function Tov:next(x)
  local a, b = self.alpha, self.one_minus_alpha
  local s1a = a * x + b * self.s1a
  local s1b = a * s1a + b * self.s1b
  local out1 = 1.5 * s1a - 0.5 * s1b
  local s2a = a * out1 + b * self.s2a
  local s2b = a * s2a + b * self.s2b
  local out2 = 1.5 * s2a - 0.5 * s2b
  local s3a = a * out2 + b * self.s3a
  local s3b = a * s3a + b * self.s3b
  local out3 = 1.5 * s3a - 0.5 * s3b
  self.s1a, self.s1b, self.s2a, self.s2b, self.s3a, self.s3b = s1a, s1b, s2a, s2b, s3a, s3b
  self.out1, self.out2, self.out3 = out1, out2, out3
  return out3
end

return new
