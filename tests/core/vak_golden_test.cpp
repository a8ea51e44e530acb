// The golden run: outputs over the DAX series, fixed once from the formulas as written.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/vak_test_support.h"
#include "reference/bundled_series.h"
#include "vak/vak_state.h"

namespace {

using vak_test::bits;

struct golden {
  std::vector<std::int32_t> phases, lengths;
  std::vector<double> inputs;
  std::vector<std::vector<double>> outputs;  // per config
};

golden read_golden() {
  golden g;
  std::ifstream in(std::string(ZIVADE_TEST_DATA_DIR) + "/vak_golden_dax.txt");
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    if (line.rfind("config", 0) == 0) {
      std::string word;
      std::int32_t phase, length;
      fields >> word >> phase >> length;
      g.phases.push_back(phase);
      g.lengths.push_back(length);
      g.outputs.emplace_back();
      continue;
    }
    std::string field;
    fields >> field;
    g.inputs.push_back(std::strtod(field.c_str(), nullptr));
    for (std::vector<double> &out : g.outputs) {
      fields >> field;
      out.push_back(std::strtod(field.c_str(), nullptr));
    }
  }
  return g;
}

TEST(VakGolden, ReproducedBitForBit) {
  const golden g = read_golden();
  const std::vector<double> dax = bundled_series("eustockmarkets.csv", "DAX");
  ASSERT_EQ(g.inputs.size(), 1860u);
  ASSERT_EQ(g.outputs.size(), 6u);
  ASSERT_EQ(g.inputs, dax);
  for (std::size_t c = 0; c < g.outputs.size(); ++c) {
    const std::vector<double> &expected = g.outputs[c];
    ASSERT_EQ(expected.size(), dax.size());
    // The stated figures the run was checked against: 30 zeros, then input 31 itself.
    for (int i = 0; i < 30; ++i) ASSERT_EQ(bits(expected[i]), bits(0.0));
    ASSERT_EQ(bits(expected[30]), bits(dax[30]));
    const std::vector<double> out = vak_test::run(dax, g.phases[c], g.lengths[c]);
    for (std::size_t i = 0; i < dax.size(); ++i) {
      ASSERT_EQ(bits(out[i]), bits(expected[i])) << "phase " << g.phases[c] << " length " << g.lengths[c] << " call " << i + 1;
    }
  }
}

}  // namespace
