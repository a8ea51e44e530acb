// Baseline: the vak core as it was before the speed work (vak/ at commit 47f9a37), kept
// only to measure the new step against in bench/core_bench.cpp. Do not edit, but for its pow and
// log, which are the build's (math/math_mode.h) as the core's are, so that both modes compare.
// The carried sums short_sum and window_sum, and the rounding error they carry.
#pragma once

#include <cstdint>

#include "baseline/vak_state.h"

namespace vak_baseline {

// A carried sum has lost precision, and is summed afresh from the stored values, once its
// error passes a fraction of its size. On real series short_sum errs by up to 1.6e-11 (calm
// stretches, where it shrinks) and window_sum by 6.4e-15, while one tick of 1e12 in a series
// near 2000 leaves them off by 1.4e-5 and 5.9e-10; each tolerance sits far from both.
constexpr double vak_short_sum_tolerance = 1e-8;
constexpr double vak_window_sum_tolerance = 1e-11;

// After such a loss the sum is summed afresh on every push, until a whole list's worth of
// pushes has passed in which no update erred by more than vak_settle_tolerance and the sum
// did not fall to half its size: a burst's averages take that long to leave the list, and
// its echo in the volatility fades as the sum falls. So once a burst has left, the sum is
// right to rounding.
constexpr double vak_settle_tolerance = 0x1p-40;
constexpr std::int32_t vak_settle_pushes = 127;

// *sum + term, rounded as ever, while *error gathers the exact rounding of the addition, so
// that *sum + *error stays the true sum.
inline void vak_carry(double *sum, double *error, double term) {
  const double before = *sum;
  const double after = before + term;
  const double term_part = after - before;
  const double before_part = after - term_part;
  *error = *error + ((before - before_part) + (term - term_part));
  *sum = after;
}

// After each carried update: true when the sum must be summed afresh now. `settle` counts
// the pushes of summing afresh still to come, `settle_size` is the sum's size when they
// were last counted anew.
bool vak_needs_resum(double sum, double error, double tolerance, double *settle_size, std::int32_t *settle);

// short_sum from short_ring positions 1..10, in that order.
void vak_resum_short(vak_state *s);

// window_sum from sorted_list positions window_low..window_high, ascending.
void vak_resum_window(vak_state *s);

}  // namespace vak_baseline
