// The step: warm-up, replay of the first inputs, first increment and the output filter.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "core/vak_test_support.h"
#include "vak/vak_state.h"

namespace {

using vak_test::bits;
using vak_test::prepared;

struct setting {
  std::int32_t phase, length;
  bool prepare;
};
const setting settings[] = {{0, 14, true}, {100, 2, true}, {-100, 200, true}, {0, 1, true}, {0, 0, false}};

vak_state record_for(const setting &p) {
  if (p.prepare) return prepared(p.phase, p.length);
  vak_state s;
  std::memset(&s, 0xA5, sizeof s);
  vak_init(&s);
  return s;
}

TEST(VakStep, ThirtyZerosThenTheThirtyFirstInput) {
  for (const setting &p : settings) {
    vak_state s = record_for(p);
    for (int i = 1; i <= 30; ++i) {
      ASSERT_EQ(bits(vak_next(&s, 1000.0 + 50.0 * std::sin(i) + (i == 7 ? 1e9 : 0.0))), bits(0.0)) << i;
      ASSERT_EQ(bits(s.output), bits(0.0));
    }
    EXPECT_EQ(bits(vak_next(&s, 1234.5678)), bits(1234.5678)) << p.length;
    // The replay ran inputs 2 to 31 through the window: 30 warm-up iterations.
    EXPECT_EQ(s.fill_count, 30);
    EXPECT_EQ(s.loop_count, 30);
    EXPECT_EQ(s.first_call, 0);
    vak_next(&s, 1200.0);
    EXPECT_EQ(s.loop_count, 31);
    EXPECT_EQ(s.fill_count, 31);
  }
}

TEST(VakStep, CountsSaturate) {
  vak_state s = prepared(0, 14);
  for (int i = 1; i <= 400; ++i) {
    vak_next(&s, 100.0 + (i % 5));
    ASSERT_EQ(s.input_count, std::min(i, 61));
    ASSERT_EQ(s.fill_count, i < 31 ? 0 : std::min(i - 1, 128));
    ASSERT_EQ(s.loop_count, i < 31 ? 0 : std::min(i - 1, 31));
  }
}

// Bands on the constant, volatility 0: the output is the constant to the last place.
TEST(VakStep, ConstantSeriesReturnsTheConstant) {
  for (const setting &p : settings) {
    for (double c : {1234.5678, -0.001, 7.0, 3.0e7}) {
      vak_state s = record_for(p);
      for (int i = 1; i <= 30; ++i) ASSERT_EQ(bits(vak_next(&s, c)), bits(0.0));
      ASSERT_EQ(bits(vak_next(&s, c)), bits(c));
      for (int i = 32; i <= 1000; ++i) {
        const double out = vak_next(&s, c);
        ASSERT_LE(std::fabs(out - c), std::fabs(c) * 0x1p-52) << p.length << " " << c << " " << i;
      }
    }
  }
}

// A length of 1 or less makes alpha about 4.5e-11: the output follows its input.
TEST(VakStep, ShortLengthFollowsTheInput) {
  for (std::int32_t length : {1, 0, -7}) {
    vak_state s = prepared(0, length);
    for (int i = 1; i <= 600; ++i) {
      const double x = 500.0 + 120.0 * std::sin(i * 0.37) + (i % 97 == 0 ? 900.0 : 0.0);
      const double out = vak_next(&s, x);
      if (i == 31) {
        ASSERT_EQ(bits(out), bits(x));
      } else if (i > 31) {
        ASSERT_LE(std::fabs(out - x), 1e-7 * std::fabs(x)) << length << " " << i;
      }
    }
  }
}

// Without prepare the filter's factors are 0 and each output is output + (x - output).
TEST(VakStep, UnpreparedRecordFollowsTheInputToRounding) {
  vak_state s;
  vak_init(&s);
  for (int i = 1; i <= 300; ++i) {
    const double x = 10.0 + std::cos(i * 0.1);
    const double out = vak_next(&s, x);
    if (i >= 31) {
      ASSERT_LE(std::fabs(out - x), std::fabs(x) * 0x1p-52) << i;
    }
  }
}

TEST(VakStep, PhaseOneHundredOvershootsMore) {
  std::vector<double> xs(300, 100.0);
  xs.insert(xs.end(), 300, 200.0);
  const std::vector<double> lead = vak_test::run(xs, 100, 14);
  const std::vector<double> lag = vak_test::run(xs, -100, 14);
  const double lead_peak = *std::max_element(lead.begin() + 300, lead.end());
  const double lag_peak = *std::max_element(lag.begin() + 300, lag.end());
  EXPECT_GT(lead_peak, 200.0);
  EXPECT_GT(lead_peak - 200.0, lag_peak - 200.0);
  // Phase -100 reacts more slowly: it is still further from the new level soon after the step.
  for (int i = 301; i <= 303; ++i) EXPECT_LT(lag[i], lead[i]) << i;
}

TEST(VakStep, PrepareBetweenCallsThirtyOneAndThirtyTwo) {
  std::vector<double> xs;
  for (int i = 0; i < 200; ++i) xs.push_back(3000.0 + 40.0 * std::sin(i * 0.2) + i);
  vak_state s = prepared(0, 14);
  for (int i = 0; i < 31; ++i) vak_next(&s, xs[i]);
  vak_state other = s;
  vak_prepare(&other, 0, 50);
  // Bands, windows and first increment stay as call 31 left them.
  EXPECT_EQ(bits(other.output_step), bits(s.output_step));
  EXPECT_EQ(bits(other.upper_band), bits(s.upper_band));
  EXPECT_EQ(bits(other.lower_band), bits(s.lower_band));
  EXPECT_EQ(std::memcmp(other.sorted_list, s.sorted_list, sizeof s.sorted_list), 0);
  EXPECT_EQ(bits(other.window_sum), bits(s.window_sum));

  // From call 32 on it runs the new filter over the old history, as the formulas do.
  vak_ref_state r;
  vak_ref_init(&r);
  vak_ref_prepare(&r, 0, 14);
  for (int i = 0; i < 31; ++i) vak_ref_next(&r, xs[i]);
  vak_ref_prepare(&r, 0, 50);
  EXPECT_NE(bits(vak_next(&other, xs[31])), bits(vak_next(&s, xs[31])));
  EXPECT_EQ(bits(other.output), bits(vak_ref_next(&r, xs[31])));
  for (std::size_t i = 32; i < xs.size(); ++i) ASSERT_EQ(bits(vak_next(&other, xs[i])), bits(vak_ref_next(&r, xs[i])));
}

TEST(VakStep, ResetMidRunIsAFreshRecord) {
  vak_state s = prepared(40, 14);
  for (int i = 0; i < 500; ++i) vak_next(&s, 50.0 + std::sin(i * 0.05) * 9.0);
  vak_init(&s);
  vak_state fresh;
  std::memset(&fresh, 0x33, sizeof fresh);
  vak_init(&fresh);
  EXPECT_EQ(std::memcmp(&s, &fresh, sizeof s), 0);
  for (int i = 1; i <= 30; ++i) ASSERT_EQ(bits(vak_next(&s, 77.0 + i)), bits(0.0));
  EXPECT_EQ(bits(vak_next(&s, 42.0)), bits(42.0));
}

// On a ramp x_k = k the first increment is the slope 1 while both lags fit the look-back of
// 29; beyond it the differences over 29 samples are divided by the longer lags.
TEST(VakStep, FirstIncrement) {
  for (std::int32_t length : {2, 5, 14, 50, 87}) {
    vak_state s = prepared(0, length);
    ASSERT_LE(s.sqrt_param, 29.0);
    for (int k = 1; k <= 31; ++k) vak_next(&s, k);
    EXPECT_NEAR(s.output_step, 1.0, 0x1p-50) << length;
    EXPECT_EQ(bits(s.ema1), bits(31.0));
  }
  vak_state s = prepared(0, 200);
  ASSERT_GT(s.sqrt_param, 49.0);
  ASSERT_LT(s.sqrt_param, 50.0);
  for (int k = 1; k <= 31; ++k) vak_next(&s, k);
  const double w = (s.sqrt_param - 49.0) / 1.0;
  const double expected = (31.0 - 2.0) * (1.0 - w) / 49.0 + (31.0 - 2.0) * w / 50.0;
  EXPECT_EQ(bits(s.output_step), bits(expected));
  EXPECT_LT(s.output_step, 0.6);
}

}  // namespace
