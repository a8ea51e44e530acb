// The adaptive smoother exactly as its formulas read: finite placeholders of magnitude
// 1000000, carried sums never summed afresh, nothing guarded. It is the baseline that the
// production core is checked and timed against; keep it plain.
#pragma once

#include <cstdint>

struct vak_ref_state {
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
  double sorted_list[128];  // positions 0..127
  double long_ring[128];    // positions 1..127
  double short_ring[11];    // positions 1..10
  double first_inputs[62];  // positions 1..61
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
};

void vak_ref_init(vak_ref_state *s);
void vak_ref_prepare(vak_ref_state *s, std::int32_t phase, std::int32_t length);
double vak_ref_push_volatility(vak_ref_state *s, double volatility);
double vak_ref_next(vak_ref_state *s, double x);
