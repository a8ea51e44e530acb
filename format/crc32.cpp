#include "format/crc32.h"

#include "format/bytes.h"

namespace zivade {

namespace {

struct crc_tables {
  std::uint32_t t[8][256];
};

// tables[0] is the byte-at-a-time table; tables[k] advances a byte's CRC over k more zero
// bytes, so that eight bytes are folded in at once (slicing by 8), with the same result.
constexpr crc_tables make_tables() {
  crc_tables c{};
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t r = n;
    for (int k = 0; k < 8; ++k) r = (r & 1u) != 0 ? 0xEDB88320u ^ (r >> 1) : r >> 1;
    c.t[0][n] = r;
  }
  for (std::size_t k = 1; k < 8; ++k)
    for (std::size_t n = 0; n < 256; ++n) c.t[k][n] = (c.t[k - 1][n] >> 8) ^ c.t[0][c.t[k - 1][n] & 0xffu];
  return c;
}

constexpr crc_tables built = make_tables();
constexpr const std::uint32_t (&tables)[8][256] = built.t;

}  // namespace

std::uint32_t crc32(std::uint32_t crc, const unsigned char *data, std::size_t size) {
  crc = ~crc;
  for (; size >= 8; data += 8, size -= 8) {
    // Four bytes as a little-endian word each: no alignment or byte order assumed.
    const std::uint32_t lo = crc ^ get_u32(data);
    const std::uint32_t hi = get_u32(data + 4);
    crc = tables[7][lo & 0xffu] ^ tables[6][(lo >> 8) & 0xffu] ^ tables[5][(lo >> 16) & 0xffu] ^ tables[4][lo >> 24] ^
          tables[3][hi & 0xffu] ^ tables[2][(hi >> 8) & 0xffu] ^ tables[1][(hi >> 16) & 0xffu] ^ tables[0][hi >> 24];
  }
  for (; size > 0; ++data, --size) crc = tables[0][(crc ^ *data) & 0xffu] ^ (crc >> 8);
  return ~crc;
}

}  // namespace zivade
