// exp(t + t_lo + t_late) as (hi + lo) 2^K to about 2^-64: the portable pow's first try, cheaper
// than exp_dd (no exact square, a shorter series). Same reduction as exp_dd, with |t_lo| at most
// 2^-20 (pow_quick sees to it): r = rh + rl exact but for delta's rounding (below 2^-73) and
// t_late's, |rh| <= 2^-8.5 + 2^-20, |rl| < 2^-43.
//
// exp(r) = 1 + rh + c, c = rl (1 + rh + rh^2/2) + rh^2 (1/2 + rh/6 + rh^2/24 + rh^3/120 + rh^4/720)
// (truncation below 2^-71.8, the left-out rl rh^3/6 below 2^-71), c < 2^-17.5 rounded at
// 2^-70; times T = 2^(j/128): T + T rh exact, T c and T.lo rh below 2^-70.
// Relative error of hi + lo below 2^-68 (the rounding test takes 2^-64).
#pragma once

#include "math/dd.h"
#include "math/exp_reduce.h"
#include "math/tables.h"

ZIVADE_MATH_INLINE dd exp_quick(double t, double t_lo, double t_late, int *scale) {
  const exp_reduced r = exp_reduce(t, t_lo, t_late);
  const int k = r.k;
  const double rh = r.rh;
  const double rl = r.rl;
  const double sq = rh * rh;
  const double p = (0.5 + (1.0 / 6) * rh) + sq * ((1.0 / 24 + (1.0 / 120) * rh) + sq * (1.0 / 720));
  const double c = (rl + rl * (rh + 0.5 * sq)) + sq * p;

  const int j = k & 127;
  *scale = (k - j) / 128;
  const exp_entry &tj = exp_table[j];
  const dd pr = two_prod_split(tj.hi_split, tj.hi, rh);
  const dd s = fast_two_sum(tj.hi, pr.hi);
  const double lo = s.lo + (pr.lo + (tj.lo + (tj.hi * c + tj.lo * rh)));
  return fast_two_sum(s.hi, lo);
}
