// The portable pow's second try (after pow_quick): x^y as (hi + lo) 2^scale from log_dd and exp_dd, with t = y log x
// (the rounding test's bound grows with |t|). x positive and finite, 2^-120 <= |y| < 2^64,
// |t| <= 746 for the result to mean anything (the caller checks *t first).
#pragma once

#include "math/dd.h"
#include "math/exp_dd.h"
#include "math/log_dd.h"

// Returns false, with *t set, when |t| is beyond 709.79 or 745.14: the power is then certainly
// infinite (t > 0) or below 2^-1075 (t < 0).
ZIVADE_MATH_INLINE bool pow_fast(double x, double y, dd *v, int *scale, double *t) {
  const dd ys = split(y);  // before log x is known
  const dd l = log_dd(x);
  // t = p.hi + p.lo + y l.lo, each part exact but the last (2^-104 |t|).
  const dd p = two_prod_split(ys, y, l.hi);
  *t = p.hi;
  if (p.hi > 709.79 || p.hi < -745.14) return false;
  *v = exp_dd(p.hi, y * l.lo, p.lo, scale);
  return true;
}
