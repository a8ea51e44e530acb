// Fixed-point numbers for the portable pow and log's slow path: 320-bit unsigned integers in
// ten 32-bit limbs (lowest first) standing for value 2^-256, so 64 integer bits and 256 fraction
// bits. Integer operations only: the same bits on every platform, with or without 128-bit types.
#pragma once

#include <cstdint>

struct fixed {
  std::uint32_t w[10];
};

// v 2^pos 2^-256, bits beyond the 320 dropped.
fixed fixed_from(std::uint64_t v, int pos);
bool fixed_is_zero(const fixed &a);
// -1, 0 or 1 as a < b, a == b, a > b.
int fixed_cmp(const fixed &a, const fixed &b);
fixed fixed_add(const fixed &a, const fixed &b);
// a - b for a >= b.
fixed fixed_sub(const fixed &a, const fixed &b);
// a b truncated to 256 fraction bits; the product must stay below 2^64.
fixed fixed_mul(const fixed &a, const fixed &b);
fixed fixed_mul_small(const fixed &a, std::uint32_t u);
// a / u truncated.
fixed fixed_div_small(const fixed &a, std::uint32_t u);
fixed fixed_shr(const fixed &a, int n);
// The value's leading 64 bits as t (top bit set), whether any bit below them is set, and the
// binary exponent e2 with value = (t + sticky) 2^e2. a is not zero.
void fixed_top(const fixed &a, std::uint64_t *t, bool *sticky, int *e2);
// An approximation of the value as a double (the top 64 bits).
double fixed_approx(const fixed &a);

// A sign and a magnitude.
struct sfixed {
  bool neg;
  fixed mag;
};
sfixed sfixed_add(const sfixed &a, const sfixed &b);
