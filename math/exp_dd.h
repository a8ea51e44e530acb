// exp(t) as (hi + lo) 2^K, for the portable pow's fast path; |t| <= 746.
//
// t = k ln2/128 + r, k = round(t 128/ln2), ln2/128 = c1 + c2 + c3 (c1, c2 of 35 bits: k c1 and
// k c2 exact), t - k c1 exact (Sterbenz), |r| <= 2^-8.5. exp(r) by its Taylor series to r^7
// (truncation below 2^-83), 1 + r + r^2/2 in double-double, the rest in double (below 2^-78),
// times 2^(j/128) (a rounded double-double, 2^-106) for j = k mod 128, and K = (k - j)/128.
// Relative error of hi + lo against exp(t_hi + t_lo) below 2^-77 (the rounding test takes 2^-74).
#pragma once

#include "math/dd.h"
#include "math/tables.h"

inline dd exp_dd(dd t, int *scale) {
  const double kd = (t.hi * inv_ln2_128 + 0x1.8p52) - 0x1.8p52;
  const int k = static_cast<int>(kd);
  const double r0 = t.hi - kd * ln2_128_1;
  const dd r1 = two_sum(r0, -(kd * ln2_128_2));
  const dd r = two_sum(r1.hi, r1.lo + (t.lo - kd * ln2_128_3));

  const double rh = r.hi;
  const dd sq = two_prod(rh, rh);
  const double tail =
      sq.hi * rh * (1.0 / 6 + rh * (1.0 / 24 + rh * (1.0 / 120 + rh * (1.0 / 720 + rh * (1.0 / 5040)))));
  const dd a = fast_two_sum(1.0, rh);
  const dd b = fast_two_sum(a.hi, 0.5 * sq.hi);
  const double lo = (a.lo + b.lo) + (((r.lo + 0.5 * sq.lo) + rh * r.lo) + tail);
  const dd e = fast_two_sum(b.hi, lo);

  const int j = k & 127;
  *scale = (k - j) / 128;
  const exp_entry &tj = exp_table[j];
  const dd p = two_prod(e.hi, tj.hi);
  return fast_two_sum(p.hi, p.lo + (e.hi * tj.lo + e.lo * tj.hi));
}
