"""The two smoothers as a Python user would write them without the package, formula by formula,
after bench/lua/plain_vak.lua and plain_tov.lua: the benchmark's plain loop. Benchmark use only."""

import math


class PlainTov:
    def __init__(self, length):
        n = length if length >= 1 else 1
        self.alpha = 3 / (n + 2)
        self.one_minus_alpha = 1 - self.alpha
        self.s1a = self.s1b = self.s2a = self.s2b = self.s3a = self.s3b = 0.0
        self.out3 = 0.0

    def next(self, x):
        a, b = self.alpha, self.one_minus_alpha
        s1a = a * x + b * self.s1a
        s1b = a * s1a + b * self.s1b
        out1 = 1.5 * s1a - 0.5 * s1b
        s2a = a * out1 + b * self.s2a
        s2b = a * s2a + b * self.s2b
        out2 = 1.5 * s2a - 0.5 * s2b
        s3a = a * out2 + b * self.s3a
        s3b = a * s3a + b * self.s3b
        out3 = 1.5 * s3a - 0.5 * s3b
        self.s1a, self.s1b, self.s2a, self.s2b, self.s3a, self.s3b = s1a, s1b, s2a, s2b, s3a, s3b
        self.out3 = out3
        return out3


def _removal_search(s, b):
    pos, step = 64, 64
    while True:
        if b > s[pos]:
            step //= 2
            pos += step
        elif b < s[pos]:
            step //= 2
            pos -= step
        else:
            step = 1
        if step <= 1:
            return pos


def _insertion_search(s, a):
    pos, step = 64, 64
    while True:
        if a > s[pos]:
            step //= 2
            pos += step
        elif a < s[pos - 1]:
            step //= 2
            pos -= step
        else:
            step = 1
        if pos == 127 and s[127] < a:
            pos = 128
        if step <= 1:
            return pos


class PlainVak:
    def __init__(self, phase, length):
        self.upper_band = self.lower_band = self.output_step = self.ema1 = self.detrend = 0.0
        self.short_sum = self.window_sum = self.output = 0.0
        self.sorted = [-1000000.0] * 64 + [1000000.0] * 64 + [0.0]
        self.long_ring = [0.0] * 128
        self.short_ring = [0.0] * 11
        self.first_inputs = [0.0] * 62
        self.high_index, self.low_index, self.window_high, self.window_low = 63, 64, 0, 0
        self.long_pos = self.short_pos = 0
        self.first_call = 1
        self.fill_count = self.loop_count = self.input_count = 0
        half = (length - 1) * 0.5 if length >= 1.0000000002 else 1e-10
        if -100 <= phase <= 100:
            self.phase_factor = phase / 100 + 1.5
        elif phase > 100:
            self.phase_factor = 2.5
        else:
            self.phase_factor = 0.5
        scaled = half * 0.9
        self.length_divider = scaled / (scaled + 2)
        root = math.sqrt(scaled)
        lp = math.log(root) / math.log(2) + 2
        if lp < 0:
            lp = 0.0
        self.power_cap = lp
        self.power_exponent = lp - 2 if lp >= 2.5 else 0.5
        self.sqrt_param = lp * root
        self.band_coef = self.sqrt_param / (self.sqrt_param + 1)

    def push_volatility(self, volatility):
        v = volatility + 1e-10
        self.long_pos = self.long_pos - 1 if self.long_pos > 1 else 127
        self.short_pos = self.short_pos - 1 if self.short_pos > 1 else 10
        if self.fill_count < 128:
            self.fill_count += 1
        ring = self.short_ring
        self.short_sum = self.short_sum + v - ring[self.short_pos]
        ring[self.short_pos] = v
        a = self.short_sum / self.fill_count if self.fill_count <= 10 else self.short_sum / 10
        srt = self.sorted
        steady = self.fill_count == 128
        if not steady:
            self.long_ring[self.long_pos] = a
            if self.low_index + self.high_index <= 127:
                self.high_index += 1
                s = self.high_index
            else:
                self.low_index -= 1
                s = self.low_index
            self.window_high = self.high_index if self.high_index < 96 else 96
            self.window_low = self.low_index if self.low_index > 32 else 32
        else:
            b = self.long_ring[self.long_pos]
            self.long_ring[self.long_pos] = a
            s = _removal_search(srt, b)
        t = _insertion_search(srt, a)
        lo, hi = self.window_low, self.window_high
        if steady:
            total = self.window_sum
            if s >= t and lo <= t <= hi:
                total = total + a
            elif s >= t and t < lo <= s:
                total = total + srt[lo - 1]
            elif s < t and lo + 1 <= t <= hi + 1:
                total = total + a
            elif s < t and s <= hi and t > hi + 1:
                total = total + srt[hi + 1]
            if s > t and lo <= s <= hi:
                total = total - srt[s]
            elif s > t and t <= hi < s:
                total = total - srt[hi]
            elif s <= t and lo <= s <= hi:
                total = total - srt[s]
            elif s <= t and s < lo < t:
                total = total - srt[lo]
            self.window_sum = total
        if s == t:
            srt[t] = a
        elif s < t:
            srt[s:t - 1] = srt[s + 1:t]
            srt[t - 1] = a
        else:
            srt[t + 1:s + 1] = srt[t:s]
            srt[t] = a
        if not steady:
            total = 0.0
            for k in range(lo, hi + 1):
                total = total + srt[k]
            self.window_sum = total
        return self.window_sum / ((hi - lo) + 1)

    def first_increment(self, x):
        n, sp = self.input_count, self.sqrt_param
        long_lag = max(math.ceil(sp), 1)
        short_lag = max(math.floor(sp), 1)
        w = 1 if long_lag == short_lag else (sp - short_lag) / (long_lag - short_lag)
        short_back = min(short_lag, 29)
        long_back = min(long_lag, 29)
        first = self.first_inputs
        return (x - first[n - short_back]) * (1 - w) / short_lag + (x - first[n - long_back]) * w / long_lag

    def iteration(self, c, x):
        up = c - self.upper_band
        down = c - self.lower_band
        volatility = abs(up) if abs(down) < abs(up) else abs(down)
        m = self.push_volatility(volatility)
        self.loop_count = min(self.loop_count + 1, 31)
        if self.loop_count <= 30:
            self.upper_band = c if up > 0 else c - self.band_coef * up
            self.lower_band = c if down < 0 else c - self.band_coef * down
            self.output = x
            if self.loop_count == 30:
                self.ema1 = x
                self.output_step = self.first_increment(x)
            return None
        p = (volatility / m) ** self.power_exponent
        capped = p if p <= self.power_cap else self.power_cap
        rel = 1 if capped < 1 else capped
        f = self.band_coef ** math.sqrt(rel)
        self.upper_band = c if up > 0 else c - f * up
        self.lower_band = c if down < 0 else c - f * down
        return rel

    def next(self, x):
        if self.input_count < 61:
            self.input_count += 1
            self.first_inputs[self.input_count] = x
        if self.input_count <= 30:
            self.output = 0.0
            return 0.0
        if self.first_call == 1:
            self.first_call = 0
            first = self.first_inputs
            self.upper_band = self.lower_band = first[1]
            for k in range(2, 31):
                self.iteration(first[k], x)
        rel = self.iteration(x, x)
        if rel is None:
            rel = 1.0
        if self.loop_count > 30:
            ld = self.length_divider
            alpha = ld ** rel
            ema1 = (1 - alpha) * x + alpha * self.ema1
            detrend = (x - ema1) * (1 - ld) + ld * self.detrend
            phased = ema1 + self.phase_factor * detrend
            alpha2 = alpha * alpha
            self.output_step = (phased - self.output) * ((alpha2 - 2 * alpha) + 1) + alpha2 * self.output_step
            self.output = self.output + self.output_step
            self.ema1, self.detrend = ema1, detrend
        return self.output
