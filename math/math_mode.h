// The one place the core's pow and log are chosen: the C library's (the default) or the portable
// ones (ZIVADE_MATH=portable in CMake defines ZIVADE_MATH_PORTABLE for everything it builds).
#pragma once

#include <cmath>

#include "math/portable_math.h"

#ifdef ZIVADE_MATH_RECORD
// A test-only build of the core calls these, defined by the test, with every argument it passes.
void zivade_math_record_pow(double x, double y);
void zivade_math_record_log(double x);
#endif

#ifdef ZIVADE_MATH_PORTABLE
constexpr const char *math_mode_name = "portable";
#else
constexpr const char *math_mode_name = "libm";
#endif

inline double math_pow(double x, double y) {
#ifdef ZIVADE_MATH_RECORD
  zivade_math_record_pow(x, y);
#endif
#ifdef ZIVADE_MATH_PORTABLE
  return portable_pow(x, y);
#else
  return std::pow(x, y);
#endif
}

inline double math_log(double x) {
#ifdef ZIVADE_MATH_RECORD
  zivade_math_record_log(x);
#endif
#ifdef ZIVADE_MATH_PORTABLE
  return portable_log(x);
#else
  return std::log(x);
#endif
}
