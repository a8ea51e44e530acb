// When a carried sum is summed afresh: once half its bits are lost, and while it settles.
#include <cmath>
#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

#include "vak/vak_sums.h"

namespace {

TEST(VakSums, SummedAfreshOnceHalfTheBitsAreLost) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const double over = std::nextafter(0x1p-26, 1.0);  // just above 2^-26
  struct step {
    const char *name;
    double sum, error;
    std::int32_t settle;
    double settle_size;
    bool resum;
    std::int32_t settle_after;
    double settle_size_after;
  };
  const step steps[] = {
      {"error 2^-26 of the sum", 1.0, 0x1p-26, 0, 7.0, false, 0, 7.0},
      {"error just above it", 1.0, over, 0, 7.0, true, 127, 1.0},
      {"negative, at 2^-26", -1000.0, 1000.0 * 0x1p-26, 0, 0.0, false, 0, 0.0},
      {"negative, above it", -1000.0, -1000.0 * over, 0, 0.0, true, 127, 1000.0},
      {"a drift of 1e-11", 5000.0, 5e-8, 0, 0.0, false, 0, 0.0},
      {"infinite sum", inf, 0.0, 0, 0.0, true, 127, inf},
      {"NaN sum", nan, 0.0, 0, 0.0, true, 127, nan},
      {"NaN error", 2.0, nan, 0, 0.0, true, 127, 2.0},
      // While settling: one update's error past 2^-40 of the sum, or the sum below half the
      // size it had when settling began, starts the count over; else it counts down, summing
      // afresh on each push including the last.
      {"settling, error 2^-40", 64.0, 64.0 * 0x1p-40, 9, 100.0, true, 8, 100.0},
      {"settling, error above 2^-40", 64.0, 0x1p-33, 9, 100.0, true, 127, 64.0},
      {"settling, fell to half", 50.0, 0.0, 9, 100.0, true, 8, 100.0},
      {"settling, fell below half", 49.0, 0.0, 9, 100.0, true, 127, 49.0},
      {"settling, last push", 64.0, 0.0, 1, 100.0, true, 0, 100.0},
  };
  for (const step &c : steps) {
    double settle_size = c.settle_size;
    std::int32_t settle = c.settle;
    EXPECT_EQ(vak_needs_resum(c.sum, c.error, &settle_size, &settle), c.resum) << c.name;
    EXPECT_EQ(settle, c.settle_after) << c.name;
    if (c.settle_size_after == c.settle_size_after) {
      EXPECT_EQ(settle_size, c.settle_size_after) << c.name;
    } else {
      EXPECT_TRUE(std::isnan(settle_size)) << c.name;
    }
  }
}

}  // namespace
