// The portable pow and log's slow path, taken when the fast path's rounding test cannot decide:
// log and exp in 256-bit fixed point (math/fixed.h), integers only.
//
// log x = e ln2 + 2 atanh(s), s = (m - 1)/(m + 1) for x = 2^e m, m in [1, 2): s < 1/3, the
// series runs until its terms vanish at 2^-256; error below 2^-248 absolute (the ln 2 constant
// is rounded at 2^-257, times |e| <= 1075). t = y log x exactly from y's bits, truncated at
// 2^-256: error below 2^-183 for |y| < 2^64. exp t = 2^k exp(r), r = t - k ln2 in [0, ln2),
// exp(r) = exp(r/2^12)^(2^12), the Taylor series to 2^-256 then twelve squarings: relative
// error below 2^-235. So the result is within 2^-180 (relative) of x^y: it is rounded as if it
// were exact. A value that close to a rounding boundary that is not exactly on it would have to
// agree with a midpoint on 127 bits past the 53: none is known, and those exactly on one are
// found before (math/exact_pow.h).
#pragma once

// log x rounded to nearest; x positive, finite, not 1.
double slow_log(double x);
// x^y rounded to nearest; x positive, finite, not 1; 2^-120 <= |y| < 2^64.
double slow_pow(double x, double y);
