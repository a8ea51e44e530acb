// NaN and infinite inputs are not taken in: the record stays as it was.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "core/vak_test_support.h"
#include "reference/bundled_series.h"
#include "vak/vak_state.h"

namespace {

using vak_test::bits;

// The negated NaN differs from the first only in its sign bit.
const double bad_values[] = {std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::quiet_NaN(),
                             std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};

TEST(VakNonFinite, LeavesTheRecordUntouchedAndReturnsTheOutput) {
  const std::vector<double> dax = bundled_series("eustockmarkets.csv", "DAX");
  for (double bad : bad_values) {
    // The counts sit on both sides of the points where behaviour changes: outputs are 0 for the
    // first 30 calls, and fill_count stops at 128. Comparing the whole record also shows that no
    // counter moved.
    for (int before : {0, 10, 29, 30, 31, 127, 128, 200}) {
      vak_state s = vak_test::prepared(0, 14);
      for (int i = 0; i < before; ++i) vak_next(&s, dax[i]);
      const vak_state kept = s;
      const double out = vak_next(&s, bad);
      EXPECT_EQ(std::memcmp(&s, &kept, sizeof s), 0) << bad << " after " << before;
      EXPECT_EQ(bits(out), bits(kept.output)) << bad << " after " << before;
    }
  }
}

// Bad values are slipped in between the DAX values, and next_clean moves on only for real inputs.
// A bad value that was counted as an input would shift the later outputs away from the clean run.
TEST(VakNonFinite, RunGoesOnAsIfTheValueNeverCame) {
  const std::vector<double> dax = bundled_series("eustockmarkets.csv", "DAX");
  const std::vector<double> clean = vak_test::run(dax, 100, 14);
  for (double bad : bad_values) {
    vak_state s = vak_test::prepared(100, 14);
    double last = 0.0;
    std::size_t next_clean = 0;
    for (std::size_t i = 0; i < dax.size(); ++i) {
      // At 30 the last output is still 0; at 31 it is the first one taken from an input.
      if (i == 5 || i == 30 || i == 31 || i == 300 || i == 1000) {
        ASSERT_EQ(bits(vak_next(&s, bad)), bits(last)) << i;
      }
      last = vak_next(&s, dax[i]);
      ASSERT_EQ(bits(last), bits(clean[next_clean++])) << bad << " call " << i + 1;
    }
  }
}

}  // namespace
