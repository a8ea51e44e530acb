#include "math/round_bits.h"

#include <limits>

#include "math/dd.h"

double round_scaled(std::uint64_t t, bool sticky, int e2) {
  while (!(t >> 63)) {
    t <<= 1;
    e2 -= 1;
  }
  const int lead = e2 + 63;  // t 2^e2 is in [2^lead, 2^(lead+1))
  if (lead >= 1024) return std::numeric_limits<double>::infinity();
  // Significant bits kept: 53 for a normal result, fewer below 2^-1022.
  const int p = lead >= -1022 ? 53 : 1075 + lead;
  if (p < 0) return 0.0;  // below 2^-1075: nearer to 0 than to 2^-1074
  const int drop = 64 - p;
  std::uint64_t q;
  std::uint64_t rem;
  std::uint64_t half;
  if (drop == 64) {
    q = 0;
    rem = t;
    half = std::uint64_t{1} << 63;
  } else {
    q = t >> drop;
    rem = t & ((std::uint64_t{1} << drop) - 1);
    half = std::uint64_t{1} << (drop - 1);
  }
  if (rem > half || (rem == half && (sticky || (q & 1)))) q += 1;
  if (p == 53) {
    int lead_out = lead;
    if (q >> 53) {
      q >>= 1;
      lead_out += 1;
    }
    if (lead_out >= 1024) return std::numeric_limits<double>::infinity();
    return double_of((static_cast<std::uint64_t>(lead_out + 1023) << 52) | (q & 0x000fffffffffffffu));
  }
  // Below 2^-1022 the significand is q 2^-1074 (q = 2^52 is the least normal, as bits too).
  return double_of(q);
}
