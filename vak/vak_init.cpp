// Reset of the record, and the six working parameters derived from phase and length with the
// powers cached from them.
#include <cmath>
#include <cstring>
#include <limits>

#include "math/math_mode.h"
#include "vak/vak_powers.h"
#include "vak/vak_state.h"

void vak_init(vak_state *s) {
  static_assert(std::numeric_limits<double>::is_iec559, "a zeroed record must hold +0.0 doubles");
  // cppcheck-suppress memsetClassFloat ; IEEE 754 doubles (asserted above): zero bytes are +0.0
  std::memset(s, 0, sizeof *s);
  // Infinite placeholders sort below and above every finite short average, so the fill
  // phase gives up only placeholders whatever the scale of the series.
  const double inf = std::numeric_limits<double>::infinity();
  for (int k = 0; k <= 63; ++k) s->sorted_list[k] = -inf;
  for (int k = 64; k <= 127; ++k) s->sorted_list[k] = inf;
  s->high_index = 63;
  s->low_index = 64;
  s->first_call = 1;
  // The zeroed cache holds a cap of 0, which no relative volatility (1 or more, or NaN) has
  // the bits of: the step computes its powers until prepare fills the cache.
}

void vak_prepare(vak_state *s, std::int32_t phase, std::int32_t length) {
  const double len = static_cast<double>(length);
  const double half = len >= 1.0000000002 ? (len - 1.0) * 0.5 : 1e-10;

  const double ph = static_cast<double>(phase);
  if (ph >= -100.0 && ph <= 100.0) {
    s->phase_factor = ph / 100.0 + 1.5;
  } else if (ph > 100.0) {
    s->phase_factor = 2.5;
  } else {
    s->phase_factor = 0.5;
  }

  const double scaled = half * 0.9;
  s->length_divider = scaled / (scaled + 2.0);
  const double root = std::sqrt(scaled);
  double lp = math_log(root) / math_log(2.0) + 2.0;
  if (lp < 0.0) lp = 0.0;
  s->power_cap = lp;
  s->power_exponent = lp >= 2.5 ? lp - 2.0 : 0.5;
  s->sqrt_param = lp * root;
  s->band_coef = s->sqrt_param / (s->sqrt_param + 1.0);
  vak_cache_capped_powers(s);
  s->phase = phase;
  s->length = length;
  s->prepared = 1;
}
