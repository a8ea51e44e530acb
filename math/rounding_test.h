// Whether a fast-path approximation decides the rounding: v = hi + lo (|lo| <= ulp(hi)/2) is
// within e of the exact value, so if hi + (lo - e) and hi + (lo + e) both round to hi, so does the
// exact value (rounding is monotonic). The margins below take 2^-100 |hi| more for the rounding
// of lo +- e and of e itself (each below 2^-105 |hi|).
#pragma once

#include "math/dd.h"

inline bool rounds_to_hi(dd v, double e) { return v.hi + (v.lo - e) == v.hi && v.hi + (v.lo + e) == v.hi; }

// The fast log's relative error (math/log_dd.h: below 2^-80), with room.
constexpr double log_error_bound = 0x1p-75;
inline double log_rounding_margin(double hi) { return (log_error_bound + 0x1p-100) * (hi < 0 ? -hi : hi); }

// The fast pow's relative error: exp_dd's 2^-76.5 and y log x's |t| 2^-80 (log_dd's relative
// error carried by the product, whose own rounding is below 2^-104 |t|), with room.
inline double pow_error_bound(double t) { return 0x1p-74 + (t < 0 ? -t : t) * 0x1p-76; }
// As a margin for exp_dd's result before scaling, below 2.0001: (bound + 2^-100) 2.0001 rounded
// up, 2.0156 in place of 2.0001 covering the 2^-100 and the two roundings here.
inline double pow_rounding_margin(double t) { return 0x1.02p-73 + (t < 0 ? -t : t) * 0x1.02p-75; }

// pow_quick's: exp_quick's 2^-68 and log_quick's 2^-66 per unit of |t|, twice over.
inline double pow_quick_error_bound(double t) { return 0x1p-67 + (t < 0 ? -t : t) * 0x1p-65; }
inline double pow_quick_rounding_margin(double t) { return 0x1.02p-66 + (t < 0 ? -t : t) * 0x1.02p-64; }
