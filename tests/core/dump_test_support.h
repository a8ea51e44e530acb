// Helpers shared by the state dump tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "format/dump.h"
#include "vak/vak_dump.h"
#include "tov/tov_dump.h"
#include "tov/tov_state.h"
#include "vak/vak_state.h"

namespace dump_test {

using bytes = std::vector<unsigned char>;

inline bytes dump(const vak_state &s) {
  unsigned char d[zivade::dump_max_size];
  return bytes(d, d + zivade::vak_dump(s, d));
}

inline bytes dump(const tov_state &s) {
  unsigned char d[zivade::dump_max_size];
  return bytes(d, d + zivade::tov_dump(s, d));
}

inline const char *load(const bytes &d, vak_state *s) { return zivade::vak_load(d.data(), d.size(), s); }
inline const char *load(const bytes &d, tov_state *s) { return zivade::tov_load(d.data(), d.size(), s); }

// A record full of junk bytes, as a load's target must not care what it held.
template <class State>
State junk() {
  State s;
  std::memset(&s, 0xA5, sizeof s);
  return s;
}

template <class State>
bool same_record(const State &a, const State &b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

inline bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// zlib's CRC-32 of the bytes before the last four, written there, as a forger would.
void forge_crc(bytes *d);

// Offsets of version 1's fields, after the 12-byte header (docs/state-format.md).
constexpr std::size_t header = 12;
constexpr std::size_t vak_int(int index) { return header + 4 * static_cast<std::size_t>(index); }
constexpr std::size_t vak_double(int index) { return header + 40 + 8 * static_cast<std::size_t>(index); }
// Where the arrays start, counted in doubles from the first double.
constexpr int vak_short_ring = 12, vak_long_ring = 22, vak_sorted_list = 149, vak_first_inputs = 276;
constexpr std::size_t tov_int(int index) { return header + 4 * static_cast<std::size_t>(index); }
constexpr std::size_t tov_double(int index) { return header + 8 + 8 * static_cast<std::size_t>(index); }

inline void put_i32(bytes *d, std::size_t at, std::int32_t v) {
  const auto u = static_cast<std::uint32_t>(v);
  for (int k = 0; k < 4; ++k) (*d)[at + k] = static_cast<unsigned char>(u >> (8 * k));
}

inline void put_f64(bytes *d, std::size_t at, double v) {
  std::uint64_t u;
  std::memcpy(&u, &v, sizeof u);
  for (int k = 0; k < 8; ++k) (*d)[at + k] = static_cast<unsigned char>(u >> (8 * k));
}

inline double get_f64(const bytes &d, std::size_t at) {
  std::uint64_t u = 0;
  for (int k = 0; k < 8; ++k) u |= static_cast<std::uint64_t>(d[at + k]) << (8 * k);
  double v;
  std::memcpy(&v, &u, sizeof v);
  return v;
}

}  // namespace dump_test
