/*
 * Rebuilds each carried sum from its stored values, dropping the error gathered over earlier
 * pushes.
 */
#include "vak/vak_sums.h"

void vak_resum_short(vak_state *s) {
  s->short_sum = 0.0;
  s->short_sum_error = 0.0;
  for (int k = 1; k <= 10; ++k) vak_carry(&s->short_sum, &s->short_sum_error, s->short_ring[k]);
}

// Call only after move_into_list and any change of the window bounds, since it reads both as they
// stand.
void vak_resum_window(vak_state *s) {
  s->window_sum = 0.0;
  s->window_sum_error = 0.0;
  for (int k = s->window_low; k <= s->window_high; ++k) {
    vak_carry(&s->window_sum, &s->window_sum_error, s->sorted_list[k]);
  }
}
