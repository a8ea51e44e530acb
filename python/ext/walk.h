// The loop that feeds columns of a 2-D block of numbers, each to its own record, and writes each
// result where it belongs: plain C++ over raw strided memory, no Python, so that it runs without
// the GIL on any thread. Each column is stepped in time order exactly as n objects would be; the
// order between columns is free, which is what lets threads and tiles share the work.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <type_traits>

#include "python/ext/blocks.h"
#include "python/ext/tov_walk.h"
#include "tov/tov_kind.h"

namespace zivade_py {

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
