#include "math/fixed.h"

fixed fixed_from(std::uint64_t v, int pos) {
  fixed r{};
  for (int bit = 0; bit < 64; ++bit) {
    if (!((v >> bit) & 1)) continue;
    const int at = pos + bit;
    if (at >= 0 && at < 320) r.w[at / 32] |= std::uint32_t{1} << (at % 32);
  }
  return r;
}

bool fixed_is_zero(const fixed &a) {
  for (std::uint32_t limb : a.w) {
    if (limb) return false;
  }
  return true;
}

int fixed_cmp(const fixed &a, const fixed &b) {
  for (int i = 9; i >= 0; --i) {
    if (a.w[i] != b.w[i]) return a.w[i] < b.w[i] ? -1 : 1;
  }
  return 0;
}

fixed fixed_add(const fixed &a, const fixed &b) {
  fixed r{};
  std::uint64_t carry = 0;
  for (int i = 0; i < 10; ++i) {
    const std::uint64_t s = std::uint64_t{a.w[i]} + b.w[i] + carry;
    r.w[i] = static_cast<std::uint32_t>(s);
    carry = s >> 32;
  }
  return r;
}

fixed fixed_sub(const fixed &a, const fixed &b) {
  fixed r{};
  std::uint64_t borrow = 0;
  for (int i = 0; i < 10; ++i) {
    const std::uint64_t d = std::uint64_t{a.w[i]} - b.w[i] - borrow;
    r.w[i] = static_cast<std::uint32_t>(d);
    borrow = (d >> 32) ? 1 : 0;
  }
  return r;
}

fixed fixed_mul(const fixed &a, const fixed &b) {
  std::uint32_t p[20] = {};
  for (int i = 0; i < 10; ++i) {
    if (!a.w[i]) continue;
    std::uint64_t carry = 0;
    for (int j = 0; j < 10; ++j) {
      const std::uint64_t t = std::uint64_t{a.w[i]} * b.w[j] + p[i + j] + carry;
      p[i + j] = static_cast<std::uint32_t>(t);
      carry = t >> 32;
    }
    for (int k = i + 10; carry && k < 20; ++k) {
      const std::uint64_t t = std::uint64_t{p[k]} + carry;
      p[k] = static_cast<std::uint32_t>(t);
      carry = t >> 32;
    }
  }
  fixed r{};
  for (int i = 0; i < 10; ++i) r.w[i] = p[i + 8];
  return r;
}

fixed fixed_mul_small(const fixed &a, std::uint32_t u) {
  fixed r{};
  std::uint64_t carry = 0;
  for (int i = 0; i < 10; ++i) {
    const std::uint64_t t = std::uint64_t{a.w[i]} * u + carry;
    r.w[i] = static_cast<std::uint32_t>(t);
    carry = t >> 32;
  }
  return r;
}

fixed fixed_div_small(const fixed &a, std::uint32_t u) {
  fixed r{};
  std::uint64_t rem = 0;
  for (int i = 9; i >= 0; --i) {
    const std::uint64_t cur = (rem << 32) | a.w[i];
    r.w[i] = static_cast<std::uint32_t>(cur / u);
    rem = cur % u;
  }
  return r;
}

fixed fixed_shr(const fixed &a, int n) {
  fixed r{};
  const int limbs = n / 32;
  const int bits = n % 32;
  for (int i = 0; i + limbs < 10; ++i) {
    std::uint64_t v = a.w[i + limbs] >> bits;
    if (bits && i + limbs + 1 < 10) v |= std::uint64_t{a.w[i + limbs + 1]} << (32 - bits);
    r.w[i] = static_cast<std::uint32_t>(v);
  }
  return r;
}

namespace {

bool bit_at(const fixed &a, int at) { return (a.w[at / 32] >> (at % 32)) & 1; }

int leading_bit(const fixed &a) {
  for (int at = 319; at >= 0; --at) {
    if (bit_at(a, at)) return at;
  }
  return -1;
}

}  // namespace

void fixed_top(const fixed &a, std::uint64_t *t, bool *sticky, int *e2) {
  const int lead = leading_bit(a);
  std::uint64_t v = 0;
  for (int k = 0; k < 64; ++k) {
    const int at = lead - k;
    v = (v << 1) | ((at >= 0 && bit_at(a, at)) ? 1u : 0u);
  }
  bool s = false;
  for (int at = lead - 64; at >= 0 && !s; --at) s = bit_at(a, at);
  *t = v;
  *sticky = s;
  *e2 = lead - 63 - 256;
}

double fixed_approx(const fixed &a) {
  double v = 0.0;
  double scale = 0x1p-256;
  for (int i = 0; i < 10; ++i) {
    v = v + a.w[i] * scale;
    scale = scale * 0x1p32;
  }
  return v;
}

sfixed sfixed_add(const sfixed &a, const sfixed &b) {
  if (a.neg == b.neg) return {a.neg, fixed_add(a.mag, b.mag)};
  if (fixed_cmp(a.mag, b.mag) >= 0) return {a.neg, fixed_sub(a.mag, b.mag)};
  return {b.neg, fixed_sub(b.mag, a.mag)};
}
