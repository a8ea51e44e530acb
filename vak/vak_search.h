// The two searches of the sorted list, and the check that a guessed position is the one a
// search gives. Both searches start at 64 and halve their move from 32 down to 1; each
// probe either moves the position or ends the search there.
#pragma once

#include <cstdint>

// Branchless: each probe's outcome sets the move by arithmetic, not by a jump. A probe that
// hits keeps the position, and so does every later probe of that same position: the result
// is that of the search that stops at the hit.

// +half when `up`, else -half, and 0 unless `moves`.
inline std::int32_t vak_move(std::int32_t half, std::int32_t up, std::int32_t moves) {
  const std::int32_t down_mask = up - 1;
  return ((half ^ down_mask) - down_mask) & -moves;
}

// Where b, a value the list holds, sits. Probes visit even positions only.
inline std::int32_t vak_removal_search(const double *list, double b) {
  std::int32_t pos = 64;
  for (std::int32_t half = 32; half >= 1; half /= 2) {
    const std::int32_t up = b > list[pos];
    const std::int32_t down = b < list[pos];
    pos += vak_move(half, up, up | down);
  }
  return pos;
}

// The t with list[t - 1] <= a <= list[t], or 128 above the last entry.
inline std::int32_t vak_insertion_search(const double *list, double a) {
  std::int32_t pos = 64;
  for (std::int32_t half = 32; half >= 1; half /= 2) {
    const std::int32_t up = a > list[pos];
    // The second test counts only when the first fails, as in the search that branches.
    const std::int32_t down = a < list[pos - 1];
    pos += vak_move(half, up, up | down);
  }
  // Only the last move reaches an odd position such as 127.
  pos += (pos == 127) & (list[127] < a);
  return pos;
}

// Checks that a guessed position is the one a search gives, by the search's own probes on
// the way from 64 to the guess: the probe of the move of 2^(k-1), k = 6..1, is at the guess's
// bits above k with bit k set. The way goes down at a probe exactly where the guess has bit k
// clear, up where it has bit k set and lower bits too, and the probe at the lowest set bit is
// the guess itself, which ends the search. The loads do not hang on each other's outcome, so
// they run side by side, and the outcomes are compared as bit masks.
//
// Every probe on the way is asked both of its questions, also past the one that ends the search
// and also the second question where the first moves up. On a sorted list without ties the
// answers are those wanted anyway; elsewhere a stricter check only sends more pushes to the
// search itself, never a wrong position through.

// The masks of the probes at which the way to `goal` goes up and down.
inline std::int32_t vak_way_up(std::int32_t goal) { return goal & ~(goal & -goal) & 0x7e; }
inline std::int32_t vak_way_down(std::int32_t goal) { return ~goal & 0x7e; }

// True when the removal search for b gives `guess`.
inline bool vak_removal_search_gives(const double *list, double b, std::int32_t guess) {
  // The search gives only 1..127; the clamp keeps the probes inside the list.
  const std::int32_t goal = guess < 1 ? 1 : (guess > 127 ? 127 : guess);
  std::int32_t up = 0;
  std::int32_t down = 0;
#pragma GCC unroll 6
  for (std::int32_t k = 6; k >= 1; --k) {
    const double probe = list[((goal >> k) << k) | (1 << k)];
    up |= static_cast<std::int32_t>(b > probe) << k;
    down |= static_cast<std::int32_t>(b < probe) << k;
  }
  return goal == guess && up == vak_way_up(goal) && down == vak_way_down(goal);
}

// True when the insertion search for a gives `guess`; 128 is the way to 127, and then the last
// entry below a.
inline bool vak_insertion_search_gives(const double *list, double a, std::int32_t guess) {
  const std::int32_t goal = guess < 1 ? 1 : (guess > 127 ? 127 : guess);
  std::int32_t up = 0;
  std::int32_t down = 0;
#pragma GCC unroll 6
  for (std::int32_t k = 6; k >= 1; --k) {
    const std::int32_t p = ((goal >> k) << k) | (1 << k);
    up |= static_cast<std::int32_t>(a > list[p]) << k;
    down |= static_cast<std::int32_t>(a < list[p - 1]) << k;
  }
  // Odd goals are reached by the last move; at 127 the last entry decides between 127 and 128.
  const bool last_right = goal != 127 || (list[127] < a) == (guess == 128);
  return guess >= 1 && guess <= 128 && last_right && up == vak_way_up(goal) && down == vak_way_down(goal);
}

// On a list whose positions 1..127 ascend (each at most the next, none NaN), with `at` the
// count of entries below the value + 1: true when the search lands at `at`. A value that ties no
// entry splits the list there, so every probe moves toward it; the removal's value must sit
// there once.
inline bool vak_removal_at_count(const double *list, double b, std::int32_t at) {
  return at <= 127 && list[at] == b && (at == 127 || b < list[at + 1]);
}

inline bool vak_insertion_at_count(const double *list, double a, std::int32_t at) {
  return at == 128 || a < list[at];
}
