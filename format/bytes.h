// Little-endian fixed-width integers and IEEE doubles, written and read by value (a double by its
// bit pattern), so the bytes do not depend on the platform's memory layout.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace zivade {

// Spelled out byte by byte, with no loop: the same code at every optimization level.
inline void put_u32(unsigned char *out, std::uint32_t v) {
  out[0] = static_cast<unsigned char>(v);
  out[1] = static_cast<unsigned char>(v >> 8);
  out[2] = static_cast<unsigned char>(v >> 16);
  out[3] = static_cast<unsigned char>(v >> 24);
}

inline std::uint32_t get_u32(const unsigned char *in) {
  return static_cast<std::uint32_t>(in[0]) | static_cast<std::uint32_t>(in[1]) << 8 |
         static_cast<std::uint32_t>(in[2]) << 16 | static_cast<std::uint32_t>(in[3]) << 24;
}

inline void put_u64(unsigned char *out, std::uint64_t v) {
  put_u32(out, static_cast<std::uint32_t>(v));
  put_u32(out + 4, static_cast<std::uint32_t>(v >> 32));
}

inline std::uint64_t get_u64(const unsigned char *in) {
  return static_cast<std::uint64_t>(get_u32(in)) | static_cast<std::uint64_t>(get_u32(in + 4)) << 32;
}

inline std::uint64_t double_bits(double d) {
  std::uint64_t b;
  std::memcpy(&b, &d, sizeof b);
  return b;
}

inline double bits_double(std::uint64_t b) {
  double d;
  std::memcpy(&d, &b, sizeof d);
  return d;
}

// Appends fields to a buffer that has room for them.
struct byte_writer {
  unsigned char *out;
  std::size_t pos;
  void i32(std::int32_t v) {
    put_u32(out + pos, static_cast<std::uint32_t>(v));
    pos += 4;
  }
  void f64(double v) {
    put_u64(out + pos, double_bits(v));
    pos += 8;
  }
  // A kind's list of fields visits each one with the writer, and with the reader to load.
  void operator()(std::int32_t v) { i32(v); }
  void operator()(double v) { f64(v); }
};

// Reads fields from a buffer whose length the caller has checked.
struct byte_reader {
  const unsigned char *in;
  std::size_t pos;
  std::int32_t i32() {
    const std::uint32_t u = get_u32(in + pos);
    pos += 4;
    // Two's complement by value: no implementation-defined conversion of large unsigned values.
    return u <= 0x7fffffffu ? static_cast<std::int32_t>(u)
                            : static_cast<std::int32_t>(u - 0x80000000u) - 0x7fffffff - 1;
  }
  double f64() {
    const double d = bits_double(get_u64(in + pos));
    pos += 8;
    return d;
  }
  void operator()(std::int32_t &v) { v = i32(); }
  void operator()(double &v) { v = f64(); }
};

}  // namespace zivade
