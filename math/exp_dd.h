// exp(t + t_lo + t_late) as (hi + lo) 2^K, for the portable pow's second try; |t| <= 746,
// |t_lo| below 2^-30 |t| (y times log_dd's lo), |t_late| below 2^-52 |t| (the part that comes
// last: it only corrects rl).
//
// t = k ln2/128 + r, k = round(t 128/ln2), ln2/128 = c1 + c2 + c3 (c1, c2 of 35 bits: k c1 and
// k c2 exact), r0 = t - k c1 exact (Sterbenz), delta = t_lo - k c2 - k c3 (|delta| < 2^-25.8 +
// 2^-30 |t|, two roundings below 2^-77.8 + 2^-82 |t|), r0 + delta exactly as rh + r.lo,
// rl = r.lo + t_late (below 2^-43, rounded at 2^-96), |rh| <= 2^-8.5 + 2^-30 |t|.
// exp(r) = 1 + q, q = r + r^2/2 + r^3 (1/6 + r/24 + r^2/120 + r^3/720 + r^4/5040) (truncation
// below 2^-83), r + r^2/2 exactly as a double-double head (rh^2 exact), the rest (below 2^-27.9)
// in double (below 2^-81). Times 2^(j/128) = T (a rounded double-double, 2^-106) for
// j = k mod 128: T + T qh exact, T ql below 2^-80.9; K = (k - j)/128.
// Relative error of hi + lo against exp(t + t_lo + t_late) below 2^-76.5 (the rounding test takes 2^-74).
#pragma once

#include "math/dd.h"
#include "math/exp_reduce.h"
#include "math/tables.h"

ZIVADE_MATH_INLINE dd exp_dd(double t, double t_lo, double t_late, int *scale) {
  const exp_reduced r = exp_reduce(t, t_lo, t_late);
  const int k = r.k;
  const double rh = r.rh;
  const double rl = r.rl;
  const dd sq = two_square(rh);
  const double r4 = sq.hi * sq.hi;
  const double tail = (sq.hi * rh) * ((1.0 / 6 + (1.0 / 24) * rh) +
                                      (sq.hi * (1.0 / 120 + (1.0 / 720) * rh) + r4 * (1.0 / 5040)));
  const dd qh = fast_two_sum(rh, 0.5 * sq.hi);
  // exp(rh + rl) - 1 = q(rh) + rl (1 + q(rh)) + rl^2/2 (below 2^-87, left out).
  const double ql = qh.lo + ((0.5 * sq.lo + tail) + (rl + rl * (qh.hi + tail)));

  const int j = k & 127;
  *scale = (k - j) / 128;
  const exp_entry &tj = exp_table[j];
  const dd p = two_prod_split(tj.hi_split, tj.hi, qh.hi);
  const dd s = fast_two_sum(tj.hi, p.hi);
  const double lo = s.lo + (p.lo + (tj.lo + (tj.hi * ql + tj.lo * qh.hi)));
  return fast_two_sum(s.hi, lo);
}
