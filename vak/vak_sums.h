// The carried sums short_sum and window_sum, and the rounding error they carry.
#pragma once

#include <cmath>
#include <cstdint>

#include "vak/vak_state.h"

// A carried sum is summed afresh from the stored values only when its tracked error passes
// 2^-26 of its size, half its bits lost: the drift of ordinary updates on a long trending series
// (a sum that fell thousands-fold keeps the error it made while larger) stays far below that,
// so there the result is the formulas' own; a burst far above the rest (a tick of 1e15 in a
// series near 5000) leaves, once subtracted, a rounding of the burst's size, far above it. A
// smaller burst that costs fewer bits stays in the sum.
constexpr double vak_lost_tolerance = 0x1p-26;

// After such a loss the sum is summed afresh on every push, until a whole list's worth of
// pushes has passed in which no update erred by more than vak_settle_tolerance and the sum did
// not fall to half its size. While settling, the error is that of one update on a fresh sum:
// ordinary ones err by 2^-52 of it at most, so one above 2^-40 means values thousands of times
// the sum still pass through; and a sum still halving is the burst's echo in the volatility
// fading. Ending only once both are over leaves the sum right to rounding, not merely within
// vak_lost_tolerance; the count stays 0..127 as in every earlier dump.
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
// were last counted anew. Inline: it runs twice on every push.
inline bool vak_needs_resum(double sum, double error, double *settle_size, std::int32_t *settle) {
  // While settling, the error is that of the one update since the last fresh sum.
  const bool settling = *settle > 0;
  const double size = std::fabs(sum);
  // NaN in either value fails the comparison, and an infinite sum is never trusted.
  const double tolerance = settling ? vak_settle_tolerance : vak_lost_tolerance;
  const bool lost = !std::isfinite(sum) || !(std::fabs(error) <= tolerance * size);
  if (lost || (settling && size < 0.5 * *settle_size)) {
    *settle = vak_settle_pushes;
    *settle_size = size;
    return true;
  }
  if (settling) *settle = *settle - 1;
  return settling;
}

// short_sum from short_ring positions 1..10, in that order.
void vak_resum_short(vak_state *s);

// window_sum from sorted_list positions window_low..window_high, ascending.
void vak_resum_window(vak_state *s);
