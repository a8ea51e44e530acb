// Double-double building blocks: exact sums and products of doubles from IEEE + - * alone (no
// fused multiply-add: the build has -ffp-contract=off), each in a fixed order of operations.
#pragma once

#include <cfloat>
#include <cstdint>
#include <cstring>

// The exactness below needs every operation rounded once to a 53-bit double: x87's extended
// registers round twice.
#if defined(ZIVADE_MATH_PORTABLE) && \
    ((defined(__i386__) && !defined(__SSE2_MATH__)) || (defined(FLT_EVAL_METHOD) && FLT_EVAL_METHOD != 0))
#error "the portable pow and log need SSE2 doubles (FLT_EVAL_METHOD 0), not x87 arithmetic"
#endif

// The fast path's pieces are inlined into one body, whatever the compiler's size limits: the calls
// would cost more than a tenth of it.
#if defined(__GNUC__) || defined(__clang__)
#define ZIVADE_MATH_INLINE inline __attribute__((always_inline))
#else
#define ZIVADE_MATH_INLINE inline
#endif

struct dd {
  double hi;
  double lo;
};

inline std::uint64_t bits_of(double x) {
  std::uint64_t b;
  std::memcpy(&b, &x, sizeof b);
  return b;
}

inline double double_of(std::uint64_t b) {
  double x;
  std::memcpy(&x, &b, sizeof x);
  return x;
}

// x with the low `n` bits of its significand cleared (x truncated to 53 - n bits).
inline double clear_low_bits(double x, int n) {
  return double_of(bits_of(x) & ~((std::uint64_t{1} << n) - 1));
}

// 2^k for a normal exponent k in [-1022, 1023].
inline double pow2(int k) { return double_of(static_cast<std::uint64_t>(k + 1023) << 52); }

// a + b = s + e exactly, when |a| >= |b| or a is 0.
inline dd fast_two_sum(double a, double b) {
  const double s = a + b;
  return {s, b - (s - a)};
}

// a + b = s + e exactly, any order.
inline dd two_sum(double a, double b) {
  const double s = a + b;
  const double bb = s - a;
  return {s, (a - (s - bb)) + (b - bb)};
}

// a = hi + lo with 26 significant bits each, by rounding (|a| < 2^996).
inline dd split(double a) {
  const double c = 134217729.0 * a;
  const double hi = c - (c - a);
  return {hi, a - hi};
}

// a = hi + lo, hi its top 26 bits, lo the rest (at most 27 bits): fewer steps than split.
inline dd cut(double a) {
  const double hi = clear_low_bits(a, 27);
  return {hi, a - hi};
}

// a b = p + e exactly, with as = split(a) (26 + 26 bits) and b cut (26 + 27 bits): every partial
// product has at most 53 bits (no overflow, no underflow of e).
inline dd two_prod_split(dd as, double a, double b) {
  const double p = a * b;
  const dd bs = cut(b);
  const double e = ((as.hi * bs.hi - p) + as.hi * bs.lo + as.lo * bs.hi) + as.lo * bs.lo;
  return {p, e};
}

// a b = p + e exactly.
inline dd two_prod(double a, double b) { return two_prod_split(split(a), a, b); }

// a^2 = p + e with a cut: every term is exact but lo^2 (up to 54 bits), so e is within 2^-106 a^2
// of the exact error.
inline dd two_square(double a) {
  const double p = a * a;
  const dd as = cut(a);
  const double e = ((as.hi * as.hi - p) + 2.0 * as.hi * as.lo) + as.lo * as.lo;
  return {p, e};
}
