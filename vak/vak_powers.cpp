/*
 * Computes the step's two powers at the cap, stored beside the inputs that key them.
 */
#include "vak/vak_powers.h"

void vak_cache_capped_powers(vak_state *s) {
  s->capped.cap = s->power_cap;
  s->capped.band_coef = s->band_coef;
  s->capped.length_divider = s->length_divider;
  // Keep both expressions identical to the fallbacks in vak_band_power and vak_alpha_power, or
  // cache hits change results.
  s->capped.band_factor = math_pow(s->band_coef, std::sqrt(s->power_cap));
  s->capped.alpha = math_pow(s->length_divider, s->power_cap);
}
