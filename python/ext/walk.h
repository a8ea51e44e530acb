// The loop that feeds columns of a 2-D block of numbers, each to its own record, and writes each
// result where it belongs: plain C++ over raw strided memory, no Python, so that it runs without
// the GIL on any thread. Each column is stepped in time order exactly as n objects would be; the
// order between columns is free, which is what lets threads and tiles share the work.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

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

// Tiles of `tile_rows` rows by `tile_columns` columns: inside a tile, row by row, the tile's
// columns in turn, so that the independent records' steps overlap in the CPU and the tile's
// input and output stay in the first-level cache in either layout.
constexpr std::size_t tile_rows = 128;

template <typename Kind>
constexpr std::size_t tile_columns() {
  // A vak record is 2.8 kB: four of them and their tables fit beside the tile in cache.
  return sizeof(typename Kind::state) > 1024 ? 4 : 16;
}

template <typename Kind, element E, missing_mode M>
void walk_typed(typename Kind::state *records, std::size_t first, std::size_t last, std::size_t rows,
                const input_block &in, const output_block &out) {
  constexpr std::size_t width = tile_columns<Kind>();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (std::size_t t0 = 0; t0 < rows; t0 += tile_rows) {
    const std::size_t t1 = rows - t0 < tile_rows ? rows : t0 + tile_rows;
    for (std::size_t c0 = first; c0 < last; c0 += width) {
      const std::size_t c1 = last - c0 < width ? last : c0 + width;
      for (std::size_t t = t0; t < t1; ++t) {
        const char *src = in.data + static_cast<std::ptrdiff_t>(t) * in.row_stride;
        char *dst = out.data + static_cast<std::ptrdiff_t>(t) * out.row_stride;
        for (std::size_t c = c0; c < c1; ++c) {
          const double x = read_element<E>(src + static_cast<std::ptrdiff_t>(c) * in.column_stride);
          double y = Kind::step(&records[c], x);
          if (M == missing_mode::nan && std::isnan(x)) y = nan;
          std::memcpy(dst + static_cast<std::ptrdiff_t>(c) * out.column_stride, &y, sizeof y);
        }
      }
    }
  }
}

// Feeds columns first..last-1 (records[c] takes column c) through all rows. The caller has set
// the standard floating-point state on this thread.
template <typename Kind, missing_mode M>
void walk_mode(typename Kind::state *records, std::size_t first, std::size_t last, std::size_t rows,
               const input_block &in, const output_block &out) {
  switch (in.type) {
    case element::f64: return walk_typed<Kind, element::f64, M>(records, first, last, rows, in, out);
    case element::f32: return walk_typed<Kind, element::f32, M>(records, first, last, rows, in, out);
    case element::f16: return walk_typed<Kind, element::f16, M>(records, first, last, rows, in, out);
    case element::f80: return walk_typed<Kind, element::f80, M>(records, first, last, rows, in, out);
    case element::i8: return walk_typed<Kind, element::i8, M>(records, first, last, rows, in, out);
    case element::i16: return walk_typed<Kind, element::i16, M>(records, first, last, rows, in, out);
    case element::i32: return walk_typed<Kind, element::i32, M>(records, first, last, rows, in, out);
    case element::i64: return walk_typed<Kind, element::i64, M>(records, first, last, rows, in, out);
    case element::u8: return walk_typed<Kind, element::u8, M>(records, first, last, rows, in, out);
    case element::u16: return walk_typed<Kind, element::u16, M>(records, first, last, rows, in, out);
    case element::u32: return walk_typed<Kind, element::u32, M>(records, first, last, rows, in, out);
    case element::u64: return walk_typed<Kind, element::u64, M>(records, first, last, rows, in, out);
  }
}

template <typename Kind>
void walk(typename Kind::state *records, std::size_t first, std::size_t last, std::size_t rows,
          const input_block &in, const output_block &out, missing_mode mode) {
  if (mode == missing_mode::nan) {
    walk_mode<Kind, missing_mode::nan>(records, first, last, rows, in, out);
  } else {
    walk_mode<Kind, missing_mode::hold>(records, first, last, rows, in, out);
  }
}

}  // namespace zivade_py
