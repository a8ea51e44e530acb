// CRC-32 as zlib's crc32 computes it (reflected polynomial 0xEDB88320, all ones in and out):
// the check value of "123456789" is 0xCBF43926.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zivade {

// The CRC of `size` bytes continued from `crc` (0 to start), as crc32(crc, data, size).
std::uint32_t crc32(std::uint32_t crc, const unsigned char *data, std::size_t size);

}  // namespace zivade
