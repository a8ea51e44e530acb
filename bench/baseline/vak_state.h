// Baseline: the vak core as it was before the speed work (vak/ at commit 47f9a37), kept
// only to measure the new step against in bench/core_bench.cpp. Do not edit, but for its pow and
// log, which are the build's (math/math_mode.h) as the core's are, so that both modes compare.
// The adaptive smoother's whole history in one plain record, and its four operations.
#pragma once

#include <cstdint>
#include <type_traits>

namespace vak_baseline {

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
  std::int32_t first_call;
  std::int32_t short_pos;
  std::int32_t fill_count;
  std::int32_t loop_count;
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
};

// The Lua layer copies records byte for byte and allocates them raw.
static_assert(std::is_trivially_copyable<vak_state>::value, "vak_state is copied byte for byte");
static_assert(std::is_standard_layout<vak_state>::value, "vak_state is a plain record");

void vak_init(vak_state *s);
void vak_prepare(vak_state *s, std::int32_t phase, std::int32_t length);
double vak_push_volatility(vak_state *s, double volatility);
double vak_next(vak_state *s, double x);

}  // namespace vak_baseline
