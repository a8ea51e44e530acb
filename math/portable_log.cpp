// log correctly rounded to nearest: the special values, then the double-double fast path with a
// rounding test, then the fixed-point slow path (docs/portable-math.md). log x is never exactly a
// double or a halfway point for x != 1 (it is transcendental).
#include <cmath>
#include <limits>

#include "math/dd.h"
#include "math/log_dd.h"
#include "math/portable_math.h"
#include "math/rounding_test.h"
#include "math/slow_path.h"

double portable_log(double x) {
  if (std::isnan(x) || x < 0) return std::numeric_limits<double>::quiet_NaN();
  if (x == 0) return -std::numeric_limits<double>::infinity();
  if (std::isinf(x)) return x;
  if (x == 1.0) return 0.0;
  const dd raw = log_dd(x);
  const dd l = fast_two_sum(raw.hi, raw.lo);
  if (rounds_to_hi(l, log_rounding_margin(l.hi))) return l.hi;
  return slow_log(x);
}
