// Every path to the list positions leaves the very same record, byte for byte, at every call:
// also where mends act (sums summed afresh, averages past a million, junk records), which the
// literal transcription does not cover.
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/vak_test_support.h"
#include "reference/bundled_series.h"
#include "vak/vak_state.h"

namespace {

// Runs `step` on one record per path and compares each record with the first path's.
template <typename Start, typename Step>
void expect_same_records(const std::string &name, Start start, std::size_t calls, Step step) {
  const std::vector<vak_test::count_path> paths = vak_test::count_paths();
#if defined(VAK_HAS_X86_COUNTS)
  ASSERT_GE(paths.size(), 2u);
#endif
  std::vector<vak_state> records(paths.size());
  for (vak_state &r : records) start(&r);
  for (std::size_t call = 0; call < calls; ++call) {
    for (std::size_t p = 0; p < paths.size(); ++p) {
      const vak_test::on_path on(paths[p]);
      step(&records[p], call);
    }
    for (std::size_t p = 1; p < paths.size(); ++p) {
      ASSERT_EQ(std::memcmp(&records[p], &records[0], sizeof(vak_state)), 0)
          << name << ": " << paths[p].name << " against " << paths[0].name << ", call " << call + 1;
    }
  }
}

TEST(VakPaths, SameRecordsOverEverySeries) {
  std::vector<vak_test::synthetic> all = vak_test::synthetic_series();
  for (const named_series &series : all_bundled_series()) all.push_back({series.name, series.values, true});
  for (const vak_test::synthetic &series : all) {
    for (std::int32_t length : {2, 14, 200}) {
      for (std::int32_t phase : {-100, 0, 100}) {
        expect_same_records(
            series.name + " length " + std::to_string(length), [&](vak_state *r) { *r = vak_test::prepared(phase, length); },
            series.values.size(), [&](vak_state *r, std::size_t i) { vak_next(r, series.values[i]); });
      }
    }
  }
}

// The window fed directly: huge, infinite and equal volatility, and records of any bytes.
TEST(VakPaths, SameRecordsFromTheWindowAndFromJunk) {
  const double inf = std::numeric_limits<double>::infinity();
  vak_test::lcg rng{5};
  std::vector<double> stream;
  for (int i = 0; i < 3000; ++i) {
    const double pick = rng.uniform();
    stream.push_back(pick < 0.05 ? inf : (pick < 0.3 ? 7.0 : (pick < 0.5 ? 1e305 * rng.uniform() : rng.uniform())));
  }
  expect_same_records("window", [](vak_state *r) { vak_init(r); }, stream.size(),
                      [&](vak_state *r, std::size_t i) { vak_push_volatility(r, stream[i]); });
  for (std::uint64_t seed = 1; seed <= 50; ++seed) {
    const auto junk = [seed](vak_state *r) {
      vak_test::lcg bytes{seed};
      unsigned char *b = reinterpret_cast<unsigned char *>(r);
      for (std::size_t i = 0; i < sizeof *r; ++i) b[i] = static_cast<unsigned char>(bytes.next());
    };
    expect_same_records("junk " + std::to_string(seed), junk, 300,
                        [&](vak_state *r, std::size_t i) { vak_next(r, 1000.0 + stream[i % stream.size()]); });
  }
}

}  // namespace
