// Lua numbers to the 32-bit integer parameters.
#pragma once

#include <cstdint>

namespace zivade {

// Truncates toward zero; NaN and anything outside the 32-bit range give INT32_MIN.
inline std::int32_t to_int32(double d) {
  if (!(d > -2147483649.0 && d < 2147483648.0)) return INT32_MIN;
  return static_cast<std::int32_t>(d);
}

}  // namespace zivade
