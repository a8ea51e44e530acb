// What every dump shares, in every format version: the header (magic, format version, kind)
// before the kind's fields, and the CRC-32 of all bytes before it as the last four bytes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zivade {

// "zivade", the format version (uint16), the kind's name in four bytes padded with zeros.
constexpr std::size_t dump_magic_size = 6;
constexpr std::size_t dump_header_size = 12;
constexpr std::size_t dump_crc_size = 4;
// The version this release writes; it loads every version from 1 to this one.
constexpr std::uint16_t dump_format_version = 1;

// Writes the header for `kind` ("vak" or "tov") and returns where the fields start.
std::size_t dump_begin(unsigned char *out, const char *kind);

// Appends the CRC of the `size` bytes before it and returns the dump's length.
std::size_t dump_end(unsigned char *out, std::size_t size);

// Null when `data` starts with a header of `kind` in a format version this release loads, and
// sets *version to it; otherwise the message that says why not.
const char *dump_open(const unsigned char *data, std::size_t size, const char *kind, std::uint16_t *version);

// Null when the dump is exactly `expected` bytes long and its CRC matches; else the message.
const char *dump_check_frame(const unsigned char *data, std::size_t size, std::size_t expected);

}  // namespace zivade
