// The volatility reference window: ten-value average, ring of 127 averages, sorted order and
// the mean of the middle 65.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/vak_test_support.h"
#include "reference/bundled_series.h"
#include "vak/vak_state.h"

namespace {

using vak_test::bits;
using vak_test::sum_of;

vak_state reset() {
  vak_state s;
  std::memset(&s, 0x5A, sizeof s);
  vak_init(&s);
  return s;
}

// Mean of the last min(n, 10) stored values, summed afresh.
double short_average(const std::vector<double> &vs) {
  const std::size_t n = std::min<std::size_t>(vs.size(), 10);
  double sum = 0.0;
  for (std::size_t i = vs.size() - n; i < vs.size(); ++i) sum += vs[i];
  return sum / static_cast<double>(n);
}

bool near_relative(double a, double b, double tolerance) {
  return std::fabs(a - b) <= tolerance * std::fabs(b);
}

TEST(VakWindow, FirstValueLandsInTheMiddle) {
  vak_state s = reset();
  const double v = 5.0 + 1e-10;
  EXPECT_EQ(bits(vak_push_volatility(&s, 5.0)), bits(v));
  EXPECT_EQ(s.fill_count, 1);
  EXPECT_EQ(bits(s.sorted_list[64]), bits(v));
  EXPECT_EQ(s.high_index, 64);
  EXPECT_EQ(s.low_index, 64);
  EXPECT_EQ(s.window_low, 64);
  EXPECT_EQ(s.window_high, 64);
  EXPECT_EQ(s.long_pos, 127);
  EXPECT_EQ(s.short_pos, 10);
  EXPECT_EQ(bits(s.long_ring[127]), bits(v));
  EXPECT_EQ(bits(s.short_ring[10]), bits(v));
}

TEST(VakWindow, ZeroVolatilityGivesTheFloor) {
  vak_state s = reset();
  for (int i = 1; i <= 400; ++i) {
    const double m = vak_push_volatility(&s, 0.0);
    ASSERT_TRUE(near_relative(m, 1e-10, 1e-14)) << i;
  }
  for (int k = 1; k <= 127; ++k) EXPECT_TRUE(near_relative(s.sorted_list[k], 1e-10, 1e-14)) << k;
}

// Streams of volatility that the window must keep in order: ties, a real series, magnitudes
// spread over decades, and a rising run that keeps setting new maxima.
struct stream {
  std::string name;
  std::vector<double> values;
};

std::vector<stream> streams() {
  std::vector<stream> all;
  vak_test::lcg rng{12345};
  std::vector<double> ties, spread, rising;
  for (int i = 0; i < 2000; ++i) {
    ties.push_back(std::floor(rng.uniform() * 4.0));
    spread.push_back(std::pow(10.0, -1.0 + 4.0 * rng.uniform()));
    rising.push_back(i % 300 < 150 ? i % 300 : 1.0);
  }
  all.push_back({"ties", ties});
  all.push_back({"spread", spread});
  all.push_back({"rising", rising});
  const std::vector<double> dax = bundled_series("eustockmarkets.csv", "DAX");
  std::vector<double> moves;
  for (std::size_t i = 1; i < dax.size(); ++i) moves.push_back(std::fabs(dax[i] - dax[i - 1]));
  all.push_back({"dax moves", moves});
  return all;
}

// During the fill phase the data fill [low_index, high_index] in order between the
// placeholders, and the result is the mean of the part of 32..96 they cover.
TEST(VakWindow, FillPhaseKeepsDataBetweenPlaceholders) {
  const double inf = std::numeric_limits<double>::infinity();
  for (const stream &st : streams()) {
    vak_state s = reset();
    std::vector<double> stored;
    for (int n = 1; n <= 127; ++n) {
      const double m = vak_push_volatility(&s, st.values[n - 1]);
      stored.push_back(s.long_ring[s.long_pos]);
      ASSERT_EQ(s.high_index - s.low_index + 1, n) << st.name << " " << n;
      std::vector<double> data(s.sorted_list + s.low_index, s.sorted_list + s.high_index + 1);
      std::vector<double> expected = stored;
      std::sort(expected.begin(), expected.end());
      ASSERT_EQ(std::memcmp(data.data(), expected.data(), n * sizeof(double)), 0) << st.name << " " << n;
      for (int k = 0; k < s.low_index; ++k) ASSERT_EQ(s.sorted_list[k], -inf) << st.name << " " << n;
      for (int k = s.high_index + 1; k <= 127; ++k) ASSERT_EQ(s.sorted_list[k], inf) << st.name << " " << n;
      ASSERT_EQ(s.window_low, std::max(s.low_index, 32));
      ASSERT_EQ(s.window_high, std::min(s.high_index, 96));
      ASSERT_EQ(s.window_high - s.window_low + 1, std::min(n, 65));
      const double mean = sum_of(s.sorted_list, s.window_low, s.window_high) / (s.window_high - s.window_low + 1);
      ASSERT_EQ(bits(m), bits(mean)) << st.name << " " << n;
    }
    // After 127 values the placeholders are gone but for position 0, which is never touched.
    EXPECT_EQ(s.low_index, 1);
    EXPECT_EQ(s.high_index, 127);
    EXPECT_EQ(s.sorted_list[0], -inf);
    EXPECT_EQ(s.window_low, 32);
    EXPECT_EQ(s.window_high, 96);
  }
}

// In the steady phase, at every step: the list is sorted, the ring holds the last 127 short
// averages in order, the list holds the same values, and the result is their middle mean.
TEST(VakWindow, SteadyPhaseInvariants) {
  for (const stream &st : streams()) {
    vak_state s = reset();
    std::vector<double> pushed, stored;
    for (std::size_t n = 1; n <= st.values.size(); ++n) {
      const double m = vak_push_volatility(&s, st.values[n - 1]);
      pushed.push_back(st.values[n - 1] + 1e-10);
      stored.push_back(s.long_ring[s.long_pos]);
      ASSERT_TRUE(near_relative(stored.back(), short_average(pushed), 1e-12)) << st.name << " " << n;
      if (n < 128) continue;
      ASSERT_EQ(s.fill_count, 128);
      ASSERT_EQ(s.window_low, 32);
      ASSERT_EQ(s.window_high, 96);
      ASSERT_TRUE(std::is_sorted(s.sorted_list + 1, s.sorted_list + 128)) << st.name << " " << n;
      for (int j = 0; j < 127; ++j) {
        const int pos = (s.long_pos - 1 + j) % 127 + 1;
        ASSERT_EQ(bits(s.long_ring[pos]), bits(stored[stored.size() - 1 - j])) << st.name << " " << n;
      }
      std::vector<double> ring(s.long_ring + 1, s.long_ring + 128);
      std::sort(ring.begin(), ring.end());
      ASSERT_EQ(std::memcmp(ring.data(), s.sorted_list + 1, 127 * sizeof(double)), 0) << st.name << " " << n;
      ASSERT_TRUE(near_relative(m, sum_of(s.sorted_list, 32, 96) / 65.0, 1e-12)) << st.name << " " << n;
    }
  }
}

// The same through the whole step, on the golden run's series and settings.
TEST(VakWindow, InvariantsHoldThroughTheStep) {
  const std::vector<double> dax = bundled_series("eustockmarkets.csv", "DAX");
  const std::int32_t settings[][2] = {{0, 14}, {-100, 14}, {100, 14}, {0, 5}, {-100, 100}, {100, 200}};
  for (const auto &setting : settings) {
    vak_state s = vak_test::prepared(setting[0], setting[1]);
    for (std::size_t i = 0; i < dax.size(); ++i) {
      vak_next(&s, dax[i]);
      if (s.fill_count < 128) continue;
      ASSERT_TRUE(std::is_sorted(s.sorted_list + 1, s.sorted_list + 128)) << i;
      std::vector<double> ring(s.long_ring + 1, s.long_ring + 128);
      std::sort(ring.begin(), ring.end());
      ASSERT_EQ(std::memcmp(ring.data(), s.sorted_list + 1, 127 * sizeof(double)), 0) << i;
      ASSERT_TRUE(near_relative(s.window_sum, sum_of(s.sorted_list, 32, 96), 1e-12)) << i;
      ASSERT_TRUE(near_relative(s.short_sum, sum_of(s.short_ring, 1, 10), 1e-12)) << i;
    }
  }
}

TEST(VakWindow, NewMaximumGoesToTheTop) {
  vak_state s = reset();
  for (int i = 0; i < 300; ++i) vak_push_volatility(&s, 1.0 + (i % 7));
  vak_push_volatility(&s, 1e5);
  const double newest = s.long_ring[s.long_pos];
  EXPECT_GT(newest, s.sorted_list[126]);
  EXPECT_EQ(bits(s.sorted_list[127]), bits(newest));
}

}  // namespace
