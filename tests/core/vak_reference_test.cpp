// Wherever no mend acts, the core gives the very bits of the formulas as written.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/vak_test_support.h"
#include "reference/bundled_series.h"
#include "reference/vak_reference.h"
#include "vak/vak_state.h"

namespace {

using vak_test::bits;

TEST(VakReference, ParametersBitIdentical) {
  std::vector<std::int32_t> lengths = {INT32_MIN, -1, 0, 1, 2, 87, 88, 89, INT32_MAX};
  for (std::int32_t length = 3; length <= 2000; ++length) lengths.push_back(length);
  for (std::int32_t phase : {INT32_MIN, -101, -100, -37, 0, 1, 63, 100, 101, INT32_MAX}) {
    for (std::int32_t length : lengths) {
      const vak_state s = vak_test::prepared(phase, length);
      vak_ref_state r;
      vak_ref_init(&r);
      vak_ref_prepare(&r, phase, length);
      ASSERT_EQ(bits(s.length_divider), bits(r.length_divider)) << length;
      ASSERT_EQ(bits(s.power_cap), bits(r.power_cap)) << length;
      ASSERT_EQ(bits(s.power_exponent), bits(r.power_exponent)) << length;
      ASSERT_EQ(bits(s.sqrt_param), bits(r.sqrt_param)) << length;
      ASSERT_EQ(bits(s.band_coef), bits(r.band_coef)) << length;
      ASSERT_EQ(bits(s.phase_factor), bits(r.phase_factor)) << phase;
    }
  }
}

// Same bits at every call, and the carried sums never had to be summed afresh: their error
// stayed below the tolerances, so no mend acted.
void expect_same_outputs(const std::vector<double> &xs, std::int32_t phase, std::int32_t length, const char *name) {
  vak_state s = vak_test::prepared(phase, length);
  vak_ref_state r;
  vak_ref_init(&r);
  vak_ref_prepare(&r, phase, length);
  for (std::size_t i = 0; i < xs.size(); ++i) {
    ASSERT_EQ(bits(vak_next(&s, xs[i])), bits(vak_ref_next(&r, xs[i])))
        << name << " phase " << phase << " length " << length << " call " << i + 1;
    ASSERT_EQ(s.short_settle, 0) << name << " phase " << phase << " length " << length << " call " << i + 1;
    ASSERT_EQ(s.window_settle, 0) << name << " phase " << phase << " length " << length << " call " << i + 1;
  }
}

// On every path a push can take to its positions: the searches alone and each vector count.
TEST(VakReference, BitIdenticalOnTheBundledSeries) {
  for (const vak_test::count_path &path : vak_test::count_paths()) {
    const vak_test::on_path on(path);
    for (const named_series &series : all_bundled_series()) {
      ASSERT_GT(series.values.size(), 1000u) << series.name;
      for (std::int32_t length : {2, 5, 14, 50, 88, 200}) {
        for (std::int32_t phase : {-100, 0, 100}) {
          expect_same_outputs(series.values, phase, length, (series.name + ", " + path.name).c_str());
        }
      }
    }
  }
}

TEST(VakReference, BitIdenticalOnSyntheticSeries) {
  for (const vak_test::count_path &path : vak_test::count_paths()) {
    const vak_test::on_path on(path);
    for (const vak_test::synthetic &series : vak_test::synthetic_series()) {
      if (!series.formulas_hold) continue;
      for (std::int32_t length : {1, 3, 14, 30, 88, 200, 1000}) {
        for (std::int32_t phase : {-100, 17, 100}) {
          expect_same_outputs(series.values, phase, length, (series.name + ", " + path.name).c_str());
        }
      }
    }
  }
}

// A geometric random walk of a million values, 1% log-normal steps from 5000 (splitmix64 and
// Box-Muller): it falls tens of thousands-fold, so the carried sums keep errors made while they
// were far larger, the drift that a port of the formulas shares on a long trending series.
std::vector<double> falling_walk() {
  std::uint64_t state = 16;
  const auto uniform = [&state] {  // in (0, 1]
    std::uint64_t z = state += 0x9e3779b97f4a7c15ULL;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    z = z ^ (z >> 31);
    return static_cast<double>((z >> 11) + 1) * 0x1p-53;
  };
  const double two_pi = 6.283185307179586;
  std::vector<double> xs;
  double price = 5000.0;
  while (xs.size() < 1000000) {
    const double radius = std::sqrt(-2.0 * std::log(uniform()));
    const double angle = two_pi * uniform();
    price = price * std::exp(0.01 * radius * std::cos(angle));
    xs.push_back(price);
    price = price * std::exp(0.01 * radius * std::sin(angle));
    xs.push_back(price);
  }
  return xs;
}

TEST(VakReference, BitIdenticalOnAMillionValueFallingWalk) {
  const std::vector<double> xs = falling_walk();
  double lowest = xs[0];
  double highest = xs[0];
  for (double x : xs) {
    lowest = std::min(lowest, x);
    highest = std::max(highest, x);
  }
  ASSERT_LT(lowest, 5000.0 / 20000.0);
  // Its volatility, and so every short average, stays far below the transcription's placeholders.
  ASSERT_LT(highest, 20000.0);
  for (std::int32_t length : {2, 14, 200}) {
    for (std::int32_t phase : {-100, 0, 100}) expect_same_outputs(xs, phase, length, "falling walk");
  }
}

// Whole-number inputs a few apart: many equal volatilities and short averages, so removals
// among ties, where an ascending list gives no position from the count; on every path.
TEST(VakReference, BitIdenticalWithTies) {
  vak_test::lcg rng{99};
  std::vector<double> xs;
  for (int i = 0; i < 3000; ++i) xs.push_back(100.0 * ((i / 500) % 4) + std::floor(rng.uniform() * 3.0));
  for (const vak_test::count_path &path : vak_test::count_paths()) {
    const vak_test::on_path on(path);
    for (std::int32_t length : {2, 14, 200}) expect_same_outputs(xs, 0, length, (std::string("ties, ") + path.name).c_str());
  }
}

}  // namespace
