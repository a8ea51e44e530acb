// The golden dumps in tests/data/dumps_v1.txt: today's code dumps the same bytes after the same
// feed, and every golden dump loads and continues bit for bit as an uninterrupted run.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "reference/bundled_series.h"
#include "reference/dump_golden.h"

namespace {

const std::string golden_path = std::string(ZIVADE_TEST_DATA_DIR) + "/dumps_v1.txt";

std::vector<double> dax() { return bundled_series("eustockmarkets.csv", "DAX"); }

std::string name(const dump_golden_case &c) {
  return c.kind + (c.prepared ? " " + std::to_string(c.phase) + "," + std::to_string(c.length) : " unprepared") +
         " after " + std::to_string(c.fed);
}

// Writes the file; run once, on purpose only (a release keeps the file as it is).
TEST(DumpGolden, DISABLED_Write) {
  const std::vector<double> series = dax();
  ASSERT_EQ(series.size(), 1860u);
  ASSERT_TRUE(write_dump_golden(golden_path, dump_golden_cases(series)));
}

// "Vak" and "Tov" in the names: the robustness checks rerun the numeric tests by those names
// with the C library's other pow and log path.
TEST(DumpGolden, VakAndTovDumpTheGoldenBytes) {
  const std::vector<double> series = dax();
  ASSERT_EQ(series.size(), 1860u);
  const std::vector<dump_golden_case> golden = read_dump_golden(golden_path);
  const std::vector<dump_golden_case> today = dump_golden_cases(series);
  ASSERT_EQ(golden.size(), today.size());
  for (std::size_t k = 0; k < golden.size(); ++k) {
    EXPECT_EQ(name(golden[k]), name(today[k]));
    EXPECT_EQ(golden[k].dump, today[k].dump) << name(today[k]);
  }
}

TEST(DumpGolden, VakAndTovContinueFromTheGoldenBytes) {
  const std::vector<double> series = dax();
  const std::vector<dump_golden_case> golden = read_dump_golden(golden_path);
  ASSERT_FALSE(golden.empty());
  for (const dump_golden_case &c : golden) EXPECT_EQ(dump_golden_continues(c, series), "") << name(c);
}

}  // namespace
