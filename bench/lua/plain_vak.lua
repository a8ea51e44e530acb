-- The adaptive smoother as a script would write it without a C module: bands, the volatility
-- reference window (ten-value averages, the last 127 of them sorted, the mean of the middle
-- 65) and the two-stage output filter, formula by formula. Benchmark use only.
local floor, ceil, abs, sqrt, log = math.floor, math.ceil, math.abs, math.sqrt, math.log

local Vak = {}
Vak.__index = Vak

local function new()
  local o = setmetatable({}, Vak)
  o:init()
  return o
end

-- The record's doubles are floats (0.0) and its counters and positions integers, as the module's
-- are, in every Lua version: from 5.3 on a 0 would stay an integer where nothing adds a float.
function Vak:init()
  self.upper_band, self.lower_band, self.output_step, self.ema1, self.detrend = 0.0, 0.0, 0.0, 0.0, 0.0
  self.short_sum, self.window_sum, self.output = 0.0, 0.0, 0.0
  self.band_coef, self.sqrt_param, self.power_exponent, self.power_cap = 0.0, 0.0, 0.0, 0.0
  self.length_divider, self.phase_factor = 0.0, 0.0
  local sorted, long_ring, short_ring, first_inputs = {}, {}, {}, {}
  for k = 0, 63 do sorted[k] = -1000000.0 end
  for k = 64, 127 do sorted[k] = 1000000.0 end
  for k = 1, 127 do long_ring[k] = 0.0 end
  for k = 1, 10 do short_ring[k] = 0.0 end
  for k = 1, 61 do first_inputs[k] = 0.0 end
  self.sorted, self.long_ring, self.short_ring, self.first_inputs = sorted, long_ring, short_ring, first_inputs
  self.high_index, self.low_index, self.window_high, self.window_low = 63, 64, 0, 0
  self.long_pos, self.short_pos, self.first_call = 0, 0, 1
  self.fill_count, self.loop_count, self.input_count = 0, 0, 0
end

function Vak:prepare(phase, length)
  local half = length >= 1.0000000002 and (length - 1) * 0.5 or 1e-10
  if phase >= -100 and phase <= 100 then
    self.phase_factor = phase / 100 + 1.5
  elseif phase > 100 then
    self.phase_factor = 2.5
  else
    self.phase_factor = 0.5
  end
  local scaled = half * 0.9
  self.length_divider = scaled / (scaled + 2)
  local root = sqrt(scaled)
  local lp = log(root) / log(2) + 2
  if lp < 0 then lp = 0.0 end
  self.power_cap = lp
  self.power_exponent = lp >= 2.5 and lp - 2 or 0.5
  self.sqrt_param = lp * root
  self.band_coef = self.sqrt_param / (self.sqrt_param + 1)
end

local function removal_search(sorted, b)
  local pos, step = 64, 64
  repeat
    if b > sorted[pos] then
      step = floor(step / 2)
      pos = pos + step
    elseif b < sorted[pos] then
      step = floor(step / 2)
      pos = pos - step
    else
      step = 1
    end
  until step <= 1
  return pos
end

local function insertion_search(sorted, a)
  local pos, step = 64, 64
  repeat
    if a > sorted[pos] then
      step = floor(step / 2)
      pos = pos + step
    elseif a < sorted[pos - 1] then
      step = floor(step / 2)
      pos = pos - step
    else
      step = 1
    end
    if pos == 127 and sorted[127] < a then pos = 128 end
  until step <= 1
  return pos
end

-- Takes in one volatility value; returns the mean of the middle of the sorted averages.
function Vak:push_volatility(volatility)
  local v = volatility + 1e-10
  self.long_pos = self.long_pos > 1 and self.long_pos - 1 or 127
  self.short_pos = self.short_pos > 1 and self.short_pos - 1 or 10
  if self.fill_count < 128 then self.fill_count = self.fill_count + 1 end
  local short_ring = self.short_ring
  self.short_sum = self.short_sum + v - short_ring[self.short_pos]
  short_ring[self.short_pos] = v
  local a
  if self.fill_count <= 10 then
    a = self.short_sum / self.fill_count
  else
    a = self.short_sum / 10
  end

  local sorted = self.sorted
  local steady = self.fill_count == 128
  local s
  if not steady then
    self.long_ring[self.long_pos] = a
    if self.low_index + self.high_index <= 127 then
      self.high_index = self.high_index + 1
      s = self.high_index
    else
      self.low_index = self.low_index - 1
      s = self.low_index
    end
    self.window_high = self.high_index < 96 and self.high_index or 96
    self.window_low = self.low_index > 32 and self.low_index or 32
  else
    local b = self.long_ring[self.long_pos]
    self.long_ring[self.long_pos] = a
    s = removal_search(sorted, b)
  end
  local t = insertion_search(sorted, a)

  local lo, hi = self.window_low, self.window_high
  if steady then
    local sum = self.window_sum
    if s >= t and lo <= t and t <= hi then
      sum = sum + a
    elseif s >= t and t < lo and lo <= s then
      sum = sum + sorted[lo - 1]
    elseif s < t and lo + 1 <= t and t <= hi + 1 then
      sum = sum + a
    elseif s < t and s <= hi and t > hi + 1 then
      sum = sum + sorted[hi + 1]
    end
    if s > t and lo <= s and s <= hi then
      sum = sum - sorted[s]
    elseif s > t and t <= hi and hi < s then
      sum = sum - sorted[hi]
    elseif s <= t and lo <= s and s <= hi then
      sum = sum - sorted[s]
    elseif s <= t and s < lo and lo < t then
      sum = sum - sorted[lo]
    end
    self.window_sum = sum
  end

  if s == t then
    sorted[t] = a
  elseif s < t then
    for k = s + 1, t - 1 do sorted[k - 1] = sorted[k] end
    sorted[t - 1] = a
  else
    for k = s - 1, t, -1 do sorted[k + 1] = sorted[k] end
    sorted[t] = a
  end

  if not steady then
    local sum = 0.0
    for k = lo, hi do sum = sum + sorted[k] end
    self.window_sum = sum
  end
  return self.window_sum / ((hi - lo) + 1)
end

function Vak:first_increment(x)
  local n, sp = self.input_count, self.sqrt_param
  local long_lag = ceil(sp) >= 1 and ceil(sp) or 1
  local short_lag = floor(sp) >= 1 and floor(sp) or 1
  local w = long_lag == short_lag and 1 or (sp - short_lag) / (long_lag - short_lag)
  local short_back = short_lag < 29 and short_lag or 29
  local long_back = long_lag < 29 and long_lag or 29
  local first = self.first_inputs
  return (x - first[n - short_back]) * (1 - w) / short_lag + (x - first[n - long_back]) * w / long_lag
end

-- One sample through the bands and the reference window; returns the relative volatility of an
-- adaptive iteration, or nil during the warm-up.
function Vak:iteration(c, x)
  local up = c - self.upper_band
  local down = c - self.lower_band
  local volatility = abs(down) < abs(up) and abs(up) or abs(down)
  local m = self:push_volatility(volatility)
  self.loop_count = self.loop_count + 1 > 31 and 31 or self.loop_count + 1
  if self.loop_count <= 30 then
    self.upper_band = up > 0 and c or c - self.band_coef * up
    self.lower_band = down < 0 and c or c - self.band_coef * down
    self.output = x
    if self.loop_count == 30 then
      self.ema1 = x
      self.output_step = self:first_increment(x)
    end
    return nil
  end
  local p = (volatility / m) ^ self.power_exponent
  local capped = p <= self.power_cap and p or self.power_cap
  local rel = capped < 1 and 1 or capped
  local f = self.band_coef ^ sqrt(rel)
  self.upper_band = up > 0 and c or c - f * up
  self.lower_band = down < 0 and c or c - f * down
  return rel
end

function Vak:next(x)
  if self.input_count < 61 then
    self.input_count = self.input_count + 1
    self.first_inputs[self.input_count] = x
  end
  if self.input_count <= 30 then
    self.output = 0.0
    return 0.0
  end
  if self.first_call == 1 then
    self.first_call = 0
    local first = self.first_inputs
    self.upper_band, self.lower_band = first[1], first[1]
    for k = 2, 30 do self:iteration(first[k], x) end
  end
  local rel = self:iteration(x, x) or 1.0
  if self.loop_count > 30 then
    local ld = self.length_divider
    local alpha = ld ^ rel
    local ema1 = (1 - alpha) * x + alpha * self.ema1
    local detrend = (x - ema1) * (1 - ld) + ld * self.detrend
    local phased = ema1 + self.phase_factor * detrend
    local alpha2 = alpha * alpha
    self.output_step = (phased - self.output) * ((alpha2 - 2 * alpha) + 1) + alpha2 * self.output_step
    self.output = self.output + self.output_step
    self.ema1, self.detrend = ema1, detrend
  end
  return self.output
end

return new
