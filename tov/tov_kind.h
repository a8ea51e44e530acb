// The cascade smoother as a kind of object (module/face.h makes its methods).
#pragma once

#include <cstddef>
#include <cstdint>

#include "tov/tov_dump.h"
#include "tov/tov_state.h"

namespace zivade {

struct tov_kind {
  using state = tov_state;
  static constexpr const char *name = "tov";
  // Fixed by the registry's contract with hosts and scripts.
  static constexpr const char *metatable_name = "__tov_metatableregc";
  // prepare(length)
  static constexpr int prepare_count = 1;
  static void reset(tov_state *s) { tov_init(s); }
  static void prepare(tov_state *s, const std::int32_t *numbers) { tov_prepare(s, numbers[0]); }
  static double step(tov_state *s, double x) { return tov_next(s, x); }
  // step over in[0..n-1] into out (null: nowhere; it may be in), the record in registers meanwhile
  // (tov_run: step's very bits); returns the last result. The C library's run takes it.
  static double run_array(tov_state *s, const double *in, double *out, std::size_t n) { return tov_run(s, in, out, n); }
  static std::size_t dump(const tov_state &s, unsigned char *out) { return tov_dump(s, out); }
  static const char *load(const unsigned char *data, std::size_t size, tov_state *out) {
    return tov_load(data, size, out);
  }
};

}  // namespace zivade
