// Dump, load, continue: bit for bit at every phase of a record's life, for both kinds.
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/dump_test_support.h"
#include "format/dump.h"
#include "tov/tov_state.h"
#include "vak/vak_state.h"

namespace {

using dump_test::bytes;

// Builds records in many states, dumps and loads each one, and steps the original and the loaded
// copy side by side. The phase tables supply the states: each make function gets a freshly reset
// record, and check_round_trip does the comparing. Both copies are fed the list from continuation,
// so they can differ only through something the dump lost or the load changed.
const double inf = std::numeric_limits<double>::infinity();
const double nan = std::numeric_limits<double>::quiet_NaN();

// Stays within 1961 to 2039 and depends on the index alone, so an offset picks another stretch of
// the same series.
double calm(int i) { return 2000.0 + 35.0 * std::sin(i * 0.21) + 4.0 * std::cos(i * 1.7); }

// The values fed after each load: calm, then huge and non-finite ones, then calm again.
std::vector<double> continuation() {
  std::vector<double> xs;
  // 160 values take even an empty record past the 157 at which the phase table puts the last fill
  // push, so warm-up and filling are both crossed after the load.
  for (int i = 0; i < 160; ++i) xs.push_back(calm(i + 500));
  for (double x : {1e300, nan, -1e308, inf, 2100.0, -inf, 1e300, 1e300, 1900.0}) xs.push_back(x);
  // Long enough to push the huge values out of the 128-slot window again, so the recovery is
  // compared too.
  for (int i = 0; i < 300; ++i) xs.push_back(calm(i + 700));
  return xs;
}

// Loads the record's dump into junk, checks that it is the very record and dumps alike, then
// steps both with the same values and checks the outputs and records bit for bit.
template <class State, class Step>
void check_round_trip(const State &s, Step step, const std::string &phase) {
  const bytes d = dump_test::dump(s);
  // Junk beforehand makes a field that the load forgets to set differ from the original.
  State loaded = dump_test::junk<State>();
  const char *e = dump_test::load(d, &loaded);
  ASSERT_EQ(e, nullptr) << phase << ": " << e;
  ASSERT_TRUE(dump_test::same_record(loaded, s)) << phase;
  ASSERT_EQ(dump_test::dump(loaded), d) << phase;
  // The record passed in is const, so a copy is stepped.
  State original = s;
  const std::vector<double> xs = continuation();
  for (std::size_t i = 0; i < xs.size(); ++i) {
    const double a = step(&original, xs[i]);
    const double b = step(&loaded, xs[i]);
    // Compares bits because == would fail for two equal NaNs and would take -0.0 for 0.0.
    ASSERT_TRUE(dump_test::same_bits(a, b)) << phase << " value " << i;
  }
  // Catches a difference in the state that has not reached an output yet.
  EXPECT_TRUE(dump_test::same_record(loaded, original)) << phase;
}

struct vak_phase {
  const char *name;
  std::function<void(vak_state *)> make;
};

// Without from, a second call would feed the series from its start again.
void feed(vak_state *s, int count, int from = 0) {
  for (int i = 0; i < count; ++i) vak_next(s, calm(from + i));
}

TEST(DumpRoundTrip, VakAtEveryPhase) {
  const vak_phase phases[] = {
      {"init only", [](vak_state *) {}},
      {"init, values, no prepare", [](vak_state *s) { feed(s, 90); }},
      {"prepared", [](vak_state *s) { vak_prepare(s, 0, 14); }},
      {"29 values", [](vak_state *s) { vak_prepare(s, 0, 14), feed(s, 29); }},
      {"30 values", [](vak_state *s) { vak_prepare(s, 0, 14), feed(s, 30); }},
      {"31 values: the warm-up", [](vak_state *s) { vak_prepare(s, 0, 14), feed(s, 31); }},
      {"32 values", [](vak_state *s) { vak_prepare(s, 0, 14), feed(s, 32); }},
      {"61 and 62 values", [](vak_state *s) { vak_prepare(s, -100, 5), feed(s, 62); }},
      {"last fill push", [](vak_state *s) { vak_prepare(s, 0, 14), feed(s, 157); }},
      {"steady window", [](vak_state *s) { vak_prepare(s, 100, 200), feed(s, 700); }},
      {"prepared again mid-run", [](vak_state *s) { vak_prepare(s, 0, 14), feed(s, 80), vak_prepare(s, INT32_MIN, INT32_MAX); }},
      {"non-finite values skipped", [](vak_state *s) {
         vak_prepare(s, 0, 14);
         feed(s, 40);
         for (double x : {nan, inf, -inf}) vak_next(s, x);
       }},
      {"after 1e300 and -1e308", [](vak_state *s) {
         vak_prepare(s, 30, 20);
         feed(s, 200);
         for (double x : {1e300, -1e308, 1e300, -1e308}) vak_next(s, x);
         feed(s, 20, 300);
       }},
      {"NaN in the list (length 1)", [](vak_state *s) {
         vak_prepare(s, 0, 1);
         // Gets the record past its warm-up before the huge values arrive.
         feed(s, 40);
         // Neighbours here lie 2e308 apart, beyond the largest double of about 1.8e308, so a
         // difference between them overflows to infinity.
         for (double x : {1e308, -1e308, 1e308}) vak_next(s, x);
         feed(s, 150, 100);
       }},
      {"reset after a run", [](vak_state *s) { vak_prepare(s, 0, 14), feed(s, 300), vak_init(s), feed(s, 10); }},
  };
  for (const vak_phase &p : phases) {
    // Junk before vak_init, so that a field the reset leaves alone would carry junk into the
    // phase.
    vak_state s = dump_test::junk<vak_state>();
    vak_init(&s);
    p.make(&s);
    check_round_trip(s, vak_next, p.name);
  }
}

// Every record that init, prepare and next reach loads back as the very record, and dumps alike,
// after every call from reset to well into the steady window: whatever the history, its counters
// and positions are ones the loader takes. Non-finite inputs are held (the record unchanged).
TEST(DumpRoundTrip, VakAfterEveryCall) {
  const struct {
    const char *name;
    int calls;
    void (*call)(vak_state *, int);
    bool disorders;  // the history puts a NaN into the list, which the last record still shows
  } histories[] = {
      {"prepared, calm values", 230, [](vak_state *s, int i) { i == 0 ? vak_prepare(s, 0, 14) : (void)vak_next(s, calm(i)); }, false},
      {"never prepared", 230, [](vak_state *s, int i) { vak_next(s, calm(i)); }, false},
      {"non-finite values held", 300,
       [](vak_state *s, int i) {
         const double held[] = {nan, inf, -inf};
         if (i == 0) vak_prepare(s, 20, 30);
         vak_next(s, i % 4 == 3 ? held[i % 3] : calm(i));
       },
       false},
      {"reset in the warm-up, at the 31st input, in the fill phase and steady", 460,
       [](vak_state *s, int i) {
         if (i == 17 || i == 49 || i == 130 || i == 300) vak_init(s);
         if (i % 60 == 0) vak_prepare(s, -30, 9);
         vak_next(s, calm(i));
       },
       false},
      {"prepared again between values", 230,
       [](vak_state *s, int i) {
         const std::int32_t lengths[] = {14, 1, INT32_MAX, 200, INT32_MIN, 3};
         if (i % 29 == 0) vak_prepare(s, i - 100, lengths[(i / 29) % 6]);
         vak_next(s, calm(i));
       },
       false},
      {"distances that overflow, length 1", 230,
       [](vak_state *s, int i) {
         if (i == 0) vak_prepare(s, 0, 1);
         vak_next(s, i == 40 || i == 42 ? 1e308 : i == 41 ? -1e308 : calm(i));
       },
       true},
  };
  for (const auto &h : histories) {
    vak_state s = dump_test::junk<vak_state>();
    vak_init(&s);
    for (int i = 0; i <= h.calls; ++i) {
      if (i > 0) h.call(&s, i - 1);
      const bytes d = dump_test::dump(s);
      vak_state loaded = dump_test::junk<vak_state>();
      const char *e = dump_test::load(d, &loaded);
      ASSERT_EQ(e, nullptr) << h.name << ", after call " << i << ": " << e;
      ASSERT_TRUE(dump_test::same_record(loaded, s)) << h.name << ", after call " << i;
      ASSERT_EQ(dump_test::dump(loaded), d) << h.name << ", after call " << i;
    }
    // The histories reach what their names say: the steady window, and a NaN in the list.
    EXPECT_EQ(s.fill_count, 128) << h.name;
    EXPECT_EQ(s.list_disordered, h.disorders ? 1 : 0) << h.name;
  }
}

TEST(DumpRoundTrip, VakListOutOfOrderAfterNaN) {
  // A NaN short average, pushed as the step could after a NaN band, leaves the list unordered;
  // such a record still loads and continues alike.
  vak_state s;
  vak_init(&s);
  vak_prepare(&s, 0, 14);
  feed(&s, 150);
  vak_push_volatility(&s, nan);
  // The window is longer than these 20 pushes, so the NaN is still in it when the record is
  // dumped.
  for (int i = 0; i < 20; ++i) vak_push_volatility(&s, 5.0 + i);
  // Makes sure that the state this test is about was reached; with an ordered list the round trip
  // would prove nothing new.
  EXPECT_EQ(s.list_disordered, 1);
  check_round_trip(s, vak_next, "NaN pushed");
}

// The lengths give different rates by 3 / (length + 2): 0.25 for 10, 0.6 for 3, and exactly 1 for
// INT32_MIN, which counts as 1.
TEST(DumpRoundTrip, TovAtEveryPhase) {
  const struct {
    const char *name;
    std::function<void(tov_state *)> make;
  } phases[] = {
      {"init only", [](tov_state *) {}},
      {"values without prepare", [](tov_state *s) { for (int i = 0; i < 9; ++i) tov_next(s, calm(i)); }},
      {"prepared", [](tov_state *s) { tov_prepare(s, 10); }},
      {"one value", [](tov_state *s) { tov_prepare(s, 10), tov_next(s, 2000.0); }},
      {"a run", [](tov_state *s) { tov_prepare(s, 40); for (int i = 0; i < 500; ++i) tov_next(s, calm(i)); }},
      {"length below 1", [](tov_state *s) { tov_prepare(s, INT32_MIN); for (int i = 0; i < 5; ++i) tov_next(s, calm(i)); }},
      {"after 1e300 and -1e308", [](tov_state *s) {
         tov_prepare(s, 3);
         for (double x : {1e300, -1e308, 1e308, -1e308, 5.0}) tov_next(s, x);
       }},
  };
  for (const auto &p : phases) {
    tov_state s = dump_test::junk<tov_state>();
    tov_init(&s);
    p.make(&s);
    check_round_trip(s, tov_next, p.name);
  }
}

}  // namespace
