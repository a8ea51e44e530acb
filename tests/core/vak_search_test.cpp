// The branchless searches give the positions of the searches as the formulas write them, and
// a guessed position is confirmed exactly when it is that position, on any list: sorted or
// not, with ties, placeholders or NaN.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/vak_test_support.h"
#include "vak/vak_search.h"

namespace {

// The searches as tests/reference/vak_reference.cpp transcribes them.
std::int32_t literal_removal_search(const double *list, double b) {
  std::int32_t pos = 64;
  std::int32_t step = 64;
  do {
    if (b > list[pos]) {
      step = step / 2;
      pos = pos + step;
    } else if (b < list[pos]) {
      step = step / 2;
      pos = pos - step;
    } else {
      step = 1;
    }
  } while (step > 1);
  return pos;
}

std::int32_t literal_insertion_search(const double *list, double a) {
  std::int32_t pos = 64;
  std::int32_t step = 64;
  do {
    if (a > list[pos]) {
      step = step / 2;
      pos = pos + step;
    } else if (a < list[pos - 1]) {
      step = step / 2;
      pos = pos - step;
    } else {
      step = 1;
    }
    if (pos == 127 && list[127] < a) pos = 128;
  } while (step > 1);
  return pos;
}

struct list_case {
  std::string name;
  std::vector<double> list;  // positions 0..127
  bool sorted;               // positions 1..127 ascending
};

std::vector<list_case> lists() {
  const double inf = std::numeric_limits<double>::infinity();
  vak_test::lcg rng{77};
  std::vector<list_case> all;
  const auto add = [&](const std::string &name, bool sorted, auto entry) {
    std::vector<double> list(128);
    for (int k = 0; k < 128; ++k) list[k] = entry(k);
    if (sorted) std::sort(list.begin() + 1, list.end());
    all.push_back({name, list, sorted});
  };
  for (int i = 0; i < 20; ++i) {
    add("sorted " + std::to_string(i), true, [&](int k) { return k == 0 ? -inf : 1000.0 * rng.uniform(); });
    add("ties " + std::to_string(i), true, [&](int k) { return k == 0 ? -inf : std::floor(rng.uniform() * 6.0); });
    add("unsorted " + std::to_string(i), false, [&](int) { return std::floor(rng.uniform() * 20.0); });
  }
  add("equal", true, [&](int k) { return k == 0 ? -inf : 1e-10; });
  // The fill phase: data between infinite placeholders.
  add("placeholders", true, [&](int k) { return k < 40 ? -inf : (k > 90 ? inf : 50.0 * rng.uniform()); });
  add("NaN entries", false, [&](int k) { return k % 9 == 4 ? std::numeric_limits<double>::quiet_NaN() : 1.0 * k; });
  // Out of order only at one end of the list, or before it at position 0, which is no entry.
  add("first pair swapped", false, [&](int k) { return k == 1 ? 3.5 : 1.0 * k; });
  add("last pair swapped", false, [&](int k) { return k == 127 ? 125.5 : 1.0 * k; });
  add("NaN last", false, [&](int k) { return k == 127 ? std::numeric_limits<double>::quiet_NaN() : 1.0 * k; });
  add("position 0 above", true, [&](int k) { return k == 0 ? inf : 2.0 * k; });
  add("signed zeros", true, [&](int k) { return k < 60 ? -0.0 : (k < 70 ? 0.0 : 1.0 * k); });
  return all;
}

// Every entry, the points between and beyond them, and the values no list holds.
std::vector<double> queries(const std::vector<double> &list) {
  std::vector<double> qs(list.begin(), list.end());
  for (int k = 1; k < 128; ++k) qs.push_back(0.5 * (list[k - 1] + list[k]));
  for (double q : {-1e300, 1e300, 0.0, -0.0, std::numeric_limits<double>::infinity(),
                   -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()}) {
    qs.push_back(q);
  }
  return qs;
}

TEST(VakSearch, BranchlessSearchesGiveTheLiteralPositions) {
  for (const list_case &c : lists()) {
    for (double q : queries(c.list)) {
      ASSERT_EQ(vak_removal_search(c.list.data(), q), literal_removal_search(c.list.data(), q)) << c.name << " " << q;
      ASSERT_EQ(vak_insertion_search(c.list.data(), q), literal_insertion_search(c.list.data(), q)) << c.name << " " << q;
    }
  }
}

// Only the search's own position is ever confirmed; on a sorted list it is confirmed from
// every count whenever the value ties no entry, so the fast path is the one taken there.
TEST(VakSearch, OnlyTheSearchesPositionIsConfirmed) {
  std::size_t confirmed_by_count = 0;
  for (const list_case &c : lists()) {
    const double *list = c.list.data();
    for (double q : queries(c.list)) {
      const std::int32_t removal = literal_removal_search(list, q);
      const std::int32_t insertion = literal_insertion_search(list, q);
      for (std::int32_t guess = -2; guess <= 130; ++guess) {
        ASSERT_EQ(vak_removal_search_gives(list, q, guess), guess == removal && vak_removal_search_gives(list, q, removal))
            << c.name << " " << q << " " << guess;
        ASSERT_EQ(vak_insertion_search_gives(list, q, guess),
                  guess == insertion && vak_insertion_search_gives(list, q, insertion))
            << c.name << " " << q << " " << guess;
      }
      std::int32_t below = 0;
      for (int k = 1; k < 128; ++k) below += list[k] < q;
      const bool ties = std::count(c.list.begin() + 1, c.list.end(), q) > 0;
      for (const vak_test::count_path &path : vak_test::count_paths()) {
        if (path.count == nullptr) continue;
        ASSERT_EQ(path.count(list, q), below) << path.name << " " << c.name << " " << q;
        if (c.sorted && !ties && q == q) {
          ASSERT_TRUE(vak_insertion_search_gives(list, q, below + 1)) << path.name << " " << c.name << " " << q;
          ++confirmed_by_count;
        }
        // A value the list holds once is confirmed for removal at the count too.
        if (c.sorted && std::count(c.list.begin() + 1, c.list.end(), q) == 1) {
          ASSERT_TRUE(vak_removal_search_gives(list, q, below + 1)) << path.name << " " << c.name << " " << q;
        }
      }
    }
  }
#if defined(VAK_HAS_X86_COUNTS)
  EXPECT_GT(confirmed_by_count, 1000u);
#endif
}

// The pair count gives both counts and the order of positions 1..127 exactly, and on an
// ascending list a position from the count is taken only where it is the search's, and always
// where the value ties no entry (for removal: where the list holds it once).
TEST(VakSearch, PositionsFromThePairCount) {
  std::size_t taken = 0;
  for (const list_case &c : lists()) {
    const double *list = c.list.data();
    bool ascending = true;
    for (int k = 1; k < 127; ++k) ascending = ascending && list[k] <= list[k + 1];
    const std::vector<double> qs = queries(c.list);
    for (std::size_t i = 0; i < qs.size(); ++i) {
      const double q = qs[i];
      const double other = qs[(i * 7 + 3) % qs.size()];
      std::int32_t below = 0;
      std::int32_t below_other = 0;
      for (int k = 1; k < 128; ++k) {
        below += list[k] < q;
        below_other += list[k] < other;
      }
      for (const vak_test::count_path &path : vak_test::count_paths()) {
        if (path.pair == nullptr) continue;
        std::int32_t got = -1;
        std::int32_t got_other = -1;
        ASSERT_EQ(path.pair(list, q, other, &got, &got_other), ascending) << path.name << " " << c.name;
        ASSERT_EQ(got, below) << path.name << " " << c.name << " " << q;
        ASSERT_EQ(got_other, below_other) << path.name << " " << c.name << " " << other;
      }
      if (!ascending) continue;
      const std::int32_t holds = static_cast<std::int32_t>(std::count(c.list.begin() + 1, c.list.end(), q));
      const bool removal_taken = vak_removal_at_count(list, q, below + 1);
      const bool insertion_taken = vak_insertion_at_count(list, q, below + 1);
      if (removal_taken) {
        ASSERT_EQ(literal_removal_search(list, q), below + 1) << c.name << " " << q;
      }
      if (insertion_taken) {
        ASSERT_EQ(literal_insertion_search(list, q), below + 1) << c.name << " " << q;
      }
      ASSERT_EQ(removal_taken, holds == 1) << c.name << " " << q;
      ASSERT_EQ(insertion_taken, holds == 0 && q == q) << c.name << " " << q;
      taken += insertion_taken;
    }
  }
  EXPECT_GT(taken, 1000u);
}

}  // namespace
