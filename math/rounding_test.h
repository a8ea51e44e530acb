// Whether a fast-path approximation decides the rounding: v = hi + lo (|lo| <= ulp(hi)/2) is
// within eps |v| of the exact value, so if hi + lo +- eps |hi| both round to hi, so does the exact
// value (rounding is monotonic). eps takes 2^-100 more for the rounding of lo +- e and of e itself
// (each below 2^-105 |hi|).
#pragma once

#include "math/dd.h"

inline bool rounds_to_hi(dd v, double eps) {
  const double e = (eps + 0x1p-100) * (v.hi < 0 ? -v.hi : v.hi);
  return v.hi + (v.lo - e) == v.hi && v.hi + (v.lo + e) == v.hi;
}

// The fast log's relative error (math/log_dd.h: below 2^-80), with room.
constexpr double log_error_bound = 0x1p-75;

// The fast pow's: exp_dd's 2^-77 and y log x's |t| 2^-80 (log_dd's relative error carried by
// the product, whose own rounding is below 2^-104 |t|), with room.
inline double pow_error_bound(double t) { return 0x1p-74 + (t < 0 ? -t : t) * 0x1p-76; }
