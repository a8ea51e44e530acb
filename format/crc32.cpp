#include "format/crc32.h"

#include <array>

namespace zivade {

namespace {

using crc_tables = std::array<std::array<std::uint32_t, 256>, 8>;

// tables[0] is the byte-at-a-time table; tables[k] advances a byte's CRC over k more zero
// bytes, so that eight bytes are folded in at once (slicing by 8), with the same result.
constexpr crc_tables make_tables() {
  crc_tables t{};
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1u) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    t[0][n] = c;
  }
  for (std::size_t k = 1; k < 8; ++k)
    for (std::size_t n = 0; n < 256; ++n) t[k][n] = (t[k - 1][n] >> 8) ^ t[0][t[k - 1][n] & 0xffu];
  return t;
}

constexpr crc_tables tables = make_tables();

// Four bytes as a little-endian word, read one by one: no alignment or byte order assumed.
std::uint32_t word(const unsigned char *p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

}  // namespace

std::uint32_t crc32(std::uint32_t crc, const unsigned char *data, std::size_t size) {
  crc = ~crc;
  for (; size >= 8; data += 8, size -= 8) {
    const std::uint32_t lo = crc ^ word(data);
    const std::uint32_t hi = word(data + 4);
    crc = tables[7][lo & 0xffu] ^ tables[6][(lo >> 8) & 0xffu] ^ tables[5][(lo >> 16) & 0xffu] ^ tables[4][lo >> 24] ^
          tables[3][hi & 0xffu] ^ tables[2][(hi >> 8) & 0xffu] ^ tables[1][(hi >> 16) & 0xffu] ^ tables[0][hi >> 24];
  }
  for (; size > 0; ++data, --size) crc = tables[0][(crc ^ *data) & 0xffu] ^ (crc >> 8);
  return ~crc;
}

}  // namespace zivade
