// The C functions every kind shares, from its descriptor (vak/vak_kind.h, tov/tov_kind.h): the
// floating-point bracket, peek on a copy, run over arrays and the dump's capacity are written once.
// capi/api.cpp names them zivade_<kind>_*. A descriptor with run_array(state *, in, out, n) has
// run go through it (a loop of step with the record in registers); the others loop over step.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

#include "capi/refusals.h"
#include "format/dump.h"
#include "module/fp_env.h"

namespace zivade {

template <typename Kind, typename = void>
struct has_run_array : std::false_type {};
template <typename Kind>
struct has_run_array<Kind, std::void_t<decltype(&Kind::run_array)>> : std::true_type {};

template <typename Kind>
struct kind_calls {
  using state = typename Kind::state;

  // Only zeroes and infinities are stored: no arithmetic, so no bracket.
  static void init(void *r) { Kind::reset(static_cast<state *>(r)); }

  static void prepare(void *r, const std::int32_t *numbers) {
    const fp_saved host = fp_enter();
    Kind::prepare(static_cast<state *>(r), numbers);
    fp_leave(host);
  }

  static double next(void *r, double x) {
    const fp_saved host = fp_enter();
    const double y = Kind::step(static_cast<state *>(r), x);
    fp_settle(y);
    fp_leave(host);
    return y;
  }

  // The caller's record stays as it was, even while the step runs: only the copy is written.
  static double peek(const void *r, double x) {
    state copy;
    std::memcpy(&copy, r, sizeof copy);
    const fp_saved host = fp_enter();
    const double y = Kind::step(&copy, x);
    fp_settle(y);
    fp_leave(host);
    return y;
  }

  // Each value is read before its result is written, so out may be in itself.
  static double run(void *r, const double *in, double *out, std::size_t n) {
    state *s = static_cast<state *>(r);
    const fp_saved host = fp_enter();
    double y = std::numeric_limits<double>::quiet_NaN();
    if constexpr (has_run_array<Kind>::value) {
      if (n > 0) y = Kind::run_array(s, in, out, n);
    } else if (out != nullptr) {
      for (std::size_t i = 0; i < n; ++i) out[i] = y = Kind::step(s, in[i]);
    } else {
      for (std::size_t i = 0; i < n; ++i) y = Kind::step(s, in[i]);
    }
    fp_settle(y);
    fp_leave(host);
    return y;
  }

  // Bits only, no arithmetic; the whole dump or nothing reaches the buffer.
  static std::size_t dump(const void *r, unsigned char *buffer, std::size_t capacity) {
    unsigned char bytes[dump_max_size];
    const std::size_t size = Kind::dump(*static_cast<const state *>(r), bytes);
    if (buffer != nullptr && size <= capacity) std::memcpy(buffer, bytes, size);
    return size;
  }

  // The loader recomputes what the parameters derive, in the standard state.
  static int load(void *r, const unsigned char *bytes, std::size_t length) {
    if (bytes == nullptr) length = 0;
    const fp_saved host = fp_enter();
    const char *refusal = Kind::load(bytes, length, static_cast<state *>(r));
    fp_settle(refusal);
    fp_leave(host);
    return refusal_code(refusal);
  }
};

}  // namespace zivade
