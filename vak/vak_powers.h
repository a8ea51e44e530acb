// The step's powers of the relative volatility, taken from the record's cache when the
// volatility is capped (about one step in eight at length 200) and computed otherwise.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

#include "math/math_mode.h"
#include "vak/vak_state.h"

// Bits, not values: -0.0 equals 0.0 but need not give the same power, and NaN equals nothing.
inline bool vak_same_bits(double x, double y) {
  std::uint64_t bx;
  std::uint64_t by;
  std::memcpy(&bx, &x, sizeof bx);
  std::memcpy(&by, &y, sizeof by);
  return bx == by;
}

// Fills s->capped from the parameters as they are now; reset and prepare call it.
void vak_cache_capped_powers(vak_state *s);

// pow(band_coef, sqrt(rel)).
inline double vak_band_power(const vak_state *s, double rel) {
  if (vak_same_bits(rel, s->capped.cap) && vak_same_bits(s->band_coef, s->capped.band_coef)) {
    return s->capped.band_factor;
  }
  return math_pow(s->band_coef, std::sqrt(rel));
}

// pow(length_divider, rel).
inline double vak_alpha_power(const vak_state *s, double rel) {
  if (vak_same_bits(rel, s->capped.cap) && vak_same_bits(s->length_divider, s->capped.length_divider)) {
    return s->capped.alpha;
  }
  return math_pow(s->length_divider, rel);
}
