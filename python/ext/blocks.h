// How the runs see their numbers: the element types read in place, a 2-D block by its first
// element and strides, the missing= modes and the tiles the loops walk. Plain C++, no Python.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "python/ext/extended.h"

namespace zivade_py {

// The element types read in place (native byte order); anything else is cast to float64 first.
enum class element { f64, f32, f16, f80, i8, i16, i32, i64, u8, u16, u32, u64 };

template <typename T>
inline T load_raw(const char *p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// IEEE half to double: exact, in integer arithmetic, as numpy's own cast makes it (NaNs keep
// their payload, which nothing downstream looks at).
inline double half_to_double(std::uint16_t h) {
  const std::uint64_t sign = static_cast<std::uint64_t>(h >> 15) << 63;
  const unsigned e = (h >> 10) & 0x1f;
  std::uint64_t m = h & 0x3ff;
  std::uint64_t bits = sign;
  if (e == 0x1f) {
    bits |= 0x7ff0000000000000ULL | (m << 42);
  } else if (e != 0) {
    bits |= (static_cast<std::uint64_t>(e - 15 + 1023) << 52) | (m << 42);
  } else if (m != 0) {
    // A subnormal half, m x 2^-24, is a normal double: shift its leading one to bit 10.
    int exponent = -14;
    while ((m & 0x400) == 0) {
      m <<= 1;
      --exponent;
    }
    bits |= (static_cast<std::uint64_t>(exponent + 1023) << 52) | ((m & 0x3ff) << 42);
  }
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

template <element E>
inline double read_element(const char *p) {
  if constexpr (E == element::f64) return load_raw<double>(p);
  if constexpr (E == element::f32) return static_cast<double>(load_raw<float>(p));
  if constexpr (E == element::f16) return half_to_double(load_raw<std::uint16_t>(p));
  if constexpr (E == element::f80) return extended_to_double(load_raw<std::uint64_t>(p), load_raw<std::uint16_t>(p + 8));
  if constexpr (E == element::i8) return static_cast<double>(load_raw<std::int8_t>(p));
  if constexpr (E == element::i16) return static_cast<double>(load_raw<std::int16_t>(p));
  if constexpr (E == element::i32) return static_cast<double>(load_raw<std::int32_t>(p));
  if constexpr (E == element::i64) return static_cast<double>(load_raw<std::int64_t>(p));
  if constexpr (E == element::u8) return static_cast<double>(load_raw<std::uint8_t>(p));
  if constexpr (E == element::u16) return static_cast<double>(load_raw<std::uint16_t>(p));
  if constexpr (E == element::u32) return static_cast<double>(load_raw<std::uint32_t>(p));
  if constexpr (E == element::u64) return static_cast<double>(load_raw<std::uint64_t>(p));
}

// A 2-D block by its first element and its strides in bytes (rows are time, columns instruments).
struct input_block {
  const char *data;
  std::ptrdiff_t row_stride;
  std::ptrdiff_t column_stride;
  element type;
};

struct output_block {
  char *data;
  std::ptrdiff_t row_stride;
  std::ptrdiff_t column_stride;
};

// hold: a non-finite value gives the current output, as next does; nan: a NaN value gives NaN
// (the one quiet NaN numpy writes, whatever the input's payload), the state kept in both.
enum class missing_mode { hold, nan };

// The loops walk tiles of a few rows by a few columns, a column (or four, for tov) at a time
// inside a tile, with the record's fields in registers through the tile's rows. A tile's input and
// output stay in cache: in C order a tile spans a few rows of a stretch of columns (a few pages,
// walked along), in Fortran order many rows of a few columns.
struct tile_shape {
  std::size_t rows;
  std::size_t columns;
};

inline tile_shape tile_for(const input_block &in) {
  const std::ptrdiff_t across = in.column_stride < 0 ? -in.column_stride : in.column_stride;
  const std::ptrdiff_t down = in.row_stride < 0 ? -in.row_stride : in.row_stride;
  // Measured on a 2000-column panel of doubles; the shapes around these were within a few percent.
  if (across <= down) return tile_shape{32, 256};
  return tile_shape{512, 8};
}

}  // namespace zivade_py
