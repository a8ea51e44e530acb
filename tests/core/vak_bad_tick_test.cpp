// Carried sums recover from bursts of huge values: once a burst has left the windows the sums
// are right again and the output is back on the clean run's.
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "core/vak_test_support.h"
#include "reference/bundled_series.h"
#include "vak/vak_state.h"

namespace {

using vak_test::bits;
using vak_test::sum_of;

// DAX, then DAX backwards, then DAX again: a long series without a jump, time enough for the
// slowest output to forget a tick at value 501.
std::vector<double> long_dax() {
  const std::vector<double> dax = bundled_series("eustockmarkets.csv", "DAX");
  std::vector<double> series = dax;
  series.insert(series.end(), dax.rbegin(), dax.rend());
  series.insert(series.end(), dax.begin(), dax.end());
  return series;
}

// A bad tick in a series near 5000, and in the same series near 100 (divided by 16), is gone
// from the output 4000 values later: each of the last thousand outputs is within 1e-9 of the
// clean run's.
TEST(VakBadTick, OutputsBackOnTheCleanRun) {
  const std::vector<double> dax = long_dax();
  std::vector<double> small;
  for (double x : dax) small.push_back(x / 16.0);
  for (const std::vector<double> *series : std::vector<const std::vector<double> *>{&dax, &small}) {
    for (std::int32_t length : {2, 14, 200}) {
      const std::vector<double> clean = vak_test::run(*series, 0, length);
      for (double tick : {1e12, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, -1e15, -1e18, -1e20}) {
        std::vector<double> xs = *series;
        xs[500] = tick;
        const std::vector<double> out = vak_test::run(xs, 0, length);
        for (std::size_t i = xs.size() - 1000; i < xs.size(); ++i) {
          ASSERT_LE(std::fabs(out[i] - clean[i]), 1e-9 * std::fabs(clean[i]))
              << "near " << (*series)[0] << ", tick " << tick << ", length " << length << ", value " << i + 1;
        }
      }
    }
  }
}

struct burst {
  const char *name;
  std::size_t at;
  std::vector<double> values;
  double window_bound;  // of window_sum's error relative to it, once the burst has left
};

// Once a burst has gone (every stored volatility and average back near the series' moves, so
// its echo in the bands has faded too) both sums agree with the sums of the stored values: to
// rounding where the burst cost them half their bits and they were summed afresh. A tick of
// 1e12 costs the window sum at length 14 fewer than that: 8e-10 of it is left, and stays.
TEST(VakBadTick, SumsRightOnceABurstHasLeft) {
  // DAX, then DAX backwards: a long series without a jump, time enough for slow bands.
  std::vector<double> series = bundled_series("eustockmarkets.csv", "DAX");
  series.insert(series.end(), series.rbegin(), series.rend());
  const burst bursts[] = {
      {"tick 1e12", 500, {1e12}, 0x1p-26},
      {"tick 1e20", 500, {1e20}, 1e-12},
      {"tick -1e20", 700, {-1e20}, 1e-12},
      {"alternating", 400, {1e20, -1e20, 1e20, -1e20, 1e20}, 1e-12},
      {"rising", 600, {1e5, 1e8, 1e11, 1e14, 1e17, 1e20, 1e17, 1e14}, 1e-12},
      {"during the fill phase", 60, {1e18, 1e16}, 1e-12},
  };
  const auto all_below = [](const double *values, int lo, int hi, double limit) {
    for (int k = lo; k <= hi; ++k) {
      if (!(values[k] < limit)) return false;
    }
    return true;
  };
  for (const burst &b : bursts) {
    for (std::int32_t length : {2, 14, 200}) {
      std::vector<double> xs = series;
      for (std::size_t i = 0; i < b.values.size(); ++i) xs[b.at + i] = b.values[i];
      vak_state s = vak_test::prepared(0, length);
      std::size_t checked = 0;
      bool left = false;
      for (std::size_t i = 0; i < xs.size(); ++i) {
        vak_next(&s, xs[i]);
        // DAX moves stay below 1000.
        left = left || (i >= b.at + b.values.size() && all_below(s.short_ring, 1, 10, 1e4) &&
                        all_below(s.long_ring, 1, 127, 1e4));
        if (!left) continue;
        ++checked;
        const double short_sum = sum_of(s.short_ring, 1, 10);
        const double window_sum = sum_of(s.sorted_list, 32, 96);
        ASSERT_LE(std::fabs(s.short_sum - short_sum), 1e-12 * short_sum) << b.name << " " << length << " " << i;
        ASSERT_LE(std::fabs(s.window_sum - window_sum), b.window_bound * window_sum) << b.name << " " << length << " " << i;
      }
      EXPECT_GT(checked, 500u) << b.name << " " << length;
    }
  }
}

// A sum or error that is NaN or infinite is never trusted: the next push sums afresh.
TEST(VakBadTick, NonFiniteSumsAreSummedAfresh) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  vak_state steady;
  vak_init(&steady);
  for (int i = 0; i < 300; ++i) vak_push_volatility(&steady, 20.0 + (i * 7) % 13);
  vak_state clean = steady;
  const double expected = vak_push_volatility(&clean, 17.0);

  struct poison {
    const char *name;
    double *(*field)(vak_state *);
    double value;
  };
  const poison poisons[] = {
      {"short_sum NaN", [](vak_state *r) { return &r->short_sum; }, nan},
      {"short_sum inf", [](vak_state *r) { return &r->short_sum; }, inf},
      {"short_sum_error NaN", [](vak_state *r) { return &r->short_sum_error; }, nan},
      {"short_sum_error -inf", [](vak_state *r) { return &r->short_sum_error; }, -inf},
      {"window_sum NaN", [](vak_state *r) { return &r->window_sum; }, nan},
      {"window_sum -inf", [](vak_state *r) { return &r->window_sum; }, -inf},
      {"window_sum_error NaN", [](vak_state *r) { return &r->window_sum_error; }, nan},
      {"window_sum_error inf", [](vak_state *r) { return &r->window_sum_error; }, inf},
  };
  for (const poison &p : poisons) {
    vak_state s = steady;
    *p.field(&s) = p.value;
    const double m = vak_push_volatility(&s, 17.0);
    EXPECT_LE(std::fabs(m - expected), 1e-13 * expected) << p.name;
    EXPECT_LE(std::fabs(s.short_sum - sum_of(s.short_ring, 1, 10)), 1e-13 * s.short_sum) << p.name;
    EXPECT_LE(std::fabs(s.window_sum - sum_of(s.sorted_list, 32, 96)), 1e-13 * s.window_sum) << p.name;
  }
}

}  // namespace
