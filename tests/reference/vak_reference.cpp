/*
 * Computes the smoother one value at a time. vak_ref_init must come first, since it clears the
 * whole record, then vak_ref_prepare, then vak_ref_next for each input. The first 30 inputs are
 * only stored; the 31st replays them through ref_iteration, which moves two bands and pushes the
 * larger distance to them into vak_ref_push_volatility. That returns a mean over the middle of a
 * sorted window, and from the 32nd input on the ratio of distance to mean sets how fast bands and
 * output follow.
 */
#include "reference/vak_reference.h"

#include <cmath>
#include <cstring>

// The build's pow and log, as the module's: the C library's, or the portable ones.
#include "math/math_mode.h"

void vak_ref_init(vak_ref_state *s) {
  std::memset(s, 0, sizeof *s);
  // The placeholders keep the list sorted from the start for values below their magnitude. The
  // fill phase replaces them outward from the middle, at 64, 63, 65, 62 and so on; position 0
  // keeps its own.
  for (int k = 0; k <= 63; ++k) s->sorted_list[k] = -1000000.0;
  for (int k = 64; k <= 127; ++k) s->sorted_list[k] = 1000000.0;
  s->high_index = 63;
  s->low_index = 64;
  s->first_call = 1;
}

void vak_ref_prepare(vak_ref_state *s, std::int32_t phase, std::int32_t length) {
  double half;
  if (length >= 1.0000000002) {
    half = (length - 1.0) * 0.5;
  } else {
    half = 1e-10;
  }
  if (phase >= -100 && phase <= 100) {
    s->phase_factor = phase / 100.0 + 1.5;
  } else if (phase > 100) {
    s->phase_factor = 2.5;
  } else {
    s->phase_factor = 0.5;
  }
  double scaled = half * 0.9;
  s->length_divider = scaled / (scaled + 2.0);
  double root = std::sqrt(scaled);
  double lp = math_log(root) / math_log(2.0) + 2.0;
  if (lp < 0.0) lp = 0.0;
  s->power_cap = lp;
  // Length 14 gives scaled 5.85, root 2.42 and lp 3.27, so the exponent is 1.27; length 5 gives lp
  // 2.42 and takes the floor of 0.5.
  if (lp >= 2.5) {
    s->power_exponent = lp - 2.0;
  } else {
    s->power_exponent = 0.5;
  }
  s->sqrt_param = lp * root;
  s->band_coef = s->sqrt_param / (s->sqrt_param + 1.0);
}

// Halving steps from 64 reach positions 1 to 127, never 0. The last move, by 1, is not compared: b
// is a value put in the list earlier, so it must be there.
static std::int32_t ref_removal_search(const vak_ref_state *s, double b) {
  std::int32_t pos = 64;
  std::int32_t step = 64;
  do {
    if (b > s->sorted_list[pos]) {
      step = step / 2;
      pos = pos + step;
    } else if (b < s->sorted_list[pos]) {
      step = step / 2;
      pos = pos - step;
    } else {
      step = 1;
    }
  } while (step > 1);
  return pos;
}

static std::int32_t ref_insertion_search(const vak_ref_state *s, double a) {
  std::int32_t pos = 64;
  std::int32_t step = 64;
  do {
    if (a > s->sorted_list[pos]) {
      step = step / 2;
      pos = pos + step;
    } else if (a < s->sorted_list[pos - 1]) {
      step = step / 2;
      pos = pos - step;
    } else {
      step = 1;
    }
    // A value above the whole list gets 128, one past the end; step 9 then writes it at 127.
    if (pos == 127 && s->sorted_list[127] < a) pos = 128;
  } while (step > 1);
  return pos;
}

double vak_ref_push_volatility(vak_ref_state *s, double volatility) {
  // 1.
  double v = volatility + 1e-10;
  // 2.
  if (s->long_pos > 1) {
    s->long_pos = s->long_pos - 1;
  } else {
    // The 128th call comes back to slot 127, which holds the oldest of the 127 values, just when
    // steady turns true.
    s->long_pos = 127;
  }
  if (s->short_pos > 1) {
    s->short_pos = s->short_pos - 1;
  } else {
    s->short_pos = 10;
  }
  // 3.
  if (s->fill_count < 128) s->fill_count = s->fill_count + 1;
  // 4.
  s->short_sum = s->short_sum + v - s->short_ring[s->short_pos];
  s->short_ring[s->short_pos] = v;
  // 5.
  double a;
  if (s->fill_count <= 10) {
    a = s->short_sum / s->fill_count;
  } else {
    a = s->short_sum / 10;
  }
  // 6.
  std::int32_t sp;
  bool steady = s->fill_count == 128;
  if (!steady) {
    s->long_ring[s->long_pos] = a;
    if (s->low_index + s->high_index <= 127) {
      s->high_index = s->high_index + 1;
      sp = s->high_index;
    } else {
      s->low_index = s->low_index - 1;
      sp = s->low_index;
    }
    s->window_high = s->high_index < 96 ? s->high_index : 96;
    s->window_low = s->low_index > 32 ? s->low_index : 32;
  } else {
    double b = s->long_ring[s->long_pos];
    s->long_ring[s->long_pos] = a;
    sp = ref_removal_search(s, b);
  }
  // 7.
  std::int32_t t = ref_insertion_search(s, a);
  // 8.
  if (steady) {
    std::int32_t lo = s->window_low;
    std::int32_t hi = s->window_high;
    // The first chain adds the entry that moves into the window, the second takes off the one that
    // leaves, both read before step 9 shifts the list. With lo 32, hi 96, sp 100 and t 20, entries
    // 20 to 99 move up by one, so entry 31 comes in and entry 96 goes out.
    if (sp >= t && lo <= t && t <= hi) {
      s->window_sum = s->window_sum + a;
    } else if (sp >= t && t < lo && lo <= sp) {
      s->window_sum = s->window_sum + s->sorted_list[lo - 1];
    } else if (sp < t && lo + 1 <= t && t <= hi + 1) {
      s->window_sum = s->window_sum + a;
    } else if (sp < t && sp <= hi && t > hi + 1) {
      s->window_sum = s->window_sum + s->sorted_list[hi + 1];
    }
    if (sp > t && lo <= sp && sp <= hi) {
      s->window_sum = s->window_sum - s->sorted_list[sp];
    } else if (sp > t && t <= hi && hi < sp) {
      s->window_sum = s->window_sum - s->sorted_list[hi];
    } else if (sp <= t && lo <= sp && sp <= hi) {
      s->window_sum = s->window_sum - s->sorted_list[sp];
    } else if (sp <= t && sp < lo && lo < t) {
      s->window_sum = s->window_sum - s->sorted_list[lo];
    }
  }
  // 9.
  if (sp == t) {
    s->sorted_list[t] = a;
  } else if (sp < t) {
    // t was found with the old value still in place, so closing the gap at sp puts a at t - 1.
    for (std::int32_t k = sp + 1; k <= t - 1; ++k) s->sorted_list[k - 1] = s->sorted_list[k];
    s->sorted_list[t - 1] = a;
  } else {
    for (std::int32_t k = sp - 1; k >= t; --k) s->sorted_list[k + 1] = s->sorted_list[k];
    s->sorted_list[t] = a;
  }
  // 10.
  if (!steady) {
    s->window_sum = 0.0;
    for (std::int32_t k = s->window_low; k <= s->window_high; ++k) {
      s->window_sum = s->window_sum + s->sorted_list[k];
    }
  }
  // 11.
  return s->window_sum / ((s->window_high - s->window_low) + 1);
}

// Weighs the slopes over the two whole look-backs around sqrt_param: 7.92 gives 7 and 8, with w
// 0.92.
static double ref_first_increment(const vak_ref_state *s, double x) {
  std::int32_t n = s->input_count;
  std::int32_t l1 = std::ceil(s->sqrt_param) >= 1 ? static_cast<std::int32_t>(std::ceil(s->sqrt_param)) : 1;
  std::int32_t l0 = std::floor(s->sqrt_param) >= 1 ? static_cast<std::int32_t>(std::floor(s->sqrt_param)) : 1;
  double w;
  if (l1 == l0) {
    w = 1.0;
  } else {
    w = (s->sqrt_param - l0) / (l1 - l0);
  }
  std::int32_t b0 = l0 < 29 ? l0 : 29;
  std::int32_t b1 = l1 < 29 ? l1 : 29;
  return (x - s->first_inputs[n - b0]) * (1 - w) / l0 + (x - s->first_inputs[n - b1]) * w / l1;
}

static void ref_iteration(vak_ref_state *s, double c, double x, double *rel) {
  // 4.1
  double up = c - s->upper_band;
  double down = c - s->lower_band;
  // 4.2
  double volatility;
  if (std::fabs(down) < std::fabs(up)) {
    volatility = std::fabs(up);
  } else {
    volatility = std::fabs(down);
  }
  // 4.3
  double m = vak_ref_push_volatility(s, volatility);
  // 4.4
  if (s->loop_count + 1 > 31) {
    s->loop_count = 31;
  } else {
    s->loop_count = s->loop_count + 1;
  }
  if (s->loop_count <= 30) {
    // 4.5
    s->upper_band = up > 0 ? c : c - s->band_coef * up;
    s->lower_band = down < 0 ? c : c - s->band_coef * down;
    s->output = x;
    if (s->loop_count == 30) {
      s->ema1 = x;
      s->output_step = ref_first_increment(s, x);
    }
  } else {
    // 4.6
    double ratio = volatility / m;
    double p = math_pow(ratio, s->power_exponent);
    double capped = p <= s->power_cap ? p : s->power_cap;
    *rel = capped < 1 ? 1.0 : capped;
    double f = math_pow(s->band_coef, std::sqrt(*rel));
    s->upper_band = up > 0 ? c : c - f * up;
    s->lower_band = down < 0 ? c : c - f * down;
  }
}

double vak_ref_next(vak_ref_state *s, double x) {
  // 1.
  if (s->input_count < 61) {
    s->input_count = s->input_count + 1;
    s->first_inputs[s->input_count] = x;
  }
  // 2.
  if (s->input_count <= 30) {
    s->output = 0.0;
    return 0.0;
  }
  // 3. and 4.
  double rel = 1.0;
  if (s->first_call == 1) {
    s->first_call = 0;
    s->upper_band = s->first_inputs[1];
    s->lower_band = s->first_inputs[1];
    // These 29 stored values and then x bring loop_count to 30, so this call seeds ema1 and
    // output_step and returns x unsmoothed.
    for (int k = 2; k <= 30; ++k) ref_iteration(s, s->first_inputs[k], x, &rel);
    ref_iteration(s, x, x, &rel);
  } else {
    ref_iteration(s, x, x, &rel);
  }
  // 5.
  if (s->loop_count > 30) {
    // rel is at least 1 and length_divider below 1, so a larger rel lowers alpha and ema1 follows
    // x faster: 0.745 becomes 0.38 at rel 3.27.
    double alpha = math_pow(s->length_divider, rel);
    s->ema1 = (1 - alpha) * x + alpha * s->ema1;
    s->detrend = (x - s->ema1) * (1 - s->length_divider) + s->length_divider * s->detrend;
    double phased = s->ema1 + s->phase_factor * s->detrend;
    // The bracket is (1 - alpha) squared; the step is worked out from the output before this call
    // moves it.
    s->output_step = (phased - s->output) * ((alpha * alpha - 2 * alpha) + 1) + alpha * alpha * s->output_step;
    s->output = s->output + s->output_step;
  }
  // 6.
  return s->output;
}
