// The reduction that exp_dd and exp_quick share: t = k ln2/128 + r, r = rh + rl.
#pragma once

#include "math/dd.h"
#include "math/tables.h"

struct exp_reduced {
  int k;
  double rh;
  double rl;
};

ZIVADE_MATH_INLINE exp_reduced exp_reduce(double t, double t_lo, double t_late) {
  const double kd = (t * inv_ln2_128 + 0x1.8p52) - 0x1.8p52;
  const int k = static_cast<int>(kd);
  const double r0 = t - kd * ln2_128_1;
  const double delta = (t_lo - kd * ln2_128_2) - kd * ln2_128_3;
  const dd r = two_sum(r0, delta);
  return {k, r.hi, r.lo + t_late};
}
