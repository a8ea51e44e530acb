// log(x) as a double-double, for the portable pow and log's fast path.
//
// x = 2^e m, m in [1, 2) (from 1 + 53/128 on, m/2 and e + 1, so that m' stays near 1); then two
// exact reductions: z1 = m' r1 - 1 with r1 of at most 9 bits from the top 7 fraction bits of m
// (|z1| <= 2^-7, exact as a double: the generator checks the bound that makes it so), and
// z = (1 + z1) r2 - 1 with r2 of 16 bits close to 1 / (1 + round(z1 2^14) 2^-14), |z| <= 2^-14.4,
// kept exactly as hi + lo. log x = e ln2 - log r1 - log r2 + log1p(z), log1p by its Taylor
// series to z^6 (truncation below 2^-89 |z|), z - z^2/2 in double-double, the rest in double
// (below 2^-81 |z|). The tables are rounded double-doubles (2^-106), ln 2 = hi (42 bits) + lo
// (2^-96 |e|). Relative error of the result below 2^-80 (the rounding tests take 2^-75).
#pragma once

#include "math/dd.h"
#include "math/tables.h"

// x positive and finite.
inline dd log_dd(double x) {
  std::uint64_t b = bits_of(x);
  int e = static_cast<int>(b >> 52);
  if (e == 0) {
    b = bits_of(x * 0x1p54);  // a subnormal made normal, exactly
    e = static_cast<int>(b >> 52) - 54;
  }
  e -= 1023;
  const std::uint64_t fraction = b & 0x000fffffffffffffu;
  const int i = static_cast<int>(fraction >> 45);
  double m = double_of(fraction | 0x3ff0000000000000u);
  if (i >= 53) {
    m = m * 0.5;
    e = e + 1;
  }

  // z1 = m r1 - 1: mh (44 bits) r1 and ml (9 bits) r1 are exact, mh r1 - 1 is exact (Sterbenz)
  // and so is the last sum, whose exact value is a double.
  const log1_entry &t1 = log1_table[i];
  const double mh = clear_low_bits(m, 9);
  const double ml = m - mh;
  const double z1 = (mh * t1.r - 1.0) + ml * t1.r;

  // z = z1 r2 + (r2 - 1): z1h (37 bits) r2 and z1l (16 bits) r2 are exact.
  const double jd = (z1 * 16384.0 + 0x1.8p52) - 0x1.8p52;
  const log2_entry &t2 = log2_table[static_cast<int>(jd) + 128];
  const double z1h = clear_low_bits(z1, 16);
  const double z1l = z1 - z1h;
  const dd u = two_sum(t2.r - 1.0, z1h * t2.r);
  const dd z = two_sum(u.hi, u.lo + z1l * t2.r);

  // log1p(z) = z - z^2/2 + z^3 (1/3 - z/4 + z^2/5 - z^3/6).
  const double zh = z.hi;
  const dd sq = two_prod(zh, zh);
  const double tail = sq.hi * zh * (1.0 / 3 + zh * (-0.25 + zh * (0.2 + zh * (-1.0 / 6))));
  const dd a = fast_two_sum(zh, -0.5 * sq.hi);
  const double rest = a.lo + (((z.lo - 0.5 * sq.lo) - zh * z.lo) + tail);

  const double ed = static_cast<double>(e);
  const dd s1 = two_sum(ed * ln2_hi, t1.neg_log_hi);
  const dd s2 = two_sum(s1.hi, t2.neg_log_hi);
  const dd s3 = two_sum(s2.hi, a.hi);
  const double lo = ((s1.lo + s2.lo) + s3.lo) + (((ed * ln2_lo + t1.neg_log_lo) + t2.neg_log_lo) + rest);
  return two_sum(s3.hi, lo);
}
