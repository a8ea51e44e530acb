// The first exact reduction that log_dd and log_quick share: x = 2^e m, then z1 = m' r1 - 1.
#pragma once

#include "math/dd.h"
#include "math/tables.h"

struct log_reduced {
  int e;                  // the power of two, one up from i = 53 on (the table's r is r1/2 there)
  const log1_entry *t1;   // r1 and -log r1
  double z1;              // m' r1 - 1, exact, |z1| <= 2^-7
};

// x positive and finite.
ZIVADE_MATH_INLINE log_reduced log_reduce(double x) {
  std::uint64_t b = bits_of(x);
  int e = static_cast<int>(b >> 52);
  if (e == 0) {
    b = bits_of(x * 0x1p54);  // a subnormal made normal, exactly
    e = static_cast<int>(b >> 52) - 54;
  }
  e -= 1023;
  const std::uint64_t fraction = b & 0x000fffffffffffffu;
  const int i = static_cast<int>(fraction >> 45);
  const double m = double_of(fraction | 0x3ff0000000000000u);
  e = e + ((i + 75) >> 7);  // one up from i = 53 on, without a branch

  // z1 = m' r1 - 1 = m r - 1: mh (44 bits) r and ml (9 bits) r are exact, mh r - 1 is exact
  // (Sterbenz) and so is the last sum, whose exact value is a double.
  const log1_entry &t1 = log1_table[i];
  const double mh = clear_low_bits(m, 9);
  const double ml = m - mh;
  return {e, &t1, (mh * t1.r - 1.0) + ml * t1.r};
}
