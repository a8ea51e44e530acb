// The portable pow and log's constants, generated once (scripts/math/gen_tables.cpp, MPFR) and
// kept as literal hex floats in math/tables.cpp: the same bits on every build.
#pragma once

#include <cstdint>

#include "math/dd.h"

// Level 1 of the log's reduction: the factor r1 (at most 9 significant bits) of m' (m, or m/2
// with the exponent one up from m = 1 + 53/128 on) and -log(r1); r is r1, or r1/2 applied to m.
struct log1_entry {
  double r;
  double neg_log_hi;
  double neg_log_lo;
};
// Level 2: r2 (16 significant bits) close to 1 / (1 + j 2^-14), for j + 128, and -log(r2).
struct log2_entry {
  double r;
  double neg_log_hi;
  double neg_log_lo;
};
// 2^(j/128) as hi + lo, and hi split in two 26-bit halves (math/dd.h's split).
struct exp_entry {
  double hi;
  double lo;
  dd hi_split;
};

extern const log1_entry log1_table[128];
extern const log2_entry log2_table[257];
extern const exp_entry exp_table[128];
extern const double ln2_hi;  // 42 significant bits
extern const double ln2_lo;
extern const double ln2_128_1;  // 35 significant bits
extern const double ln2_128_2;  // 35 significant bits
extern const double ln2_128_3;
extern const double inv_ln2_128;
// round(ln 2 * 2^256), ten 32-bit limbs, lowest first.
extern const std::uint32_t ln2_fixed[10];
