// One step of the adaptive smoother: warm-up, band tracking, relative volatility and the
// two-stage output filter.
#include <cmath>
#include <cstdint>

#include "math/math_mode.h"
#include "vak/vak_bounds.h"
#include "vak/vak_powers.h"
#include "vak/vak_state.h"

namespace {

// A lag of at least 1; the upper clamp only guards the conversion for a record never prepared
// or reset, since no length gives a sqrt_param near it.
std::int32_t lag_of(double rounded) {
  if (!(rounded >= 1.0)) return 1;
  if (!(rounded < 1e9)) return 1000000000;
  return static_cast<std::int32_t>(rounded);
}

// The output's first increment, from the slopes over the two lags around sqrt_param.
double first_increment(const vak_state *s, double x) {
  const std::int32_t n = s->input_count;
  const std::int32_t long_lag = lag_of(std::ceil(s->sqrt_param));
  const std::int32_t short_lag = lag_of(std::floor(s->sqrt_param));
  const double w = long_lag == short_lag
                       ? 1.0
                       : (s->sqrt_param - short_lag) / static_cast<double>(long_lag - short_lag);
  const std::int32_t short_back = short_lag < 29 ? short_lag : 29;
  const std::int32_t long_back = long_lag < 29 ? long_lag : 29;
  return (x - s->first_inputs[n - short_back]) * (1.0 - w) / short_lag +
         (x - s->first_inputs[n - long_back]) * w / long_lag;
}

// The volatility over the window's mean, raised to the exponent, capped, and at least 1. A
// ratio in [0, 1) under a positive exponent gives a power in [0, 1], which the cap (when it is a
// number) can only lower: the result is then 1 without the power, on a real series for about
// half of the values. For a positive mean the ratio is below 1 exactly when the volatility is
// below the mean (a rounded quotient of a smaller by a larger double stays below 1), so the
// division waits until it is needed.
double relative_volatility(double volatility, double mean, double exponent, double cap) {
  if (mean > 0.0 && volatility < mean && exponent > 0.0 && cap == cap) return 1.0;
  const double p = math_pow(volatility / mean, exponent);
  // A NaN power fails the comparison and takes the cap.
  const double capped = p <= cap ? p : cap;
  return capped < 1.0 ? 1.0 : capped;
}

// One band: moved to the sample when broken through, else pulled toward it by 1 - factor.
double follow(double c, double distance, bool broken, double factor) {
  return broken ? c : c - factor * distance;
}

}  // namespace

double vak_next(vak_state *s, double x) {
  // A value that is not finite would poison every later output: it is not taken in at all.
  if (!std::isfinite(x)) return s->output;
  vak_bound_step(s);

  if (s->input_count < 61) {
    s->input_count = s->input_count + 1;
    s->first_inputs[s->input_count] = x;
  }
  if (s->input_count <= 30) {
    s->output = 0.0;
    return 0.0;
  }

  // The call that brings the 31st input replays inputs 2 to 30 before x.
  int first_sample = 31;
  if (s->first_call == 1) {
    s->first_call = 0;
    s->upper_band = s->first_inputs[1];
    s->lower_band = s->first_inputs[1];
    first_sample = 2;
  }

  double rel = 1.0;
  for (int k = first_sample; k <= 31; ++k) {
    const double c = k < 31 ? s->first_inputs[k] : x;
    const double up = c - s->upper_band;
    const double down = c - s->lower_band;
    const double volatility = std::fabs(down) < std::fabs(up) ? std::fabs(up) : std::fabs(down);
    const double m = vak_push_volatility(s, volatility);
    s->loop_count = s->loop_count + 1 > 31 ? 31 : s->loop_count + 1;

    if (s->loop_count <= 30) {
      s->upper_band = follow(c, up, up > 0.0, s->band_coef);
      s->lower_band = follow(c, down, down < 0.0, s->band_coef);
      s->output = x;
      if (s->loop_count == 30) {
        s->ema1 = x;
        s->output_step = first_increment(s, x);
      }
    } else {
      rel = relative_volatility(volatility, m, s->power_exponent, s->power_cap);
      // sqrt(1) is 1 and x to the power 1 is x, exactly: the power is needed only above 1.
      const double f = rel == 1.0 ? s->band_coef : vak_band_power(s, rel);
      s->upper_band = follow(c, up, up > 0.0, f);
      s->lower_band = follow(c, down, down < 0.0, f);
    }
  }

  if (s->loop_count > 30) {
    const double alpha = rel == 1.0 ? s->length_divider : vak_alpha_power(s, rel);
    const double alpha2 = alpha * alpha;
    s->ema1 = (1.0 - alpha) * x + alpha * s->ema1;
    s->detrend = (x - s->ema1) * (1.0 - s->length_divider) + s->length_divider * s->detrend;
    const double phased = s->ema1 + s->phase_factor * s->detrend;
    s->output_step = (phased - s->output) * ((alpha2 - 2.0 * alpha) + 1.0) + alpha2 * s->output_step;
    s->output = s->output + s->output_step;
  }
  return s->output;
}
