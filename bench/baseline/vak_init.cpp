// Baseline: the vak core as it was before the speed work (vak/ at commit 47f9a37), kept
// only to measure the new step against in bench/core_bench.cpp. Do not edit, but for its pow and
// log, which are the build's (math/math_mode.h) as the core's are, so that both modes compare.
// Reset of the record and the six working parameters derived from phase and length.
#include <cmath>
#include <cstring>
#include <limits>

#include "baseline/vak_state.h"
#include "math/math_mode.h"

namespace vak_baseline {

void vak_init(vak_state *s) {
  std::memset(s, 0, sizeof *s);
  // Infinite placeholders sort below and above every finite short average, so the fill
  // phase gives up only placeholders whatever the scale of the series.
  const double inf = std::numeric_limits<double>::infinity();
  for (int k = 0; k <= 63; ++k) s->sorted_list[k] = -inf;
  for (int k = 64; k <= 127; ++k) s->sorted_list[k] = inf;
  s->high_index = 63;
  s->low_index = 64;
  s->first_call = 1;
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
}

}  // namespace vak_baseline
