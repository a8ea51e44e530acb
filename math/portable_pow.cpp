// pow correctly rounded to nearest: the special values, then a first try near 2^-66 and a
// double-double second try, each with a rounding test, then the exact cases and the fixed-point
// slow path (docs/portable-math.md).
#include <cmath>
#include <limits>

#include "math/dd.h"
#include "math/exact_pow.h"
#include "math/portable_math.h"
#include "math/pow_fast.h"
#include "math/pow_quick.h"
#include "math/rounding_test.h"
#include "math/slow_path.h"

namespace {

// 0: not an integer, 1: an odd integer, 2: an even integer (every |y| >= 2^53 is even).
int integer_kind(double y) {
  const double a = y < 0 ? -y : y;
  if (a >= 0x1p53) return 2;
  const double f = std::floor(a);
  if (f != a) return 0;
  return (static_cast<std::uint64_t>(f) & 1) ? 1 : 2;
}

// When the first try cannot decide: the more accurate fast path, the exact cases, the slow path.
#if defined(__GNUC__) || defined(__clang__)
__attribute__((noinline))
#endif
double pow_second_try(double x, double y) {
  dd v;
  int scale;
  double t;
  if (!pow_fast(x, y, &v, &scale, &t)) return t > 0 ? std::numeric_limits<double>::infinity() : 0.0;
  if (scale >= -1021 && scale <= 1022 && rounds_to_hi(v, pow_rounding_margin(t))) return v.hi * pow2(scale);
  if (x == 1.0) return 1.0;
  double exact;
  if (exact_pow(x, y, &exact)) return exact;
  return slow_pow(x, y);
}

// x positive and finite, 2^-120 <= |y| < 2^64 (x = 1 gives log 0, t = 0 and exactly 1).
ZIVADE_MATH_INLINE double pow_in_range(double x, double y) {
  dd v;
  int scale;
  double t;
  // Normal results only: there scaling by 2^scale keeps every bit.
  if (pow_quick(x, y, &v, &scale, &t) && scale >= -1021 && scale <= 1022 &&
      rounds_to_hi(v, pow_quick_rounding_margin(t))) {
    return v.hi * pow2(scale);
  }
  return pow_second_try(x, y);
}

// x positive, finite and not 1; y finite and not 0.
double pow_positive(double x, double y) {
  const double ay = y < 0 ? -y : y;
  // |log x| >= 2^-54 for x != 1: beyond 2^64, |y log x| > 2^10 and the power is out of range.
  if (ay >= 0x1p64) return (x > 1.0) == (y > 0) ? std::numeric_limits<double>::infinity() : 0.0;
  // |y log x| < 2^-110: x^y within 2^-109 of 1.
  if (ay < 0x1p-120) return 1.0;
  return pow_in_range(x, y);
}

double pow_special(double x, double y);

}  // namespace

double portable_pow(double x, double y) {
  // The common case first, from the bits: x positive and finite (subnormals too), 2^-120 <= |y| < 2^64.
  const std::uint64_t bx = bits_of(x);
  const std::uint64_t ey = (bits_of(y) >> 52) & 0x7ff;
  if (bx - 1 < 0x7fefffffffffffffu && ey - (1023 - 120) < 184) return pow_in_range(x, y);
  return pow_special(x, y);
}

namespace {

// Every other x and y: C99's special values, negative x, and |y| out of the fast path's range.
double pow_special(double x, double y) {
  const double inf = std::numeric_limits<double>::infinity();
  if (y == 0.0) return 1.0;
  if (x == 1.0) return 1.0;
  if (std::isnan(x) || std::isnan(y)) return std::numeric_limits<double>::quiet_NaN();
  const double ax = x < 0 ? -x : x;
  if (std::isinf(y)) {
    if (ax == 1.0) return 1.0;
    return (ax < 1.0) == (y < 0) ? inf : 0.0;
  }
  const int kind = integer_kind(y);
  const bool negative = std::signbit(x) && kind == 1;
  if (ax == 0.0) {
    if (y < 0) return negative ? -inf : inf;
    return negative ? -0.0 : 0.0;
  }
  if (std::isinf(x)) {
    if (y < 0) return negative ? -0.0 : 0.0;
    return negative ? -inf : inf;
  }
  if (x < 0 && kind == 0) return std::numeric_limits<double>::quiet_NaN();
  if (ax == 1.0) return negative ? -1.0 : 1.0;
  const double r = pow_positive(ax, y);
  return negative ? -r : r;
}

}  // namespace
