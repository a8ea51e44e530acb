// The golden run: outputs over the DAX series, fixed once from the formulas as written. Here the
// module must give the reference transcription's bits, and both stay within the golden bound.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/vak_test_support.h"
#include "reference/bundled_series.h"
#include "reference/golden_run.h"

namespace {

using vak_test::bits;

TEST(VakGolden, ModuleGivesTheReferenceBitsAndStaysNearTheGoldenRun) {
  const golden_run g = read_golden_run(std::string(ZIVADE_TEST_DATA_DIR) + "/vak_golden_dax.txt");
  const std::vector<double> dax = bundled_series("eustockmarkets.csv", "DAX");
  ASSERT_EQ(g.inputs.size(), 1860u);
  ASSERT_EQ(g.outputs.size(), 6u);
  ASSERT_EQ(g.inputs, dax);
  std::size_t differing = 0;
  std::uint64_t farthest = 0;
  for (std::size_t c = 0; c < g.outputs.size(); ++c) {
    const std::vector<double> &golden = g.outputs[c];
    ASSERT_EQ(golden.size(), dax.size());
    // The stated figures the run was checked against: 30 zeros, then input 31 itself.
    for (int i = 0; i < 30; ++i) ASSERT_EQ(bits(golden[i]), bits(0.0));
    ASSERT_EQ(bits(golden[30]), bits(dax[30]));
    const std::vector<double> out = vak_test::run(dax, g.phases[c], g.lengths[c]);
    const std::vector<double> reference = reference_outputs(dax, g.phases[c], g.lengths[c]);
    for (std::size_t i = 0; i < dax.size(); ++i) {
      ASSERT_EQ(bits(out[i]), bits(reference[i])) << "phase " << g.phases[c] << " length " << g.lengths[c] << " call " << i + 1;
      const std::uint64_t d = ulp_distance(out[i], golden[i]);
      ASSERT_LE(d, golden_ulp_bound) << "phase " << g.phases[c] << " length " << g.lengths[c] << " call " << i + 1;
      if (d != 0) ++differing;
      if (d > farthest) farthest = d;
    }
  }
  std::printf("golden run: %zu of %zu outputs differ here, by at most %llu ulp\n", differing,
              g.outputs.size() * dax.size(), static_cast<unsigned long long>(farthest));
}

TEST(VakGolden, UlpDistanceCountsRepresentableSteps) {
  EXPECT_EQ(ulp_distance(1.0, 1.0), 0u);
  EXPECT_EQ(ulp_distance(1.0, 1.0 + 0x1p-52), 1u);
  EXPECT_EQ(ulp_distance(1.0, 1.0 - 0x1p-53), 1u);
  EXPECT_EQ(ulp_distance(-2.0, -2.0 - 0x1p-51 * 3), 3u);
  EXPECT_EQ(ulp_distance(0.0, -0.0), 0u);
  EXPECT_EQ(ulp_distance(0x1p-1074, -0x1p-1074), 2u);
}

}  // namespace
