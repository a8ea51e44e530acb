// The format's building blocks: zlib's CRC-32, little-endian fields by value, the header.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <zlib.h>

#include "core/dump_test_support.h"
#include "format/bytes.h"
#include "format/crc32.h"
#include "format/dump.h"

namespace dump_test {

void forge_crc(bytes *d) {
  const std::size_t body = d->size() - 4;
  const auto crc = static_cast<std::uint32_t>(::crc32(0L, d->data(), static_cast<uInt>(body)));
  put_i32(d, body, static_cast<std::int32_t>(crc));
}

}  // namespace dump_test

namespace {

using dump_test::bytes;

TEST(DumpCrc, IsZlibs) {
  const std::string check = "123456789";
  EXPECT_EQ(zivade::crc32(0, reinterpret_cast<const unsigned char *>(check.data()), check.size()), 0xCBF43926u);
  EXPECT_EQ(zivade::crc32(0, nullptr, 0), 0u);
  std::mt19937 gen(7);
  for (std::size_t size : {1u, 3u, 255u, 256u, 2752u}) {
    bytes b(size);
    for (auto &c : b) c = static_cast<unsigned char>(gen());
    const auto want = static_cast<std::uint32_t>(::crc32(0L, b.data(), static_cast<uInt>(size)));
    EXPECT_EQ(zivade::crc32(0, b.data(), size), want) << size;
    // Continued over two pieces, as zlib's is.
    const std::uint32_t first = zivade::crc32(0, b.data(), size / 2);
    EXPECT_EQ(zivade::crc32(first, b.data() + size / 2, size - size / 2), want) << size;
  }
}

TEST(DumpBytes, LittleEndianByValue) {
  unsigned char out[12];
  zivade::byte_writer w{out, 0};
  w.i32(-2);
  w.f64(1.0);
  const unsigned char want[12] = {0xFE, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F};
  EXPECT_EQ(std::memcmp(out, want, sizeof want), 0);
  EXPECT_EQ(w.pos, 12u);

  // Every bit pattern comes back: signed zeros, NaN payloads, the integer extremes.
  const double nan_payload = zivade::bits_double(0x7FF4000000000123ull);
  for (double d : {-0.0, 0.0, nan_payload, -std::numeric_limits<double>::infinity(),
                   std::numeric_limits<double>::denorm_min(), -1e308}) {
    unsigned char b[8];
    zivade::byte_writer{b, 0}.f64(d);
    zivade::byte_reader r{b, 0};
    EXPECT_EQ(zivade::double_bits(r.f64()), zivade::double_bits(d));
  }
  for (std::int32_t v : {INT32_MIN, -1, 0, 1, INT32_MAX}) {
    unsigned char b[4];
    zivade::byte_writer{b, 0}.i32(v);
    zivade::byte_reader r{b, 0};
    EXPECT_EQ(r.i32(), v);
  }
}

TEST(DumpHeader, NamesTheKind) {
  vak_state v;
  vak_init(&v);
  tov_state t;
  tov_init(&t);
  const bytes dv = dump_test::dump(v);
  const bytes dt = dump_test::dump(t);
  // "zivade", version 1 as uint16, the kind in four bytes.
  const unsigned char vak_header[12] = {'z', 'i', 'v', 'a', 'd', 'e', 1, 0, 'v', 'a', 'k', 0};
  const unsigned char tov_header[12] = {'z', 'i', 'v', 'a', 'd', 'e', 1, 0, 't', 'o', 'v', 0};
  EXPECT_EQ(std::memcmp(dv.data(), vak_header, 12), 0);
  EXPECT_EQ(std::memcmp(dt.data(), tov_header, 12), 0);
  EXPECT_EQ(dv.size(), 2752u);
  EXPECT_EQ(dt.size(), 72u);
  EXPECT_STREQ(zivade::dump_kind(dv.data(), dv.size()), "vak");
  EXPECT_STREQ(zivade::dump_kind(dt.data(), dt.size()), "tov");
  EXPECT_EQ(zivade::dump_kind(dv.data(), 11), nullptr);
  const unsigned char other[12] = {'z', 'i', 'v', 'a', 'd', 'e', 1, 0, 'v', 'a', 'x', 0};
  EXPECT_EQ(zivade::dump_kind(other, 12), nullptr);
  // The CRC in the last four bytes is zlib's of all before it.
  for (const bytes *d : {&dv, &dt}) {
    bytes forged = *d;
    dump_test::forge_crc(&forged);
    EXPECT_EQ(forged, *d);
  }
}

}  // namespace

namespace {

// A tov record after prepare(10) and one value, laid out by hand: alpha is 3/12 = 0.25, so each
// average is a quarter of its input, exactly.
TEST(DumpLayout, TovWorkedByHand) {
  tov_state s;
  tov_init(&s);
  tov_prepare(&s, 10);
  tov_next(&s, 1628.75);
  bytes want = {'z', 'i', 'v', 'a', 'd', 'e', 1, 0, 't', 'o', 'v', 0};
  want.resize(72);
  dump_test::put_i32(&want, 12, 1);   // prepared
  dump_test::put_i32(&want, 16, 10);  // length
  const double s1a = 407.1875, s1b = 101.796875;           // 1628.75 / 4, then / 4
  const double s2a = 139.970703125, s2b = 34.99267578125;  // (1.5 s1a - 0.5 s1b) / 4, then / 4
  const double s3a = 48.11492919921875, s3b = 12.0287322998046875;
  int k = 0;
  for (double d : {s1a, s1b, s2a, s2b, s3a, s3b}) dump_test::put_f64(&want, 20 + 8 * k++, d);
  dump_test::forge_crc(&want);
  EXPECT_EQ(dump_test::dump(s), want);
}

}  // namespace
