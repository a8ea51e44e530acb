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

struct dd {
  double hi;
  double lo;
};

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

// a = hi + lo with 26 significant bits each (|a| < 2^996).
inline dd split(double a) {
  const double c = 134217729.0 * a;
  const double hi = c - (c - a);
  return {hi, a - hi};
}

// a b = p + e exactly (no overflow, no underflow of e).
inline dd two_prod(double a, double b) {
  const double p = a * b;
  const dd as = split(a);
  const dd bs = split(b);
  const double e = ((as.hi * bs.hi - p) + as.hi * bs.lo + as.lo * bs.hi) + as.lo * bs.lo;
  return {p, e};
}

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
