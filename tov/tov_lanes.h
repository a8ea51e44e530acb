// tov_next's step (tov/tov.cpp) on a record held in registers (V = double) or on several side by
// side (V a vector of doubles, one record per lane): the very multiplications and additions of
// tov_next in the same order in every lane, so each lane's bits are those of one record stepped
// alone. The Python package's runs use it, four records per instruction in its panels.
#pragma once

#include <cstdint>
#include <cstring>

#include "tov/tov_state.h"

namespace zivade {

template <typename V>
struct tov_lanes {
  V stage1_a, stage1_b, stage2_a, stage2_b, stage3_a, stage3_b;
  V stage1_out, stage2_out, stage3_out;
  V alpha, one_minus_alpha;
};

// Lane k of a vector, or the double itself.
template <typename V>
inline void tov_lane_set(V &v, int k, double d) {
  if constexpr (sizeof(V) == sizeof(double)) {
    static_cast<void>(k);
    v = d;
  } else {
    v[k] = d;
  }
}

template <typename V>
inline double tov_lane_get(const V &v, int k) {
  if constexpr (sizeof(V) == sizeof(double)) {
    static_cast<void>(k);
    return v;
  } else {
    return v[k];
  }
}

// Lane k of `lanes` to or from record s (V = double: the record itself).
template <typename V>
inline void tov_lane_in(tov_lanes<V> &lanes, int k, const tov_state &s) {
  const auto put = [k](V &v, double d) { tov_lane_set(v, k, d); };
  put(lanes.stage1_a, s.stage1_a);
  put(lanes.stage1_b, s.stage1_b);
  put(lanes.stage2_a, s.stage2_a);
  put(lanes.stage2_b, s.stage2_b);
  put(lanes.stage3_a, s.stage3_a);
  put(lanes.stage3_b, s.stage3_b);
  put(lanes.stage1_out, s.stage1_out);
  put(lanes.stage2_out, s.stage2_out);
  put(lanes.stage3_out, s.stage3_out);
  put(lanes.alpha, s.alpha);
  put(lanes.one_minus_alpha, s.one_minus_alpha);
}

template <typename V>
inline void tov_lane_out(const tov_lanes<V> &lanes, int k, tov_state *s) {
  const auto get = [k](const V &v) { return tov_lane_get(v, k); };
  s->stage1_a = get(lanes.stage1_a);
  s->stage1_b = get(lanes.stage1_b);
  s->stage2_a = get(lanes.stage2_a);
  s->stage2_b = get(lanes.stage2_b);
  s->stage3_a = get(lanes.stage3_a);
  s->stage3_b = get(lanes.stage3_b);
  s->stage1_out = get(lanes.stage1_out);
  s->stage2_out = get(lanes.stage2_out);
  s->stage3_out = get(lanes.stage3_out);
}

// Whether every lane of a comparison's result is true.
template <typename M>
inline bool tov_all_lanes(const M &m) {
  if constexpr (sizeof(M) == sizeof(bool)) {
    return m;
  } else {
    bool all = true;
    for (unsigned k = 0; k < sizeof(M) / sizeof(m[0]); ++k) all = all && m[k] != 0;
    return all;
  }
}

// One value per lane; the output is stage3_out. A lane whose value is NaN or infinite keeps its
// state, and so its current output (an infinity would poison every average for good). finite:
// x - x is +0 for every finite x and NaN otherwise. Vectors pass by reference: their registers
// differ with the instruction set.
template <typename V>
inline void tov_lanes_step(tov_lanes<V> &s, const V &x) {
  const V a = s.alpha;
  const V b = s.one_minus_alpha;
  const V s1a = a * x + b * s.stage1_a;
  const V s1b = a * s1a + b * s.stage1_b;
  const V o1 = 1.5 * s1a - 0.5 * s1b;
  const V s2a = a * o1 + b * s.stage2_a;
  const V s2b = a * s2a + b * s.stage2_b;
  const V o2 = 1.5 * s2a - 0.5 * s2b;
  const V s3a = a * o2 + b * s.stage3_a;
  const V s3b = a * s3a + b * s.stage3_b;
  const V o3 = 1.5 * s3a - 0.5 * s3b;
  bool all_finite;
  if constexpr (sizeof(V) == sizeof(double)) {
    // One lane: tested on the bits, off the floating-point units that the step keeps busy.
    std::uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    all_finite = (bits & 0x7ff0000000000000ULL) != 0x7ff0000000000000ULL;
  } else {
    all_finite = tov_all_lanes((x - x) == 0.0);
  }
  if (all_finite) {
    s.stage1_a = s1a;
    s.stage1_b = s1b;
    s.stage1_out = o1;
    s.stage2_a = s2a;
    s.stage2_b = s2b;
    s.stage2_out = o2;
    s.stage3_a = s3a;
    s.stage3_b = s3b;
    s.stage3_out = o3;
  } else if constexpr (sizeof(V) != sizeof(double)) {
    const auto finite = (x - x) == 0.0;
    s.stage1_a = finite ? s1a : s.stage1_a;
    s.stage1_b = finite ? s1b : s.stage1_b;
    s.stage1_out = finite ? o1 : s.stage1_out;
    s.stage2_a = finite ? s2a : s.stage2_a;
    s.stage2_b = finite ? s2b : s.stage2_b;
    s.stage2_out = finite ? o2 : s.stage2_out;
    s.stage3_a = finite ? s3a : s.stage3_a;
    s.stage3_b = finite ? s3b : s.stage3_b;
    s.stage3_out = finite ? o3 : s.stage3_out;
  }
}

}  // namespace zivade
