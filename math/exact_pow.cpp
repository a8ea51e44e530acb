#include "math/exact_pow.h"

#include <cmath>

#include "math/dd.h"
#include "math/round_bits.h"

namespace {

// A positive finite x as m 2^e with m odd.
void odd_part(double x, std::uint64_t *m, int *e) {
  std::uint64_t b = bits_of(x);
  int be = static_cast<int>(b >> 52);
  std::uint64_t frac = b & 0x000fffffffffffffu;
  if (be == 0) {
    be = 1;
  } else {
    frac |= std::uint64_t{1} << 52;
  }
  int ex = be - 1075;
  while (!(frac & 1)) {
    frac >>= 1;
    ex += 1;
  }
  *m = frac;
  *e = ex;
}

// The integer square root of m when m is a perfect square, else 0.
std::uint64_t exact_sqrt(std::uint64_t m) {
  std::uint64_t s = static_cast<std::uint64_t>(std::sqrt(static_cast<double>(m)));
  while (s * s > m) s -= 1;
  while ((s + 1) * (s + 1) <= m) s += 1;
  return s * s == m ? s : 0;
}

}  // namespace

bool exact_pow(double x, double y, double *out) {
  std::uint64_t m;
  int e;
  odd_part(x, &m, &e);
  std::uint64_t ym;
  int ye;
  odd_part(y < 0 ? -y : y, &ym, &ye);  // |y| = ym 2^ye, ym odd

  if (m == 1) {
    // 2^(e y): y's fraction bits must be absorbed by e's factors of 2; beyond 2^2200 either way
    // the result is certainly infinite or 0 and the other paths say so.
    if (ye < 0 && (ye < -11 || e % (1 << -ye) != 0)) return false;
    const double p = static_cast<double>(e) * y;  // an integer: exact while it is this small
    if (!(p >= -2200.0 && p <= 2200.0)) return false;
    *out = round_scaled(1, false, static_cast<int>(p));
    return true;
  }
  if (y < 0) return false;
  const int k = ye < 0 ? -ye : 0;
  if (k > 5) return false;
  const double n = y * static_cast<double>(1 << k);
  if (n > 34.0) return false;
  for (int i = 0; i < k; ++i) {
    if (e % 2 != 0) return false;
    m = exact_sqrt(m);
    if (m == 0) return false;
    e /= 2;
  }
  const int ni = static_cast<int>(n);
  std::uint64_t p = 1;
  for (int i = 0; i < ni; ++i) {
    if (p > ((std::uint64_t{1} << 54) - 1) / m) return false;
    p *= m;
  }
  *out = round_scaled(p, false, e * ni);
  return true;
}
