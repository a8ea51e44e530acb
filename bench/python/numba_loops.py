"""The two smoothers as a numba user would write them, formula by formula after plain.py, over a
panel's columns with prange: the panel benchmark's rival. Benchmark use only (needs numba)."""

import math

import numba
import numpy as np


@numba.njit(cache=False)
def _tov_column(x, out, j, a, b):
    s1a = s1b = s2a = s2b = s3a = s3b = 0.0
    o3 = 0.0
    for t in range(x.shape[0]):
        v = x[t, j]
        if np.isfinite(v):
            s1a = a * v + b * s1a
            s1b = a * s1a + b * s1b
            o1 = 1.5 * s1a - 0.5 * s1b
            s2a = a * o1 + b * s2a
            s2b = a * s2a + b * s2b
            o2 = 1.5 * s2a - 0.5 * s2b
            s3a = a * o2 + b * s3a
            s3b = a * s3a + b * s3b
            o3 = 1.5 * s3a - 0.5 * s3b
        out[t, j] = o3


@numba.njit(parallel=True, cache=False)
def tov_panel(x, out, length):
    n = length if length >= 1 else 1
    a = 3.0 / (float(n) + 2.0)
    b = 1.0 - a
    for j in numba.prange(x.shape[1]):
        _tov_column(x, out, j, a, b)


@numba.njit(cache=False)
def tov_series(x, out, length):
    n = length if length >= 1 else 1
    a = 3.0 / (float(n) + 2.0)
    b = 1.0 - a
    s1a = s1b = s2a = s2b = s3a = s3b = 0.0
    o3 = 0.0
    for t in range(x.shape[0]):
        v = x[t]
        if np.isfinite(v):
            s1a = a * v + b * s1a
            s1b = a * s1a + b * s1b
            o1 = 1.5 * s1a - 0.5 * s1b
            s2a = a * o1 + b * s2a
            s2b = a * s2a + b * s2b
            o2 = 1.5 * s2a - 0.5 * s2b
            s3a = a * o2 + b * s3a
            s3b = a * s3a + b * s3b
            o3 = 1.5 * s3a - 0.5 * s3b
        out[t] = o3


@numba.njit(cache=False)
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


@numba.njit(cache=False)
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


@numba.njit(cache=False)
def _vak_column(x, out, j, phase, length):
    upper_band = lower_band = output_step = ema1 = detrend = 0.0
    short_sum = window_sum = output = 0.0
    srt = np.empty(129)
    srt[:64] = -1000000.0
    srt[64:128] = 1000000.0
    srt[128] = 0.0
    long_ring = np.zeros(128)
    short_ring = np.zeros(11)
    first = np.zeros(62)
    high_index, low_index, window_high, window_low = 63, 64, 0, 0
    long_pos = short_pos = 0
    first_call = 1
    fill_count = loop_count = input_count = 0
    half = (length - 1) * 0.5 if length >= 1.0000000002 else 1e-10
    if -100 <= phase <= 100:
        phase_factor = phase / 100 + 1.5
    elif phase > 100:
        phase_factor = 2.5
    else:
        phase_factor = 0.5
    scaled = half * 0.9
    ld = scaled / (scaled + 2)
    root = math.sqrt(scaled)
    lp = math.log(root) / math.log(2) + 2
    if lp < 0:
        lp = 0.0
    power_cap = lp
    power_exponent = lp - 2 if lp >= 2.5 else 0.5
    sqrt_param = lp * root
    band_coef = sqrt_param / (sqrt_param + 1)
    for t in range(x.shape[0]):
        v_in = x[t, j]
        if not np.isfinite(v_in):
            out[t, j] = output
            continue
        if input_count < 61:
            input_count += 1
            first[input_count] = v_in
        if input_count <= 30:
            output = 0.0
            out[t, j] = 0.0
            continue
        # The 31st value replays the first 30 (k = 2..30), then every value steps once (k = 0).
        k_first = 2 if first_call == 1 else 0
        if first_call == 1:
            first_call = 0
            upper_band = lower_band = first[1]
        k = k_first
        while True:
            c = first[k] if k > 0 else v_in
            up = c - upper_band
            down = c - lower_band
            volatility = abs(up) if abs(down) < abs(up) else abs(down)
            # push_volatility
            v = volatility + 1e-10
            long_pos = long_pos - 1 if long_pos > 1 else 127
            short_pos = short_pos - 1 if short_pos > 1 else 10
            if fill_count < 128:
                fill_count += 1
            short_sum = short_sum + v - short_ring[short_pos]
            short_ring[short_pos] = v
            a = short_sum / fill_count if fill_count <= 10 else short_sum / 10
            steady = fill_count == 128
            if not steady:
                long_ring[long_pos] = a
                if low_index + high_index <= 127:
                    high_index += 1
                    s = high_index
                else:
                    low_index -= 1
                    s = low_index
                window_high = high_index if high_index < 96 else 96
                window_low = low_index if low_index > 32 else 32
            else:
                b = long_ring[long_pos]
                long_ring[long_pos] = a
                s = _removal_search(srt, b)
            ti = _insertion_search(srt, a)
            lo, hi = window_low, window_high
            if steady:
                total = window_sum
                if s >= ti and lo <= ti <= hi:
                    total = total + a
                elif s >= ti and ti < lo <= s:
                    total = total + srt[lo - 1]
                elif s < ti and lo + 1 <= ti <= hi + 1:
                    total = total + a
                elif s < ti and s <= hi and ti > hi + 1:
                    total = total + srt[hi + 1]
                if s > ti and lo <= s <= hi:
                    total = total - srt[s]
                elif s > ti and ti <= hi < s:
                    total = total - srt[hi]
                elif s <= ti and lo <= s <= hi:
                    total = total - srt[s]
                elif s <= ti and s < lo < ti:
                    total = total - srt[lo]
                window_sum = total
            if s == ti:
                srt[ti] = a
            elif s < ti:
                srt[s:ti - 1] = srt[s + 1:ti].copy()
                srt[ti - 1] = a
            else:
                srt[ti + 1:s + 1] = srt[ti:s].copy()
                srt[ti] = a
            if not steady:
                total = 0.0
                for q in range(lo, hi + 1):
                    total = total + srt[q]
                window_sum = total
            m = window_sum / ((hi - lo) + 1)
            # the rest of an iteration
            loop_count = min(loop_count + 1, 31)
            rel = 1.0
            if loop_count <= 30:
                upper_band = c if up > 0 else c - band_coef * up
                lower_band = c if down < 0 else c - band_coef * down
                output = v_in
                if loop_count == 30:
                    ema1 = v_in
                    n = input_count
                    long_lag = max(math.ceil(sqrt_param), 1)
                    short_lag = max(math.floor(sqrt_param), 1)
                    w = 1.0 if long_lag == short_lag else (sqrt_param - short_lag) / (long_lag - short_lag)
                    short_back = min(short_lag, 29)
                    long_back = min(long_lag, 29)
                    output_step = ((v_in - first[n - short_back]) * (1 - w) / short_lag
                                   + (v_in - first[n - long_back]) * w / long_lag)
            else:
                p = (volatility / m) ** power_exponent
                capped = p if p <= power_cap else power_cap
                rel = 1.0 if capped < 1 else capped
                f = band_coef ** math.sqrt(rel)
                upper_band = c if up > 0 else c - f * up
                lower_band = c if down < 0 else c - f * down
            if k == 0:
                break
            k = k + 1 if k < 30 else 0
        if loop_count > 30:
            alpha = ld ** rel
            e = (1 - alpha) * v_in + alpha * ema1
            d = (v_in - e) * (1 - ld) + ld * detrend
            phased = e + phase_factor * d
            alpha2 = alpha * alpha
            output_step = (phased - output) * ((alpha2 - 2 * alpha) + 1) + alpha2 * output_step
            output = output + output_step
            ema1, detrend = e, d
        out[t, j] = output


@numba.njit(parallel=True, cache=False)
def vak_panel(x, out, phase, length):
    for j in numba.prange(x.shape[1]):
        _vak_column(x, out, j, phase, length)
