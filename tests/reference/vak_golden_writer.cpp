// Writes the golden run tests/data/vak_golden_dax.txt from the formulas as written. Run once,
// on purpose only:
//   core_tests --gtest_also_run_disabled_tests --gtest_filter=VakGolden.DISABLED_Write
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "reference/bundled_series.h"
#include "reference/vak_reference.h"

namespace {

// The phase limits, the usual length, the last length with power_exponent 0.5, and two
// lengths past the look-back limit of 29.
struct vak_golden_config {
  std::int32_t phase, length;
};
constexpr vak_golden_config vak_golden_configs[] = {{0, 14}, {-100, 14}, {100, 14}, {0, 5}, {-100, 100}, {100, 200}};

}  // namespace

TEST(VakGolden, DISABLED_Write) {
  const std::vector<double> dax = bundled_series("eustockmarkets.csv", "DAX");
  ASSERT_EQ(dax.size(), 1860u);
  std::vector<std::vector<double>> outputs;
  for (const vak_golden_config &c : vak_golden_configs) {
    vak_ref_state s;
    vak_ref_init(&s);
    vak_ref_prepare(&s, c.phase, c.length);
    std::vector<double> out;
    for (double x : dax) out.push_back(vak_ref_next(&s, x));
    outputs.push_back(out);
  }
  const std::string path = std::string(ZIVADE_TEST_DATA_DIR) + "/vak_golden_dax.txt";
  std::FILE *f = std::fopen(path.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fprintf(f, "# vak outputs over the DAX column of data/eustockmarkets.csv, printed with %%.17g.\n");
  std::fprintf(f, "# One row per input: the input, then one output per config line, in their order.\n");
  for (const vak_golden_config &c : vak_golden_configs) std::fprintf(f, "config %d %d\n", c.phase, c.length);
  for (std::size_t i = 0; i < dax.size(); ++i) {
    std::fprintf(f, "%.17g", dax[i]);
    for (const std::vector<double> &out : outputs) std::fprintf(f, " %.17g", out[i]);
    std::fprintf(f, "\n");
  }
  ASSERT_EQ(std::fclose(f), 0);
}
