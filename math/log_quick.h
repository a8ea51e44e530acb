// log(x) as hi + lo (not normalized) to about 2^-66: the portable pow's first try, cheaper than
// log_dd (one reduction, no second table).
//
// As log_dd's first level: x = 2^e m, z1 = m' r1 - 1 exact, |z1| <= 2^-7. log1p(z1) by its
// Taylor series to z^10 (truncation below 2^-73.5 |z1|): z - z^2/2 in double-double (z^2 within
// 2^-106 z^2), z^3/3 and the rest in double (below 2^-67 |z1|). Relative error of the result
// below 2^-66 (the rounding test takes 2^-64 per unit of |y log x|).
#pragma once

#include "math/dd.h"
#include "math/log_reduce.h"
#include "math/tables.h"

// x positive and finite.
ZIVADE_MATH_INLINE dd log_quick(double x) {
  const log_reduced r = log_reduce(x);
  const int e = r.e;
  const log1_entry &t1 = *r.t1;
  const double z = r.z1;

  // log1p(z) = z - z^2/2 + z^3 (1/3 + z (-1/4 + z/5 - z^2/6 + z^3/7 - z^4/8 + z^5/9 - z^6/10)).
  const dd sq = two_square(z);
  const double z3 = sq.hi * z;
  const double z4 = sq.hi * sq.hi;
  const double q = ((-0.25 + 0.2 * z) + sq.hi * (-1.0 / 6 + (1.0 / 7) * z)) +
                   z4 * ((-0.125 + (1.0 / 9) * z) + sq.hi * -0.1);
  const double tail = z3 * (1.0 / 3) + (z3 * z) * q;
  const dd a = fast_two_sum(z, -0.5 * sq.hi);
  const double rest = a.lo + (tail - 0.5 * sq.lo);

  // e ln2 - log r1 is 0, above 0.34 or -log r1 above the interval's |z1| (as in log_dd).
  const double ed = static_cast<double>(e);
  const dd s1 = fast_two_sum(ed * ln2_hi, t1.neg_log_hi);
  const dd s2 = fast_two_sum(s1.hi, a.hi);
  const double lo = (s1.lo + s2.lo) + ((ed * ln2_lo + t1.neg_log_lo) + rest);
  // Not normalized: lo holds z^3/3 and more, up to 2^-15.6 |hi| (pow_quick checks y lo).
  return {s2.hi, lo};
}
