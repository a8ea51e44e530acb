// pow correctly rounded to nearest: the special values, then a double-double fast path with a
// rounding test, then the exact cases and the fixed-point slow path (docs/portable-math.md).
#include <cmath>
#include <limits>

#include "math/dd.h"
#include "math/exact_pow.h"
#include "math/exp_dd.h"
#include "math/log_dd.h"
#include "math/portable_math.h"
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

// x positive, finite and not 1; y finite and not 0.
double pow_positive(double x, double y) {
  const double inf = std::numeric_limits<double>::infinity();
  const double ay = y < 0 ? -y : y;
  const dd l = log_dd(x);
  // |log x| >= 2^-54 for x != 1: beyond 2^64, |y log x| > 2^10 and the power is out of range.
  if (ay >= 0x1p64) return (l.hi > 0) == (y > 0) ? inf : 0.0;
  // |y log x| < 2^-110: x^y within 2^-109 of 1.
  if (ay < 0x1p-120) return 1.0;
  const dd p = two_prod(y, l.hi);
  const dd t = fast_two_sum(p.hi, p.lo + y * l.lo);
  if (t.hi > 709.79) return inf;    // x^y > 2^1024
  if (t.hi < -745.14) return 0.0;   // x^y < 2^-1075
  int scale;
  const dd v = exp_dd(t, &scale);
  // Normal results only: there scaling by 2^scale keeps every bit.
  if (scale >= -1021 && scale <= 1022) {
    const double eps = pow_error_bound(t.hi);
    if (rounds_to_hi(v, eps)) return v.hi * pow2(scale);
  }
  double exact;
  if (exact_pow(x, y, &exact)) return exact;
  return slow_pow(x, y);
}

}  // namespace

double portable_pow(double x, double y) {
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
