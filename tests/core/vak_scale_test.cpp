// The reference window works at every scale: the output for k * series is k times the output
// for the series, and small series keep the bits of the formulas as written.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "core/vak_test_support.h"
#include "reference/bundled_series.h"
#include "vak/vak_state.h"

namespace {

using vak_test::bits;

std::vector<double> scaled(const std::vector<double> &xs, double k) {
  std::vector<double> out;
  for (double x : xs) out.push_back(k * x);
  return out;
}

TEST(VakScale, OutputScalesWithTheSeries) {
  const std::vector<double> dax = bundled_series("eustockmarkets.csv", "DAX");
  for (std::int32_t length : {2, 14, 200}) {
    const std::vector<double> base = vak_test::run(dax, 0, length);
    for (double k : {3.7, 1e5, 1e10, 1e15}) {
      const std::vector<double> out = vak_test::run(scaled(dax, k), 0, length);
      for (std::size_t i = 30; i < dax.size(); ++i) {
        ASSERT_LE(std::fabs(out[i] / k - base[i]), 1e-11 * std::fabs(base[i])) << "k " << k << " call " << i + 1;
      }
    }
  }
}

// Once the fill phase is over the list holds exactly the 127 stored averages, with no
// placeholder left among them, whatever the scale.
TEST(VakScale, ListHoldsTheAveragesAtEveryScale) {
  const std::vector<double> dax = bundled_series("eustockmarkets.csv", "DAX");
  for (double k : {1.0, 1e5, 1e15}) {
    vak_state s = vak_test::prepared(0, 14);
    for (double x : scaled(dax, k)) {
      vak_next(&s, x);
      if (s.fill_count < 128) continue;
      std::vector<double> ring(s.long_ring + 1, s.long_ring + 128);
      std::sort(ring.begin(), ring.end());
      ASSERT_EQ(std::memcmp(ring.data(), s.sorted_list + 1, sizeof(double) * 127), 0) << "k " << k;
    }
  }
}

// Short averages up to just under a million sort exactly as against the old placeholders:
// DAX * 10000 reaches 843000 in the fill phase.
TEST(VakScale, AveragesBelowAMillionKeepTheFormulasBits) {
  const std::vector<double> dax = bundled_series("eustockmarkets.csv", "DAX");
  for (double k : {10.0, 10000.0}) {
    const std::vector<double> xs = scaled(dax, k);
    vak_state s = vak_test::prepared(0, 14);
    double largest = 0.0;
    for (std::size_t i = 0; i < 200; ++i) {
      vak_next(&s, xs[i]);
      if (s.fill_count >= 1 && s.fill_count <= 127) largest = std::max(largest, s.long_ring[s.long_pos]);
    }
    ASSERT_LT(largest, 1000000.0) << k;
    ASSERT_GT(largest, k * 80.0) << k;
    const std::vector<double> out = vak_test::run(xs, 0, 14);
    const std::vector<double> ref = vak_test::run_reference(xs, 0, 14);
    for (std::size_t i = 0; i < xs.size(); ++i) ASSERT_EQ(bits(out[i]), bits(ref[i])) << "k " << k << " call " << i + 1;
  }
}

}  // namespace
