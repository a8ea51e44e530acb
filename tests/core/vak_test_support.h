// Helpers shared by the adaptive smoother's tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "reference/vak_reference.h"
#include "vak/vak_state.h"

namespace vak_test {

inline std::uint64_t bits(double d) {
  std::uint64_t b;
  std::memcpy(&b, &d, sizeof b);
  return b;
}

// A record reset over junk and prepared, as an object's first two calls leave it.
inline vak_state prepared(std::int32_t phase, std::int32_t length) {
  vak_state s;
  std::memset(&s, 0xA5, sizeof s);
  vak_init(&s);
  vak_prepare(&s, phase, length);
  return s;
}

inline std::vector<double> run(const std::vector<double> &xs, std::int32_t phase, std::int32_t length) {
  vak_state s = prepared(phase, length);
  std::vector<double> out;
  out.reserve(xs.size());
  for (double x : xs) out.push_back(vak_next(&s, x));
  return out;
}

inline std::vector<double> run_reference(const std::vector<double> &xs, std::int32_t phase, std::int32_t length) {
  vak_ref_state s;
  vak_ref_init(&s);
  vak_ref_prepare(&s, phase, length);
  std::vector<double> out;
  out.reserve(xs.size());
  for (double x : xs) out.push_back(vak_ref_next(&s, x));
  return out;
}

// Plain ascending sum of positions lo..hi.
inline double sum_of(const double *values, int lo, int hi) {
  double sum = 0.0;
  for (int k = lo; k <= hi; ++k) sum += values[k];
  return sum;
}

// A fixed pseudo-random stream, so that failures repeat.
struct lcg {
  std::uint64_t state;
  std::uint64_t next() {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return state >> 33;
  }
  double uniform() { return static_cast<double>(next()) / 2147483648.0; }  // [0, 1)
};

}  // namespace vak_test
