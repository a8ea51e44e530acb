// Reset and the parameters derived from phase and length.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include <gtest/gtest.h>

#include "core/vak_test_support.h"
#include "vak/vak_state.h"

namespace {

using vak_test::bits;
using vak_test::prepared;

TEST(VakInit, SetsTheStartingCondition) {
  vak_state s;
  std::memset(&s, 0xA5, sizeof s);
  vak_init(&s);

  // Every field zero but the placeholders, the filled region and first_call.
  vak_state expected;
  // Zeroing by memset clears any padding as well, which the memcmp below would otherwise compare.
  std::memset(&expected, 0, sizeof expected);
  const double inf = std::numeric_limits<double>::infinity();
  // Minus infinity below and plus infinity above keep the list ascending before any value has
  // arrived. low_index 64 lies one above high_index 63, so the filled region starts out empty.
  for (int k = 0; k <= 63; ++k) expected.sorted_list[k] = -inf;
  for (int k = 64; k <= 127; ++k) expected.sorted_list[k] = inf;
  expected.high_index = 63;
  expected.low_index = 64;
  expected.first_call = 1;
  EXPECT_EQ(std::memcmp(&s, &expected, sizeof s), 0);
}

// A reset drops the parameters too, so a caller has to prepare again after each vak_init.
TEST(VakInit, AfterPrepareClearsTheParameters) {
  vak_state s = prepared(50, 14);
  vak_init(&s);
  for (double p : {s.band_coef, s.sqrt_param, s.power_exponent, s.power_cap, s.length_divider, s.phase_factor}) {
    EXPECT_EQ(bits(p), bits(0.0));
  }
}

// Figures worked by hand from half = (length - 1) / 2, scaled = 0.9 half, root = sqrt(scaled).
TEST(VakPrepare, ParametersFromLength) {
  struct row {
    std::int32_t length;
    double length_divider, lp, power_exponent, sqrt_param, band_coef, tolerance;
  };
  // For length 14, half is 6.5 and scaled 5.85, so length_divider is 5.85 / 7.85 = 0.7452. The
  // root is 2.4187 and lp = log2(root) + 2 = 3.274. sqrt_param is root * lp = 7.919, and band_coef
  // is 7.919 / 8.919 = 0.8879. power_exponent is lp - 2, but at least 0.5.
  const row rows[] = {
      {2, 0.1837, 1.4240, 0.5, 0.9552, 0.4886, 5e-4},
      {5, 0.4737, 2.4240, 0.5, 3.2522, 0.7648, 5e-4},
      {6, 0.5294, 2.5850, 0.5850, 3.8774, 0.7950, 5e-4},  // the first length with lp - 2
      {14, 0.7452, 3.2741, 1.2741, 7.9191, 0.8879, 5e-4},
      {200, 0.9782, 5.2423, 3.2423, 49.609, 0.9802, 5e-3},
  };
  for (const row &r : rows) {
    const vak_state s = prepared(0, r.length);
    EXPECT_NEAR(s.length_divider, r.length_divider, r.tolerance) << r.length;
    EXPECT_NEAR(s.power_cap, r.lp, r.tolerance) << r.length;
    EXPECT_NEAR(s.power_exponent, r.power_exponent, r.tolerance) << r.length;
    EXPECT_NEAR(s.sqrt_param, r.sqrt_param, r.tolerance) << r.length;
    EXPECT_NEAR(s.band_coef, r.band_coef, r.tolerance) << r.length;
  }
}

// Lengths below 2 take half = 1e-10, whose logarithm is far below -2.
TEST(VakPrepare, LengthOfOneOrLessGivesTheFloor) {
  for (std::int32_t length : {1, 0, -1, -1000, INT32_MIN}) {
    const vak_state s = prepared(0, length);
    // Scaled is 9e-11 here, and 9e-11 / (9e-11 + 2) is about 4.5e-11. lp would be negative, so it
    // is held at 0, which makes sqrt_param and band_coef exactly 0 as well.
    EXPECT_NEAR(s.length_divider, 4.5e-11, 1e-15) << length;
    EXPECT_EQ(bits(s.power_cap), bits(0.0)) << length;
    EXPECT_EQ(bits(s.power_exponent), bits(0.5)) << length;
    EXPECT_EQ(bits(s.sqrt_param), bits(0.0)) << length;
    EXPECT_EQ(bits(s.band_coef), bits(0.0)) << length;
  }
}

// lp - 2 passes 0.5 once scaled exceeds 2, which is at a length of about 5.44, so 6 is the first
// whole length to use it.
TEST(VakPrepare, PowerExponentTurnsAtLengthSix) {
  for (std::int32_t length = 2; length <= 300; ++length) {
    const vak_state s = prepared(0, length);
    if (length <= 5) {
      EXPECT_EQ(bits(s.power_exponent), bits(0.5)) << length;
    } else {
      EXPECT_EQ(bits(s.power_exponent), bits(s.power_cap - 2.0)) << length;
    }
  }
}

// Both ratios have the form x / (x + c), which stays just under 1 in double precision even for
// this length.
TEST(VakPrepare, LongestLengthStaysFinite) {
  const vak_state s = prepared(0, INT32_MAX);
  EXPECT_TRUE(std::isfinite(s.sqrt_param));
  EXPECT_GT(s.sqrt_param, 29.0);
  EXPECT_LT(s.band_coef, 1.0);
  EXPECT_LT(s.length_divider, 1.0);
}

// The factor is phase / 100 + 1.5, with phase held to -100..100: 25 gives 1.75, and 101 gives the
// same 2.5 as 100.
TEST(VakPrepare, PhaseFactor) {
  struct row {
    std::int32_t phase;
    double factor;
  };
  const row rows[] = {{0, 1.5},      {50, 2.0},      {-50, 1.0},          {100, 2.5},
                      {-100, 0.5},   {150, 2.5},     {-150, 0.5},         {INT32_MAX, 2.5},
                      {INT32_MIN, 0.5}, {101, 2.5},  {-101, 0.5},         {25, 1.75}};
  for (const row &r : rows) EXPECT_EQ(bits(prepared(r.phase, 14).phase_factor), bits(r.factor)) << r.phase;
}

// Parameters may change at any time; the history must not. The powers cached from them are
// theirs too, and so are the phase and length they were derived from.
TEST(VakPrepare, TouchesOnlyTheParameters) {
  vak_state s = prepared(0, 14);
  for (int i = 0; i < 200; ++i) vak_next(&s, 1000.0 + 37.0 * std::sin(i * 0.3));
  vak_state changed = s;
  vak_prepare(&changed, -70, 200);

  // Blanks what vak_prepare may write, so that the memcmp compares only the history. A new field
  // derived from phase or length has to be cleared here too.
  const auto clear_parameters = [](vak_state *r) {
    r->band_coef = r->sqrt_param = r->power_exponent = r->power_cap = r->length_divider = r->phase_factor = 0.0;
    r->capped = vak_capped_powers{};
    r->phase = r->length = 0;
  };
  // Shows that the second prepare did change a parameter; without that, equal records would prove
  // nothing.
  EXPECT_NE(bits(changed.sqrt_param), bits(s.sqrt_param));
  clear_parameters(&s);
  clear_parameters(&changed);
  EXPECT_EQ(std::memcmp(&s, &changed, sizeof s), 0);
}

}  // namespace
