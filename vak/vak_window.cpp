// The volatility reference window: a ten-value average, the last 127 such averages in a ring
// and in ascending order, and the mean of the middle 65 of that order.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "vak/vak_bounds.h"
#include "vak/vak_count.h"
#include "vak/vak_search.h"
#include "vak/vak_state.h"
#include "vak/vak_sums.h"

namespace {

// Where the removal and the insertion searches land: from the count, on an ascending list
// when the value ties no entry, else when the search's own probes confirm it; else from the
// search itself.
std::int32_t removal_position(const double *list, double b, std::int32_t below, bool ascending) {
  const std::int32_t at = below + 1;
  if (ascending ? vak_removal_at_count(list, b, at) : vak_removal_search_gives(list, b, at)) return at;
  return vak_removal_search(list, b);
}

std::int32_t insertion_position(const double *list, double a, std::int32_t below, bool ascending) {
  const std::int32_t at = below + 1;
  if (ascending ? vak_insertion_at_count(list, a, at) : vak_insertion_search_gives(list, a, at)) return at;
  return vak_insertion_search(list, a);
}

// The fill phase's insertion, a count confirmed by the probes: placeholders tie each other.
std::int32_t insertion_position(const double *list, double a) {
  if (const vak_count_fn count = vak_count_below.load(std::memory_order_relaxed)) {
    const std::int32_t guess = count(list, a) + 1;
    if (vak_insertion_search_gives(list, a, guess)) return guess;
  }
  return vak_insertion_search(list, a);
}

// Carries window_sum across the move that follows, before it: the value at `leaving_at` leaves
// the list and `entering` goes in at `entering_at` (the insertion search's position).
void update_window_sum(vak_state *s, std::int32_t leaving_at, std::int32_t entering_at, double entering) {
  const double *list = s->sorted_list;
  const std::int32_t lo = s->window_low;
  const std::int32_t hi = s->window_high;

  bool adds = true;
  double added = 0.0;
  if (leaving_at >= entering_at && lo <= entering_at && entering_at <= hi) {
    added = entering;
  } else if (leaving_at >= entering_at && entering_at < lo && lo <= leaving_at) {
    added = list[lo - 1];
  } else if (leaving_at < entering_at && lo + 1 <= entering_at && entering_at <= hi + 1) {
    added = entering;
  } else if (leaving_at < entering_at && leaving_at <= hi && entering_at > hi + 1) {
    added = list[hi + 1];
  } else {
    adds = false;
  }
  if (adds) vak_carry(&s->window_sum, &s->window_sum_error, added);

  bool subtracts = true;
  double subtracted = 0.0;
  if (leaving_at > entering_at && lo <= leaving_at && leaving_at <= hi) {
    subtracted = list[leaving_at];
  } else if (leaving_at > entering_at && entering_at <= hi && hi < leaving_at) {
    subtracted = list[hi];
  } else if (leaving_at <= entering_at && lo <= leaving_at && leaving_at <= hi) {
    subtracted = list[leaving_at];
  } else if (leaving_at <= entering_at && leaving_at < lo && lo < entering_at) {
    subtracted = list[lo];
  } else {
    subtracts = false;
  }
  // Adding the negation rounds exactly as the subtraction does.
  if (subtracts) vak_carry(&s->window_sum, &s->window_sum_error, -subtracted);
}

// Drops the entry at `leaving_at` and inserts `entering` at `entering_at`, shifting the entries
// between.
void move_into_list(vak_state *s, std::int32_t leaving_at, std::int32_t entering_at, double entering) {
  double *list = s->sorted_list;
  if (leaving_at < entering_at) {
    const auto shifted = static_cast<std::size_t>(entering_at - 1 - leaving_at);
    std::memmove(list + leaving_at, list + leaving_at + 1, sizeof(double) * shifted);
    list[entering_at - 1] = entering;
  } else {
    const auto shifted = static_cast<std::size_t>(leaving_at - entering_at);
    std::memmove(list + entering_at + 1, list + entering_at, sizeof(double) * shifted);
    list[entering_at] = entering;
  }
}

}  // namespace

double vak_push_volatility(vak_state *s, double volatility) {
  vak_bound_window(s);
  const double v = volatility + 1e-10;
  s->long_pos = s->long_pos > 1 ? s->long_pos - 1 : 127;
  s->short_pos = s->short_pos > 1 ? s->short_pos - 1 : 10;
  if (s->fill_count < 128) s->fill_count = s->fill_count + 1;

  const bool filling = s->fill_count <= 127;
  std::int32_t leaving_at = 0;

  vak_carry(&s->short_sum, &s->short_sum_error, v);
  vak_carry(&s->short_sum, &s->short_sum_error, -s->short_ring[s->short_pos]);
  s->short_ring[s->short_pos] = v;
  if (vak_needs_resum(s->short_sum, s->short_sum_error, &s->short_settle_size, &s->short_settle)) {
    vak_resum_short(s);
  }

  const double a = s->fill_count <= 10 ? s->short_sum / s->fill_count : s->short_sum / 10.0;
  if (a != a) s->list_disordered = 1;

  // The oldest average leaves the list in the steady phase. Its place is found with the new
  // one's, in one pass over the list.
  const double b = s->long_ring[s->long_pos];
  s->long_ring[s->long_pos] = a;
  if (filling) {
    if (s->low_index + s->high_index <= 127) {
      s->high_index = s->high_index + 1;
      leaving_at = s->high_index;
    } else {
      s->low_index = s->low_index - 1;
      leaving_at = s->low_index;
    }
    s->window_high = std::min(s->high_index, std::int32_t{96});
    s->window_low = std::max(s->low_index, std::int32_t{32});
  }

  std::int32_t entering_at;
  if (filling) {
    entering_at = insertion_position(s->sorted_list, a);
  } else {
    const double *list = s->sorted_list;
    if (const vak_count_pair_fn count = vak_count_pair_below.load(std::memory_order_relaxed)) {
      std::int32_t below_b;
      std::int32_t below_a;
      const bool ascending = count(list, b, a, &below_b, &below_a);
      leaving_at = removal_position(list, b, below_b, ascending);
      entering_at = insertion_position(list, a, below_a, ascending);
    } else {
      leaving_at = vak_removal_search(list, b);
      entering_at = vak_insertion_search(list, a);
    }
  }
  if (!filling) update_window_sum(s, leaving_at, entering_at, a);
  move_into_list(s, leaving_at, entering_at, a);
  // The fill phase sums its growing window afresh on every call anyway.
  if (filling || vak_needs_resum(s->window_sum, s->window_sum_error, &s->window_settle_size, &s->window_settle)) {
    vak_resum_window(s);
  }

  return s->window_sum / ((s->window_high - s->window_low) + 1);
}
