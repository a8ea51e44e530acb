/*
 * Settles the roundings of log and pow that the faster paths leave open. Both entry points start
 * from fixed_log, which returns a sign and a fixed-point magnitude. slow_log rounds that at once,
 * while slow_pow multiplies it by y, takes out a multiple of ln 2 and sums the exponential of the
 * rest. Only round_scaled, at the very end, rounds to a double.
 */
#include "math/slow_path.h"

#include <limits>

#include "math/dd.h"
#include "math/fixed.h"
#include "math/round_bits.h"
#include "math/tables.h"

namespace {

fixed ln2_value() {
  fixed r{};
  for (int i = 0; i < 10; ++i) r.w[i] = ln2_fixed[i];
  return r;
}

// The significand (53 bits, leading bit set) and exponent of a positive finite x = m 2^e.
void decompose(double x, std::uint64_t *m, int *e) {
  std::uint64_t b = bits_of(x);
  int be = static_cast<int>(b >> 52);
  int shift = 0;
  if (be == 0) {
    b = bits_of(x * 0x1p54);
    be = static_cast<int>(b >> 52);
    shift = 54;
  }
  *m = (b & 0x000fffffffffffffu) | (std::uint64_t{1} << 52);
  *e = be - 1023 - shift;  // x = (m / 2^52) 2^e
}

sfixed fixed_log(double x) {
  std::uint64_t m;
  int e;
  decompose(x, &m, &e);
  // s = (m - 2^52) / (m + 2^52), bit by bit.
  const std::uint64_t den = m + (std::uint64_t{1} << 52);
  // Long division, highest bit first: rem stays below den < 2^54, so doubling cannot overflow. For
  // m = 1.5 * 2^52, s = 0.2 and the first bits are 0, 0, 1, 1.
  std::uint64_t rem = m - (std::uint64_t{1} << 52);
  fixed s{};
  for (int at = 255; at >= 0; --at) {
    rem <<= 1;
    if (rem >= den) {
      rem -= den;
      s.w[at / 32] |= std::uint32_t{1} << (at % 32);
    }
  }
  const fixed s2 = fixed_mul(s, s);
  fixed power = s;
  fixed sum = s;
  // power holds s^k for odd k and shrinks at least ninefold a pass, so the loop ends.
  for (std::uint32_t k = 3;; k += 2) {
    power = fixed_mul(power, s2);
    if (fixed_is_zero(power)) break;
    sum = fixed_add(sum, fixed_div_small(power, k));
  }
  const sfixed log_m{false, fixed_add(sum, sum)};
  const std::uint32_t ae = static_cast<std::uint32_t>(e < 0 ? -e : e);
  const sfixed e_ln2{e < 0, fixed_mul_small(ln2_value(), ae)};
  return sfixed_add(e_ln2, log_m);
}

// a must not be zero, as round_scaled needs t > 0. Ties to even are symmetric, so the sign can
// wait.
double signed_round(bool neg, const fixed &a) {
  std::uint64_t t;
  bool sticky;
  int e2;
  fixed_top(a, &t, &sticky, &e2);
  const double r = round_scaled(t, sticky, e2);
  return neg ? -r : r;
}

}  // namespace

double slow_log(double x) {
  const sfixed l = fixed_log(x);
  return signed_round(l.neg, l.mag);
}

double slow_pow(double x, double y) {
  const sfixed l = fixed_log(x);
  // |y| = ym 2^(ye - 52), placed exactly (ye - 52 >= -173 and < 12).
  std::uint64_t ym;
  int ye;
  decompose(y < 0 ? -y : y, &ym, &ye);
  // Bit 256 is the units bit: y = 2.5 has ye = 1, so ym goes in at bit 205.
  const fixed yf = fixed_from(ym, 256 + ye - 52);
  sfixed t{l.neg != (y < 0), fixed_mul(l.mag, yf)};
  const double approx = fixed_approx(t.mag);
  const double inf = std::numeric_limits<double>::infinity();
  // Beyond log(2^1024) and below log(2^-1075), with room for the approximation's error.
  if (!t.neg && approx > 709.79) return inf;
  if (t.neg && approx > 745.14) return 0.0;

  // k = floor(t / ln2), r = t - k ln2 in [0, ln2).
  const fixed ln2 = ln2_value();
  const double kd = (t.neg ? -approx : approx) * 1.4426950408889634;
  // The cast truncates toward zero, hence the step down: t = -1 gives kd = -1.44, k = -2 and r =
  // 0.386. The loops below correct a k that is off by one.
  int k = static_cast<int>(kd);
  if (kd < 0) k = k - 1;
  const std::uint32_t ak = static_cast<std::uint32_t>(k < 0 ? -k : k);
  sfixed r = sfixed_add(t, sfixed{k >= 0, fixed_mul_small(ln2, ak)});
  while (r.neg && !fixed_is_zero(r.mag)) {
    r = sfixed_add(r, sfixed{false, ln2});
    k = k - 1;
  }
  while (fixed_cmp(r.mag, ln2) >= 0) {
    r = sfixed_add(r, sfixed{true, ln2});
    k = k + 1;
  }
  const fixed small = fixed_shr(r.mag, 12);
  const fixed one = fixed_from(1, 256);
  fixed sum = one;
  fixed term = one;
  for (std::uint32_t n = 1;; ++n) {
    term = fixed_div_small(fixed_mul(term, small), n);
    if (fixed_is_zero(term)) break;
    sum = fixed_add(sum, term);
  }
  for (int i = 0; i < 12; ++i) sum = fixed_mul(sum, sum);
  std::uint64_t top;
  bool sticky;
  int e2;
  fixed_top(sum, &top, &sticky, &e2);
  // Adding k to the exponent scales by 2^k without a second rounding, even for subnormal results.
  return round_scaled(top, sticky, e2 + k);
}
