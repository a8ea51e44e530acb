// The adaptive smoother's whole history in one plain record, and its four operations.
#pragma once

#include <cstdint>
#include <type_traits>

// The step's two powers at a capped relative volatility, pow(band_coef, sqrt(cap)) and
// pow(length_divider, cap), with the parameters they were computed from: the step takes them
// only while its own inputs have those very bits, so no record can make it take stale ones.
struct vak_capped_powers {
  double cap;
  double band_coef;
  double length_divider;
  double band_factor;
  double alpha;
};

// Rings and the input buffer are addressed from position 1, so each array is one longer
// and its position 0 is never used.
struct vak_state {
  double upper_band;
  double lower_band;
  double output_step;
  double ema1;
  double detrend;
  double short_sum;
  double window_sum;
  double band_coef;
  double sqrt_param;
  double power_exponent;
  double power_cap;
  double output;
  double sorted_list[128];
  double long_ring[128];
  double short_ring[11];
  double first_inputs[62];
  double length_divider;
  double phase_factor;
  std::int32_t high_index;
  std::int32_t low_index;
  std::int32_t window_high;
  std::int32_t window_low;
  std::int32_t long_pos;
  std::int32_t first_call;  // 1 until the 31st value has set the bands and replayed the first 30
  std::int32_t short_pos;
  std::int32_t fill_count;
  std::int32_t loop_count;  // steps since reset, up to 31: the 31st on is adaptive, not warm-up
  std::int32_t input_count;
  // The rounding that short_sum and window_sum carry: the true sum of the stored values
  // minus the carried sum.
  double short_sum_error;
  double window_sum_error;
  // After a sum lost precision it is summed afresh on every push for a while: the size it had
  // when that while last began, and the pushes left of it.
  double short_settle_size;
  double window_settle_size;
  std::int32_t short_settle;
  std::int32_t window_settle;
  vak_capped_powers capped;
  // What the last prepare since reset was given (0 and 0 until then): a dump keeps these and its
  // load derives the parameters and the cache from them through vak_prepare, bit for bit.
  std::int32_t phase;
  std::int32_t length;
  std::int32_t prepared;  // 1 once prepare ran since the last reset
  // 1 once a NaN short average entered sorted_list since the last reset: comparisons with NaN
  // send the searches astray, after which the list need no longer be sorted nor hold the ring's
  // values. Until then it is exactly the ring's values in order, which a load checks.
  std::int32_t list_disordered;
};

// The Lua layer copies records byte for byte and allocates them raw.
static_assert(std::is_trivially_copyable<vak_state>::value, "vak_state is copied byte for byte");
static_assert(std::is_standard_layout<vak_state>::value, "vak_state is a plain record");

void vak_init(vak_state *s);
void vak_prepare(vak_state *s, std::int32_t phase, std::int32_t length);
double vak_push_volatility(vak_state *s, double volatility);
double vak_next(vak_state *s, double x);
