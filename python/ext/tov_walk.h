// tov's runs: four records stepped side by side, one per lane of a vector (tov/tov_lanes.h),
// in 256-bit registers where the CPU has them, the records' fields in registers through a tile's
// rows; a block of finite values steps without a test per value.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

#include "python/ext/blocks.h"
#include "tov/tov_lanes.h"
#include "tov/tov_state.h"

namespace zivade_py {

// tov's tiles: four columns at once, a record per lane (tov/tov_lanes.h), the rest one by one;
// both kept in registers through the tile's rows.
#if defined(__GNUC__)
#pragma GCC diagnostic push
// Four-double vectors pass in two SSE registers without AVX: no such value crosses a call here.
#pragma GCC diagnostic ignored "-Wpsabi"
typedef double tov_vector __attribute__((vector_size(4 * sizeof(double))));
constexpr int tov_width = 4;

// Non-zero when the element at p is not finite: the top bit of its exponent field plus one
// exponent step is set exactly when the exponent is all ones (infinity or NaN). Or-ed over a
// block in integer operations, which vectorize.
template <element E>
[[gnu::always_inline]] inline std::uint64_t not_finite_bit(const char *p) {
  if constexpr (E == element::f64) return ((load_raw<std::uint64_t>(p) & 0x7ff0000000000000ULL) + (1ULL << 52)) & (1ULL << 63);
  if constexpr (E == element::f32) return ((load_raw<std::uint32_t>(p) & 0x7f800000U) + (1U << 23)) & 0x80000000U;
  if constexpr (E == element::f16) return ((load_raw<std::uint16_t>(p) & 0x7c00U) + (1U << 10)) & 0x8000U;
  if constexpr (E == element::f80) return std::isfinite(read_element<E>(p)) ? 0 : 1ULL << 63;
  return 0;
}

template <element E>
constexpr std::ptrdiff_t element_size() {
  switch (E) {
    case element::f64: case element::i64: case element::u64: return 8;
    case element::f32: case element::i32: case element::u32: return 4;
    case element::f16: case element::i16: case element::u16: return 2;
    case element::f80: return static_cast<std::ptrdiff_t>(sizeof(long double));
    default: return 1;
  }
}

// Whether every value of a block (`rows` rows of `columns` columns from src) is finite: then the
// block's steps test none. A pass over integer operations, ahead of the step's floating-point ones.
template <element E>
[[gnu::always_inline]] inline bool block_finite(const char *src, std::ptrdiff_t row_stride, std::ptrdiff_t column_stride,
                                                std::size_t rows, std::size_t columns) {
  if constexpr (E == element::f64 || E == element::f32 || E == element::f16 || E == element::f80) {
    constexpr std::ptrdiff_t size = element_size<E>();
    std::uint64_t seen = 0;
    if constexpr (E == element::f64) {
      // Doubles four at a time where four lie side by side: down a column, or across a C-order
      // row of the four columns.
      typedef std::uint64_t bits4 __attribute__((vector_size(32)));
      const bits4 exponent = {0x7ff0000000000000ULL, 0x7ff0000000000000ULL, 0x7ff0000000000000ULL,
                              0x7ff0000000000000ULL};
      const bits4 step = {1ULL << 52, 1ULL << 52, 1ULL << 52, 1ULL << 52};
      bits4 any = {0, 0, 0, 0};
      bits4 v;
      if (row_stride == 8) {
        for (std::size_t c = 0; c < columns; ++c) {
          const char *p = src + static_cast<std::ptrdiff_t>(c) * column_stride;
          std::size_t t = 0;
          for (; t + 4 <= rows; t += 4) {
            std::memcpy(&v, p + static_cast<std::ptrdiff_t>(t) * 8, sizeof v);
            any |= (v & exponent) + step;
          }
          for (; t < rows; ++t) seen |= not_finite_bit<E>(p + static_cast<std::ptrdiff_t>(t) * 8);
        }
        return ((any[0] | any[1] | any[2] | any[3]) >> 63 | seen) == 0;
      }
      if (column_stride == 8 && columns == 4) {
        for (std::size_t t = 0; t < rows; ++t) {
          std::memcpy(&v, src + static_cast<std::ptrdiff_t>(t) * row_stride, sizeof v);
          any |= (v & exponent) + step;
        }
        return ((any[0] | any[1] | any[2] | any[3]) >> 63) == 0;
      }
    }
    if (row_stride == size) {
      for (std::size_t c = 0; c < columns; ++c) {
        const char *p = src + static_cast<std::ptrdiff_t>(c) * column_stride;
        for (std::size_t t = 0; t < rows; ++t) seen |= not_finite_bit<E>(p + static_cast<std::ptrdiff_t>(t) * size);
      }
    } else {
      for (std::size_t t = 0; t < rows; ++t) {
        const char *p = src + static_cast<std::ptrdiff_t>(t) * row_stride;
        for (std::size_t c = 0; c < columns; ++c) seen |= not_finite_bit<E>(p + static_cast<std::ptrdiff_t>(c) * column_stride);
      }
    }
    return seen == 0;
  } else {
    return true;
  }
}

// Four columns from src through the rows t0..t1. Clean: every value finite. Packed: the four
// values of a row and their four results lie side by side (C order doubles), one load and one
// store each.
template <element E, missing_mode M, bool Clean, bool Packed>
[[gnu::always_inline]] inline void tov_rows4(zivade::tov_lanes<tov_vector> &lanes, const char *src, char *dst,
                                             std::size_t count, const input_block &in, const output_block &out) {
  constexpr double q = std::numeric_limits<double>::quiet_NaN();
  const tov_vector nan = {q, q, q, q};
  const std::ptrdiff_t ic = in.column_stride;
  const std::ptrdiff_t oc = out.column_stride;
  const std::ptrdiff_t ir = in.row_stride;
  const std::ptrdiff_t orow = out.row_stride;
  for (std::size_t t = 0; t < count; ++t, src += ir, dst += orow) {
    tov_vector x;
    if constexpr (Packed) {
      std::memcpy(&x, src, sizeof x);
    } else {
      x = tov_vector{read_element<E>(src), read_element<E>(src + ic), read_element<E>(src + 2 * ic),
                     read_element<E>(src + 3 * ic)};
    }
    if constexpr (Clean) {
      zivade::tov_lanes_step(lanes, x, true);
    } else {
      zivade::tov_lanes_step(lanes, x);
    }
    tov_vector y = lanes.stage3_out;
    if (M == missing_mode::nan && !Clean) y = x != x ? nan : y;
    if constexpr (Packed) {
      std::memcpy(dst, &y, sizeof y);
    } else {
      const double y0 = y[0], y1 = y[1], y2 = y[2], y3 = y[3];
      std::memcpy(dst, &y0, sizeof y0);
      std::memcpy(dst + oc, &y1, sizeof y1);
      std::memcpy(dst + 2 * oc, &y2, sizeof y2);
      std::memcpy(dst + 3 * oc, &y3, sizeof y3);
    }
  }
}

template <element E, missing_mode M, bool Clean>
[[gnu::always_inline]] inline void tov_rows1(zivade::tov_lanes<double> &one, const char *src, char *dst,
                                             std::size_t count, std::ptrdiff_t ir, std::ptrdiff_t orow) {
  for (std::size_t t = 0; t < count; ++t, src += ir, dst += orow) {
    const double x = read_element<E>(src);
    if constexpr (Clean) {
      zivade::tov_lanes_step(one, x, true);
    } else {
      zivade::tov_lanes_step(one, x);
    }
    double y = one.stage3_out;
    if (M == missing_mode::nan && !Clean && std::isnan(x)) y = std::numeric_limits<double>::quiet_NaN();
    std::memcpy(dst, &y, sizeof y);
  }
}

template <element E, missing_mode M>
[[gnu::always_inline]] inline void tov_tile(::tov_state *records, std::size_t c0, std::size_t c1, std::size_t t0,
                                            std::size_t t1, const input_block &in, const output_block &out) {
  const std::size_t count = t1 - t0;
  const bool packed = E == element::f64 && in.column_stride == 8 && out.column_stride == 8;
  std::size_t c = c0;
  for (; c + tov_width <= c1; c += tov_width) {
    zivade::tov_lanes<tov_vector> lanes{};
    const char *src = in.data + static_cast<std::ptrdiff_t>(c) * in.column_stride + static_cast<std::ptrdiff_t>(t0) * in.row_stride;
    char *dst = out.data + static_cast<std::ptrdiff_t>(c) * out.column_stride + static_cast<std::ptrdiff_t>(t0) * out.row_stride;
    for (int k = 0; k < tov_width; ++k) zivade::tov_lane_in(lanes, k, records[c + k]);
    const bool clean = block_finite<E>(src, in.row_stride, in.column_stride, count, tov_width);
    if constexpr (E == element::f64) {
      if (packed) {
        if (clean) {
          tov_rows4<E, M, true, true>(lanes, src, dst, count, in, out);
        } else {
          tov_rows4<E, M, false, true>(lanes, src, dst, count, in, out);
        }
        for (int k = 0; k < tov_width; ++k) zivade::tov_lane_out(lanes, k, &records[c + k]);
        continue;
      }
    }
    if (clean) {
      tov_rows4<E, M, true, false>(lanes, src, dst, count, in, out);
    } else {
      tov_rows4<E, M, false, false>(lanes, src, dst, count, in, out);
    }
    for (int k = 0; k < tov_width; ++k) zivade::tov_lane_out(lanes, k, &records[c + k]);
  }
  for (; c < c1; ++c) {
    zivade::tov_lanes<double> one{};
    zivade::tov_lane_in(one, 0, records[c]);
    const char *src = in.data + static_cast<std::ptrdiff_t>(c) * in.column_stride + static_cast<std::ptrdiff_t>(t0) * in.row_stride;
    char *dst = out.data + static_cast<std::ptrdiff_t>(c) * out.column_stride + static_cast<std::ptrdiff_t>(t0) * out.row_stride;
    if (block_finite<E>(src, in.row_stride, 0, count, 1)) {
      tov_rows1<E, M, true>(one, src, dst, count, in.row_stride, out.row_stride);
    } else {
      tov_rows1<E, M, false>(one, src, dst, count, in.row_stride, out.row_stride);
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

}  // namespace zivade_py
