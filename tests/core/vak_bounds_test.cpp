// No input and no order of calls makes a record index outside its arrays. The sanitizer build
// catches a stray access; these tests also check that every position stays in its range.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "core/vak_test_support.h"
#include "vak/vak_state.h"

namespace {

// The ranges a reset record keeps through any run.
void expect_positions_in_range(const vak_state &s, int call) {
  ASSERT_GE(s.long_pos, 0) << call;
  ASSERT_LE(s.long_pos, 127) << call;
  ASSERT_GE(s.short_pos, 0) << call;
  ASSERT_LE(s.short_pos, 10) << call;
  ASSERT_GE(s.fill_count, 0) << call;
  ASSERT_LE(s.fill_count, 128) << call;
  ASSERT_GE(s.low_index, 1) << call;
  ASSERT_LE(s.low_index, 64) << call;
  ASSERT_GE(s.high_index, 63) << call;
  ASSERT_LE(s.high_index, 127) << call;
  ASSERT_TRUE(s.window_low == 0 || (s.window_low >= 32 && s.window_low <= 64)) << call;
  ASSERT_TRUE(s.window_high == 0 || (s.window_high >= 64 && s.window_high <= 96)) << call;
  ASSERT_GE(s.input_count, 0) << call;
  ASSERT_LE(s.input_count, 61) << call;
  ASSERT_GE(s.loop_count, 0) << call;
  ASSERT_LE(s.loop_count, 31) << call;
  ASSERT_TRUE(s.first_call == 0 || s.first_call == 1) << call;
  ASSERT_GE(s.short_settle, 0) << call;
  ASSERT_LE(s.short_settle, 127) << call;
  ASSERT_GE(s.window_settle, 0) << call;
  ASSERT_LE(s.window_settle, 127) << call;
}

double extreme_input(vak_test::lcg &rng) {
  const double values[] = {std::numeric_limits<double>::quiet_NaN(),
                           std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity(),
                           std::numeric_limits<double>::max(),
                           -std::numeric_limits<double>::max(),
                           1e300,
                           -1e300,
                           std::numeric_limits<double>::denorm_min(),
                           0.0,
                           -0.0,
                           1e20,
                           1234.5};
  const std::uint64_t pick = rng.next() % 16;
  if (pick < sizeof values / sizeof values[0]) return values[pick];
  return (rng.uniform() - 0.5) * std::pow(10.0, std::floor(rng.uniform() * 40.0));
}

std::int32_t extreme_parameter(vak_test::lcg &rng) {
  const std::int32_t values[] = {INT32_MIN, INT32_MAX, 0, 1, -1, 88, 200, -150, 150, 14};
  return values[rng.next() % 10];
}

// Reset, then prepare at any time or never, and inputs of every kind.
TEST(VakBounds, AnyCallOrderAndAnyInput) {
  for (std::uint64_t seed = 1; seed <= 40; ++seed) {
    vak_test::lcg rng{seed};
    vak_state s;
    vak_init(&s);
    for (int call = 0; call < 3000; ++call) {
      const std::uint64_t op = rng.next() % 1000;
      if (op < 2) {
        vak_init(&s);
      } else if (op < 10) {
        vak_prepare(&s, extreme_parameter(rng), extreme_parameter(rng));
      } else {
        vak_next(&s, extreme_input(rng));
      }
      expect_positions_in_range(s, call);
    }
  }
}

// Huge finite inputs, and the window fed directly with huge and infinite volatility.
TEST(VakBounds, HugeValuesKeepTheListInOrder) {
  for (std::int32_t length : {1, 14, 200}) {
    vak_state s = vak_test::prepared(100, length);
    for (int call = 0; call < 2000; ++call) {
      vak_next(&s, call % 3 == 0 ? 1e300 : (call % 3 == 1 ? -1e300 : 1.0));
      expect_positions_in_range(s, call);
      if (s.fill_count == 128) {
        for (int k = 2; k <= 127; ++k) ASSERT_LE(s.sorted_list[k - 1], s.sorted_list[k]) << call;
      }
    }
  }
  vak_state s;
  vak_init(&s);
  for (int call = 0; call < 1000; ++call) {
    vak_push_volatility(&s, call % 5 == 0 ? std::numeric_limits<double>::infinity() : 1e305 * (call % 3));
    expect_positions_in_range(s, call);
  }
}

// A record that never saw vak_init (a raw allocation) holds whatever bytes it was given.
TEST(VakBounds, RecordOfAnyBytes) {
  for (std::uint64_t seed = 1; seed <= 200; ++seed) {
    vak_test::lcg rng{seed};
    vak_state s;
    unsigned char *bytes = reinterpret_cast<unsigned char *>(&s);
    for (std::size_t i = 0; i < sizeof s; ++i) bytes[i] = static_cast<unsigned char>(rng.next());
    if (seed % 4 == 0) {
      // Extremes in every counter and position.
      const std::int32_t extreme = seed % 8 == 0 ? INT32_MAX : INT32_MIN;
      s.high_index = s.low_index = s.window_high = s.window_low = extreme;
      s.long_pos = s.short_pos = s.fill_count = s.loop_count = s.input_count = extreme;
      s.first_call = 1;
      s.short_settle = s.window_settle = extreme;
      s.sqrt_param = seed % 8 == 0 ? 1e300 : std::numeric_limits<double>::quiet_NaN();
    }
    for (int call = 0; call < 200; ++call) {
      if (call % 50 == 7) vak_push_volatility(&s, extreme_input(rng));
      vak_next(&s, extreme_input(rng));
    }
    vak_init(&s);
    expect_positions_in_range(s, 0);
  }
}

}  // namespace
