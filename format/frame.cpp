/*
 * Frames a dump: a header goes in front of the fields and a checksum behind them, and both are
 * checked again on loading. A writer calls dump_begin, puts its fields at the returned offset,
 * then calls dump_end. A reader calls dump_open first, then dump_check_frame with the length it
 * expects. Refusals are returned as constant message strings, and null means accepted.
 */
#include "format/frame.h"

#include <cstring>

#include "format/bytes.h"
#include "format/crc32.h"
#include "format/dump.h"

namespace zivade {

namespace {

const unsigned char magic[dump_magic_size] = {'z', 'i', 'v', 'a', 'd', 'e'};

// The kinds a header can name, and the message when a kind's load gets another's dump.
struct kind_entry {
  const char *name;
  // The row is the kind found and the column the kind wanted, so a new kind needs a wider array
  // too.
  const char *not_this[2];  // indexed like kinds: the message for the load of that kind
};
const kind_entry kinds[] = {
    {"vak", {nullptr, "zivade: a vak dump, not a tov one"}},
    {"tov", {"zivade: a tov dump, not a vak one", nullptr}},
};
constexpr int kind_count = sizeof kinds / sizeof kinds[0];

int kind_index(const char *name) {
  for (int k = 0; k < kind_count; ++k)
    if (std::strcmp(kinds[k].name, name) == 0) return k;
  return -1;
}

// The kind the header's four bytes name, or -1.
int header_kind(const unsigned char *data) {
  for (int k = 0; k < kind_count; ++k) {
    unsigned char name[4] = {0, 0, 0, 0};
    std::memcpy(name, kinds[k].name, std::strlen(kinds[k].name));
    // All four bytes count, padding included: "vak" followed by a zero matches, "vakx" does not.
    if (std::memcmp(data + dump_magic_size + 2, name, 4) == 0) return k;
  }
  return -1;
}

}  // namespace

std::size_t dump_begin(unsigned char *out, const char *kind) {
  std::memcpy(out, magic, dump_magic_size);
  // Low byte first, so version 1 is stored as 1, 0.
  out[dump_magic_size] = static_cast<unsigned char>(dump_format_version & 0xffu);
  out[dump_magic_size + 1] = static_cast<unsigned char>(dump_format_version >> 8);
  unsigned char name[4] = {0, 0, 0, 0};
  std::memcpy(name, kind, std::strlen(kind));
  std::memcpy(out + dump_magic_size + 2, name, 4);
  return dump_header_size;
}

// size counts the header as well, and out needs room for four more bytes.
std::size_t dump_end(unsigned char *out, std::size_t size) {
  put_u32(out + size, crc32(0, out, size));
  return size + dump_crc_size;
}

const char *dump_open(const unsigned char *data, std::size_t size, const char *kind, std::uint16_t *version) {
  if (size == 0) return "zivade: not a zivade dump";
  // Comparing only the bytes present tells a cut-off dump from foreign data: "ziv" is reported as
  // truncated, "abc" as not a dump.
  const std::size_t head = size < dump_magic_size ? size : dump_magic_size;
  if (std::memcmp(data, magic, head) != 0) return "zivade: not a zivade dump";
  if (size < dump_header_size) return "zivade: truncated dump";
  const std::uint16_t v = static_cast<std::uint16_t>(data[dump_magic_size] | (data[dump_magic_size + 1] << 8));
  if (v < 1 || v > dump_format_version) return "zivade: dump format version not known";
  const int named = header_kind(data);
  if (named < 0) return "zivade: dump of a kind not known";
  const int wanted = kind_index(kind);
  if (named != wanted) return kinds[named].not_this[wanted];
  *version = v;
  return nullptr;
}

const char *dump_check_frame(const unsigned char *data, std::size_t size, std::size_t expected) {
  if (size < expected) return "zivade: truncated dump";
  if (size > expected) return "zivade: bytes after the end of the dump";
  // size equals expected here, so expected must be at least dump_crc_size or this wraps around.
  const std::size_t body = size - dump_crc_size;
  if (crc32(0, data, body) != get_u32(data + body)) return "zivade: damaged dump (CRC mismatch)";
  return nullptr;
}

const char *dump_kind(const unsigned char *data, std::size_t size) {
  // The length test comes first so that the header reads stay in bounds; the version is not looked
  // at.
  if (size < dump_header_size || std::memcmp(data, magic, dump_magic_size) != 0) return nullptr;
  const int named = header_kind(data);
  return named < 0 ? nullptr : kinds[named].name;
}

}  // namespace zivade
