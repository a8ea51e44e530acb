/*
 * Checks a three-stage smoothing filter through its record, tov_state. Each test zeroes a record
 * with tov_init, and all but the first then set the coefficients with tov_prepare before feeding
 * values. tov_next takes one value through the stages, each fed by the one before, and returns
 * stage3_out. Results are compared as exact bits or whole records wherever rounding cannot excuse
 * a difference.
 */
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "tov/tov_state.h"

namespace {

// Comparing bit patterns tells 0.0 from -0.0 and lets a NaN match itself, which == on doubles does
// not.
std::uint64_t bits(double d) {
  std::uint64_t b;
  std::memcpy(&b, &d, sizeof b);
  return b;
}

// The junk fill comes first, so a field that tov_init missed would show up in the tests' results.
tov_state prepared(std::int32_t length) {
  tov_state s;
  std::memset(&s, 0xA5, sizeof s);
  tov_init(&s);
  tov_prepare(&s, length);
  return s;
}

TEST(Tov, InitZeroesEveryField) {
  tov_state s;
  std::memset(&s, 0xA5, sizeof s);
  tov_init(&s);
  const tov_state zero{};
  EXPECT_EQ(std::memcmp(&s, &zero, sizeof s), 0);
  // Without tov_prepare alpha is still 0, so an input cannot move the averages.
  EXPECT_EQ(tov_next(&s, 123.0), 0.0);
}

TEST(Tov, LengthGivesAlpha) {
  struct row {
    std::int32_t length;
    double alpha;
  };
  // alpha is 3 / (length + 2): length 10 gives 3 / 12 = 0.25. Lengths below 1 count as 1, which
  // gives 3 / 3 = 1.
  const row rows[] = {{10, 0.25}, {1, 1.0}, {0, 1.0}, {-5, 1.0}, {INT32_MIN, 1.0}, {4, 0.5}, {22, 0.125}};
  for (const row &r : rows) {
    tov_state s = prepared(r.length);
    EXPECT_EQ(bits(s.alpha), bits(r.alpha)) << r.length;
    EXPECT_EQ(bits(s.one_minus_alpha), bits(1.0 - r.alpha)) << r.length;
  }
}

TEST(Tov, LongestLengthGivesTinyPositiveAlphaAndStableFilter) {
  tov_state s = prepared(INT32_MAX);
  // The divisor INT32_MAX + 2 does not fit in 32 bits, so the sum must be made in a wider type.
  EXPECT_EQ(bits(s.alpha), bits(3.0 / 2147483649.0));
  EXPECT_GT(s.alpha, 0.0);
  double out = 0.0;
  for (int i = 0; i < 100000; ++i) out = tov_next(&s, 100.0);
  EXPECT_GT(out, 0.0);
  EXPECT_LT(out, 100.0);
}

// First step with alpha 0.25 from zero averages, worked by hand in exact binary fractions.
TEST(Tov, FirstStepWorkedByHand) {
  tov_state s = prepared(10);
  double out = tov_next(&s, 1.0);
  EXPECT_EQ(s.stage1_a, 0.25);
  EXPECT_EQ(s.stage1_b, 0.0625);
  // A stage gives 1.5 a - 0.5 b: 0.375 - 0.03125 = 0.34375, which is the next stage's input.
  EXPECT_EQ(s.stage1_out, 0.34375);
  EXPECT_EQ(s.stage2_a, 0.0859375);
  EXPECT_EQ(s.stage2_b, 0.021484375);
  EXPECT_EQ(s.stage2_out, 0.1181640625);
  EXPECT_EQ(s.stage3_a, 0.029541015625);
  EXPECT_EQ(s.stage3_b, 0.00738525390625);
  EXPECT_EQ(out, 0.040618896484375);
  EXPECT_EQ(out, s.stage3_out);
}

// With alpha 1 both averages equal the input, so each stage gives 1.5 x - 0.5 x = x.
TEST(Tov, AlphaOneReturnsWholeInputsExactly) {
  tov_state s = prepared(1);
  for (double x : {7.0, -3.0, 1000000.0, 0.0, 42.0}) EXPECT_EQ(tov_next(&s, x), x);
}

// A constant input rises from 0, overshoots by about 3.5 % at call 16 and settles.
TEST(Tov, ConstantInputOvershootsAndSettles) {
  tov_state s = prepared(10);
  double peak = 0.0;
  int peak_call = 0;
  double out = 0.0;
  for (int call = 1; call <= 400; ++call) {
    out = tov_next(&s, 100.0);
    // The strict comparison keeps the first call that reaches the peak.
    if (out > peak) {
      peak = out;
      peak_call = call;
    }
  }
  EXPECT_EQ(peak_call, 16);
  EXPECT_NEAR(peak, 103.5, 0.05);
  EXPECT_NEAR(out, 100.0, 1e-9);
}

TEST(Tov, NonFiniteInputLeavesStateAndReturnsCurrentOutput) {
  tov_state s = prepared(10);
  for (double x : {1.0, 5.0, 3.0}) tov_next(&s, x);
  const tov_state before = s;
  for (double x : {std::nan(""), std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()}) {
    EXPECT_EQ(bits(tov_next(&s, x)), bits(before.stage3_out));
    EXPECT_EQ(std::memcmp(&s, &before, sizeof s), 0);
  }
}

TEST(Tov, PrepareKeepsAverages) {
  tov_state s = prepared(10);
  for (double x : {1.0, 5.0, 3.0}) tov_next(&s, x);
  tov_state again = s;
  tov_prepare(&again, 4);
  // Compares all bytes ahead of alpha, so this relies on the averages being laid out before the
  // coefficients.
  EXPECT_EQ(std::memcmp(&again, &s, offsetof(tov_state, alpha)), 0);
  EXPECT_EQ(again.stage3_out, s.stage3_out);
  EXPECT_EQ(again.alpha, 0.5);
}

// tov_run is n calls of tov_next: the same results, record and return, bit for bit, with
// non-finite values among the inputs, out apart, in place or absent.
TEST(Tov, RunIsNextCallByCall) {
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  std::vector<double> in;
  for (int i = 0; i < 700; ++i) in.push_back(4000.0 + 250.0 * std::sin(i / 13.0) + (i % 5) * 0.125);
  // Odd places get NaN, even ones -inf. Runs of 1 to 3 values are thus wholly non-finite, and the
  // longest run ends on one.
  for (std::size_t i : {0u, 1u, 2u, 99u, 100u, 101u, 102u, 699u}) in[i] = (i % 2 != 0) ? nan : -inf;
  in[300] = 1e300;
  in[301] = -1e300;
  enum class out_mode { apart, in_place, none };
  for (out_mode mode : {out_mode::apart, out_mode::in_place, out_mode::none}) {
    for (std::size_t n : {0u, 1u, 2u, 3u, 700u}) {
      tov_state by_next = prepared(10), by_run = prepared(10);
      std::vector<double> expected;
      // With n 0 no call is made, and tov_run must return the output already held.
      double last = by_next.stage3_out;
      for (std::size_t i = 0; i < n; ++i) expected.push_back(last = tov_next(&by_next, in[i]));
      // values is a fresh copy, so a run in place leaves in whole for the next round.
      std::vector<double> values(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(n)), out(n, -1.0);
      double *target = mode == out_mode::apart ? out.data() : mode == out_mode::in_place ? values.data() : nullptr;
      const double y = tov_run(&by_run, values.data(), target, n);
      EXPECT_EQ(bits(y), bits(last)) << "n " << n;
      EXPECT_EQ(std::memcmp(&by_run, &by_next, sizeof by_run), 0) << "n " << n;
      for (std::size_t i = 0; target != nullptr && i < n; ++i) EXPECT_EQ(bits(target[i]), bits(expected[i])) << "value " << i;
    }
  }
}

}  // namespace
