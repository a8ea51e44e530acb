// An x87 80-bit extended value (numpy's longdouble on x86) to the nearest double, ties to even, in
// integer arithmetic: the x87 conversion would round in the x87 unit's mode, which fp_enter does
// not set on x86-64 (it leaves that unit alone), so the host's rounding mode would decide.
#pragma once

#include <cstdint>
#include <cstring>

namespace zivade_py {

// significand: the 64 bits with their explicit leading bit; sign_exponent: the sign and the
// 15-bit exponent (bias 16383). NaNs keep their top fraction bits, made quiet, as the x87 does.
// Only finite results matter to the smoothers, which skip NaNs and infinities.
inline double extended_to_double(std::uint64_t significand, std::uint16_t sign_exponent) {
  constexpr std::uint64_t exponent_all = 0x7ff0000000000000ULL;
  constexpr std::uint64_t hidden = 1ULL << 52;
  const std::uint64_t sign = static_cast<std::uint64_t>(sign_exponent >> 15) << 63;
  const int e = sign_exponent & 0x7fff;
  std::uint64_t bits = sign;
  if (e == 0x7fff) {
    const std::uint64_t fraction = significand & ~(1ULL << 63);
    bits |= exponent_all | (fraction == 0 ? 0 : ((fraction | (1ULL << 62)) >> 11) & (hidden - 1));
  } else if (e != 0 && (significand >> 63) == 0) {
    bits = 0xfff8000000000000ULL;  // an unnormal: the x87 refuses it with its default NaN
  } else if (significand != 0) {
    // The value is significand * 2^scale; a denormal's exponent counts as 1.
    const int scale = (e == 0 ? 1 : e) - 16383 - 63;
    int top = 63;
    while ((significand >> top) == 0) --top;
    // The double's quantum: 53 bits below the leading one, or the subnormals' 2^-1074.
    const int lead = top + scale;
    const int quantum = lead - 52 > -1074 ? lead - 52 : -1074;
    const int shift = quantum - scale;
    std::uint64_t sig = 0;
    if (shift <= 0) {
      sig = significand << -shift;  // exact: at most 53 bits
    } else if (shift < 64) {
      sig = significand >> shift;
      const std::uint64_t rest = significand & ((1ULL << shift) - 1);
      const std::uint64_t half = 1ULL << (shift - 1);
      if (rest > half || (rest == half && (sig & 1) != 0)) ++sig;
    } else if (shift == 64) {
      sig = significand > (1ULL << 63) ? 1 : 0;  // half is 2^63; a tie goes to the even 0
    }
    if (sig >= hidden) {
      // Normal; rounding up may have carried into a 54th bit.
      int biased = quantum + 52 + 1023;
      if (sig == (hidden << 1)) {
        sig >>= 1;
        ++biased;
      }
      bits |= biased >= 2047 ? exponent_all : (static_cast<std::uint64_t>(biased) << 52) | (sig - hidden);
    } else {
      bits |= sig;  // subnormal or zero: the quantum is 2^-1074
    }
  }
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

}  // namespace zivade_py
