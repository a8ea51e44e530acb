// The portable pow's first try: x^y as (hi + lo) 2^scale from log_quick and exp_quick, within
// 2^-68 + |t| 2^-66 (the rounding test takes twice that); the calls it leaves undecided (about 2
// in 100 in vak's ranges, where |t| reaches 400) go on to pow_fast. Same arguments as pow_fast.
#pragma once

#include "math/dd.h"
#include "math/exp_quick.h"
#include "math/log_quick.h"

// False sends the call on to pow_fast: out of range, or y lo beyond 2^-20 (log_quick's lo holds
// up to 2^-15.6 of hi, too much for exp_quick's reduction from t alone; x near 1 with large y).
ZIVADE_MATH_INLINE bool pow_quick(double x, double y, dd *v, int *scale, double *t) {
  const dd ys = split(y);
  const dd l = log_quick(x);
  const dd p = two_prod_split(ys, y, l.hi);
  const double t_lo = y * l.lo;
  const double t_lo_size = t_lo < 0 ? -t_lo : t_lo;
  *t = p.hi;
  if (!(p.hi <= 709.79 && p.hi >= -745.14 && t_lo_size <= 0x1p-20)) return false;
  *v = exp_quick(p.hi, t_lo, p.lo, scale);
  return true;
}
