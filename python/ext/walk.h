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
#include <type_traits>

#include "python/ext/extended.h"
#include "tov/tov_kind.h"
#include "tov/tov_lanes.h"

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

template <typename Kind>
constexpr bool step_a_copy = sizeof(typename Kind::state) <= 256;

template <typename Kind, element E, missing_mode M>
inline void walk_column(typename Kind::state *record, std::size_t t0, std::size_t t1, const char *src,
                        std::ptrdiff_t src_stride, char *dst, std::ptrdiff_t dst_stride) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  typename Kind::state local;
  if constexpr (step_a_copy<Kind>) local = *record;
  typename Kind::state *s = step_a_copy<Kind> ? &local : record;
  for (std::size_t t = t0; t < t1; ++t) {
    const double x = read_element<E>(src + static_cast<std::ptrdiff_t>(t) * src_stride);
    double y = Kind::step(s, x);
    if (M == missing_mode::nan && std::isnan(x)) y = nan;
    std::memcpy(dst + static_cast<std::ptrdiff_t>(t) * dst_stride, &y, sizeof y);
  }
  if constexpr (step_a_copy<Kind>) *record = local;
}

// tov's tiles: four columns at once, a record per lane (tov/tov_lanes.h), the rest one by one;
// both kept in registers through the tile's rows.
#if defined(__GNUC__)
#pragma GCC diagnostic push
// Four-double vectors pass in two SSE registers without AVX: no such value crosses a call here.
#pragma GCC diagnostic ignored "-Wpsabi"
typedef double tov_vector __attribute__((vector_size(4 * sizeof(double))));
constexpr int tov_width = 4;

template <element E, missing_mode M>
[[gnu::always_inline]] inline void tov_tile(::tov_state *records, std::size_t c0, std::size_t c1, std::size_t t0,
                                            std::size_t t1, const input_block &in, const output_block &out) {
  constexpr double q = std::numeric_limits<double>::quiet_NaN();
  const tov_vector nan = {q, q, q, q};
  std::size_t c = c0;
  for (; c + tov_width <= c1; c += tov_width) {
    zivade::tov_lanes<tov_vector> lanes{};
    const char *src = in.data + static_cast<std::ptrdiff_t>(c) * in.column_stride + static_cast<std::ptrdiff_t>(t0) * in.row_stride;
    char *dst = out.data + static_cast<std::ptrdiff_t>(c) * out.column_stride + static_cast<std::ptrdiff_t>(t0) * out.row_stride;
    const std::ptrdiff_t ic = in.column_stride;
    const std::ptrdiff_t oc = out.column_stride;
    for (int k = 0; k < tov_width; ++k) zivade::tov_lane_in(lanes, k, records[c + k]);
    const std::ptrdiff_t ir = in.row_stride;
    const std::ptrdiff_t orow = out.row_stride;
    for (std::size_t t = t0; t < t1; ++t, src += ir, dst += orow) {
      const tov_vector x = {read_element<E>(src), read_element<E>(src + ic), read_element<E>(src + 2 * ic),
                            read_element<E>(src + 3 * ic)};
      zivade::tov_lanes_step(lanes, x);
      tov_vector y = lanes.stage3_out;
      if (M == missing_mode::nan) y = x != x ? nan : y;
      const double y0 = y[0], y1 = y[1], y2 = y[2], y3 = y[3];
      std::memcpy(dst, &y0, sizeof y0);
      std::memcpy(dst + oc, &y1, sizeof y1);
      std::memcpy(dst + 2 * oc, &y2, sizeof y2);
      std::memcpy(dst + 3 * oc, &y3, sizeof y3);
    }
    for (int k = 0; k < tov_width; ++k) zivade::tov_lane_out(lanes, k, &records[c + k]);
  }
  for (; c < c1; ++c) {
    zivade::tov_lanes<double> one{};
    zivade::tov_lane_in(one, 0, records[c]);
    const char *src = in.data + static_cast<std::ptrdiff_t>(c) * in.column_stride + static_cast<std::ptrdiff_t>(t0) * in.row_stride;
    char *dst = out.data + static_cast<std::ptrdiff_t>(c) * out.column_stride + static_cast<std::ptrdiff_t>(t0) * out.row_stride;
    const std::ptrdiff_t ir = in.row_stride;
    const std::ptrdiff_t orow = out.row_stride;
    for (std::size_t t = t0; t < t1; ++t, src += ir, dst += orow) {
      const double x = read_element<E>(src);
      zivade::tov_lanes_step(one, x);
      double y = one.stage3_out;
      if (M == missing_mode::nan && std::isnan(x)) y = std::numeric_limits<double>::quiet_NaN();
      std::memcpy(dst, &y, sizeof y);
    }
    zivade::tov_lane_out(one, 0, &records[c]);
  }
}

template <element E, missing_mode M>
[[gnu::always_inline]] inline void tov_walk_body(::tov_state *records, std::size_t first, std::size_t last,
                                                 std::size_t rows, const input_block &in, const output_block &out) {
  const tile_shape tile = tile_for(in);
  for (std::size_t t0 = 0; t0 < rows; t0 += tile.rows) {
    const std::size_t t1 = rows - t0 < tile.rows ? rows : t0 + tile.rows;
    for (std::size_t c0 = first; c0 < last; c0 += tile.columns) {
      tov_tile<E, M>(records, c0, last - c0 < tile.columns ? last : c0 + tile.columns, t0, t1, in, out);
    }
  }
}

template <element E, missing_mode M>
void tov_walk_plain(::tov_state *records, std::size_t first, std::size_t last, std::size_t rows,
                    const input_block &in, const output_block &out) {
  tov_walk_body<E, M>(records, first, last, rows, in, out);
}

#if defined(__x86_64__) || defined(__i386__)
// The same operations in 256-bit registers, where the CPU has them (the bits cannot differ: the
// build contracts nothing into fused multiply-adds).
template <element E, missing_mode M>
[[gnu::target("avx2")]] void tov_walk_avx2(::tov_state *records, std::size_t first, std::size_t last,
                                           std::size_t rows, const input_block &in, const output_block &out) {
  tov_walk_body<E, M>(records, first, last, rows, in, out);
}

inline bool has_avx2() {
  static const bool yes = __builtin_cpu_supports("avx2") != 0;
  return yes;
}
#endif

template <element E, missing_mode M>
void tov_walk(::tov_state *records, std::size_t first, std::size_t last, std::size_t rows,
              const input_block &in, const output_block &out) {
#if defined(__x86_64__) || defined(__i386__)
  if (has_avx2()) return tov_walk_avx2<E, M>(records, first, last, rows, in, out);
#endif
  tov_walk_plain<E, M>(records, first, last, rows, in, out);
}
#pragma GCC diagnostic pop
#endif

template <typename Kind, element E, missing_mode M>
void walk_typed(typename Kind::state *records, std::size_t first, std::size_t last, std::size_t rows,
                const input_block &in, const output_block &out) {
#if defined(__GNUC__)
  if constexpr (std::is_same_v<Kind, zivade::tov_kind>) return tov_walk<E, M>(records, first, last, rows, in, out);
#endif
  const tile_shape tile = tile_for(in);
  for (std::size_t t0 = 0; t0 < rows; t0 += tile.rows) {
    const std::size_t t1 = rows - t0 < tile.rows ? rows : t0 + tile.rows;
    for (std::size_t c0 = first; c0 < last; c0 += tile.columns) {
      const std::size_t c1 = last - c0 < tile.columns ? last : c0 + tile.columns;
      for (std::size_t c = c0; c < c1; ++c) {
        walk_column<Kind, E, M>(&records[c], t0, t1, in.data + static_cast<std::ptrdiff_t>(c) * in.column_stride,
                                in.row_stride, out.data + static_cast<std::ptrdiff_t>(c) * out.column_stride,
                                out.row_stride);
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
