// Baseline: the vak core as it was before the speed work (vak/ at commit 47f9a37), kept
// only to measure the new step against in bench/core_bench.cpp. Do not edit, but for its pow and
// log, which are the build's (math/math_mode.h) as the core's are, so that both modes compare.
#include "baseline/vak_sums.h"

#include <cmath>

namespace vak_baseline {

bool vak_needs_resum(double sum, double error, double tolerance, double *settle_size, std::int32_t *settle) {
  // While settling, the error is that of the one update since the last fresh sum.
  const bool settling = *settle > 0;
  const double size = std::fabs(sum);
  // NaN in either value fails the comparison, and an infinite sum is never trusted.
  const bool lost = !std::isfinite(sum) || !(std::fabs(error) <= (settling ? vak_settle_tolerance : tolerance) * size);
  if (lost || (settling && size < 0.5 * *settle_size)) {
    *settle = vak_settle_pushes;
    *settle_size = size;
    return true;
  }
  if (settling) *settle = *settle - 1;
  return settling;
}

void vak_resum_short(vak_state *s) {
  s->short_sum = 0.0;
  s->short_sum_error = 0.0;
  for (int k = 1; k <= 10; ++k) vak_carry(&s->short_sum, &s->short_sum_error, s->short_ring[k]);
}

void vak_resum_window(vak_state *s) {
  s->window_sum = 0.0;
  s->window_sum_error = 0.0;
  for (int k = s->window_low; k <= s->window_high; ++k) {
    vak_carry(&s->window_sum, &s->window_sum_error, s->sorted_list[k]);
  }
}

}  // namespace vak_baseline
