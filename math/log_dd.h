// log(x) as hi + lo (not normalized): the portable pow's second try and the portable log.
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
#include "math/log_reduce.h"
#include "math/tables.h"

// x positive and finite.
ZIVADE_MATH_INLINE dd log_dd(double x) {
  const log_reduced r = log_reduce(x);
  const int e = r.e;
  const log1_entry &t1 = *r.t1;
  const double z1 = r.z1;

  // z = z1 r2 + (r2 - 1): z1h (37 bits) r2 and z1l (16 bits) r2 are exact, and so is
  // zh = (r2 - 1) + z1h r2: for j != 0, |z1| >= 2^-15, so zh is a multiple of 2^(ez1 - 51) below
  // 2^-14.4 + 2^(ez1 - 36), at most 2^53 of them; for j = 0, r2 = 1 and zh = z1h.
  // round(z1 2^14) in the low bits of z1 2^14 + 1.5 2^52 (|z1 2^14| <= 128).
  const int j = static_cast<int>((bits_of(z1 * 16384.0 + 0x1.8p52) + 0x8000) & 0xffff) - 0x8000;
  const log2_entry &t2 = log2_table[j + 128];
  const double z1h = clear_low_bits(z1, 16);
  const double z1l = z1 - z1h;
  const double zh = (t2.r - 1.0) + z1h * t2.r;
  const double zl = z1l * t2.r;  // z = zh + zl exactly, |zl| < 2^-43, not normalized

  // log1p(z) = z - z^2/2 + z^3 (1/3 - z/4 + z^2/5 - z^3/6), zl's part to zl (1 - zh + zh^2 - zh^3)
  // - zl^2/2: the next, zh^4 zl and zh zl^2, are below 2^-92 |L| (zl < 2^(ez1 - 36), |L| > 2^(ez1 - 1)).
  const dd sq = two_square(zh);
  const double tail = (sq.hi * zh) * ((1.0 / 3 - 0.25 * zh) + sq.hi * (0.2 - (1.0 / 6) * zh));
  const dd a = fast_two_sum(zh, -0.5 * sq.hi);
  const double rest = a.lo + (((zl - 0.5 * sq.lo) + zl * (((sq.hi - zh) - sq.hi * zh) - 0.5 * zl)) + tail);

  // Each sum's first term is 0 or larger than its second (scripts/math/gen_tables.cpp checks it):
  // |e ln2| >= 0.69 > |log r1| <= 0.35; e ln2 - log r1 is 0, above 0.34, or -log r1 above the
  // interval's |z1| and so |log r2|; adding -log r2 leaves 0, |log m' - log1p z| with m' at least
  // 2^-13 from 1, or |log r2| >= 2^-14 (r1 = 1): above |z| < 2^-14.4.
  const double ed = static_cast<double>(e);
  const dd s1 = fast_two_sum(ed * ln2_hi, t1.neg_log_hi);
  const dd s2 = fast_two_sum(s1.hi, t2.neg_log_hi);
  const dd s3 = fast_two_sum(s2.hi, a.hi);
  const double lo = ((s1.lo + s2.lo) + s3.lo) + (((ed * ln2_lo + t1.neg_log_lo) + t2.neg_log_lo) + rest);
  // Not normalized (|lo| < 2^-30 |hi|: it holds z^3/3 and more): pow takes hi before lo is done.
  return {s3.hi, lo};
}
