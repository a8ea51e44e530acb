// Baseline: the vak core as it was before the speed work (vak/ at commit 47f9a37), kept
// only to measure the new step against in bench/core_bench.cpp. Do not edit, but for its pow and
// log, which are the build's (math/math_mode.h) as the core's are, so that both modes compare.
// The volatility reference window: a ten-value average, the last 127 such averages in a ring
// and in ascending order, and the mean of the middle 65 of that order.
#include <algorithm>
#include <cstdint>

#include "baseline/vak_bounds.h"
#include "baseline/vak_state.h"
#include "baseline/vak_sums.h"

namespace vak_baseline {

namespace {

// Where b, a value the list holds, sits. Probes visit even positions only.
std::int32_t removal_search(const vak_state *s, double b) {
  const double *list = s->sorted_list;
  std::int32_t pos = 64;
  for (std::int32_t half = 32; half >= 1; half /= 2) {
    if (b > list[pos]) {
      pos += half;
    } else if (b < list[pos]) {
      pos -= half;
    } else {
      break;
    }
  }
  return pos;
}

// The t with list[t - 1] <= a <= list[t], or 128 above the last entry.
std::int32_t insertion_search(const vak_state *s, double a) {
  const double *list = s->sorted_list;
  std::int32_t pos = 64;
  for (std::int32_t half = 32; half >= 1; half /= 2) {
    if (a > list[pos]) {
      pos += half;
    } else if (a < list[pos - 1]) {
      pos -= half;
    } else {
      break;
    }
  }
  // Only the last move reaches an odd position such as 127.
  if (pos == 127 && list[127] < a) pos = 128;
  return pos;
}

// Carries window_sum across the move of a from position `gives` to t, before the move.
void update_window_sum(vak_state *s, std::int32_t gives, std::int32_t t, double a) {
  const double *list = s->sorted_list;
  const std::int32_t lo = s->window_low;
  const std::int32_t hi = s->window_high;

  bool adds = true;
  double added = 0.0;
  if (gives >= t && lo <= t && t <= hi) {
    added = a;
  } else if (gives >= t && t < lo && lo <= gives) {
    added = list[lo - 1];
  } else if (gives < t && lo + 1 <= t && t <= hi + 1) {
    added = a;
  } else if (gives < t && gives <= hi && t > hi + 1) {
    added = list[hi + 1];
  } else {
    adds = false;
  }
  if (adds) vak_carry(&s->window_sum, &s->window_sum_error, added);

  bool subtracts = true;
  double subtracted = 0.0;
  if (gives > t && lo <= gives && gives <= hi) {
    subtracted = list[gives];
  } else if (gives > t && t <= hi && hi < gives) {
    subtracted = list[hi];
  } else if (gives <= t && lo <= gives && gives <= hi) {
    subtracted = list[gives];
  } else if (gives <= t && gives < lo && lo < t) {
    subtracted = list[lo];
  } else {
    subtracts = false;
  }
  // Adding the negation rounds exactly as the subtraction does.
  if (subtracts) vak_carry(&s->window_sum, &s->window_sum_error, -subtracted);
}

// Drops the entry at `gives` and inserts a where the insertion search put it.
void move_into_list(vak_state *s, std::int32_t gives, std::int32_t t, double a) {
  double *list = s->sorted_list;
  if (gives == t) {
    list[t] = a;
  } else if (gives < t) {
    for (std::int32_t k = gives + 1; k <= t - 1; ++k) list[k - 1] = list[k];
    list[t - 1] = a;
  } else {
    for (std::int32_t k = gives - 1; k >= t; --k) list[k + 1] = list[k];
    list[t] = a;
  }
}

}  // namespace

double vak_push_volatility(vak_state *s, double volatility) {
  vak_bound_window(s);
  const double v = volatility + 1e-10;
  s->long_pos = s->long_pos > 1 ? s->long_pos - 1 : 127;
  s->short_pos = s->short_pos > 1 ? s->short_pos - 1 : 10;
  if (s->fill_count < 128) s->fill_count = s->fill_count + 1;

  vak_carry(&s->short_sum, &s->short_sum_error, v);
  vak_carry(&s->short_sum, &s->short_sum_error, -s->short_ring[s->short_pos]);
  s->short_ring[s->short_pos] = v;
  if (vak_needs_resum(s->short_sum, s->short_sum_error, vak_short_sum_tolerance, &s->short_settle_size,
                      &s->short_settle)) {
    vak_resum_short(s);
  }

  const double a = s->fill_count <= 10 ? s->short_sum / s->fill_count : s->short_sum / 10.0;

  const bool filling = s->fill_count <= 127;
  std::int32_t gives;
  if (filling) {
    s->long_ring[s->long_pos] = a;
    if (s->low_index + s->high_index <= 127) {
      s->high_index = s->high_index + 1;
      gives = s->high_index;
    } else {
      s->low_index = s->low_index - 1;
      gives = s->low_index;
    }
    s->window_high = std::min(s->high_index, std::int32_t{96});
    s->window_low = std::max(s->low_index, std::int32_t{32});
  } else {
    const double b = s->long_ring[s->long_pos];
    s->long_ring[s->long_pos] = a;
    gives = removal_search(s, b);
  }

  const std::int32_t t = insertion_search(s, a);
  if (!filling) update_window_sum(s, gives, t, a);
  move_into_list(s, gives, t, a);
  // The fill phase sums its growing window afresh on every call anyway.
  if (filling || vak_needs_resum(s->window_sum, s->window_sum_error, vak_window_sum_tolerance,
                                 &s->window_settle_size, &s->window_settle)) {
    vak_resum_window(s);
  }

  return s->window_sum / ((s->window_high - s->window_low) + 1);
}

}  // namespace vak_baseline
