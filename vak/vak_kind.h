// The adaptive smoother as a kind of object (module/face.h makes its methods).
#pragma once

#include <cstddef>
#include <cstdint>

#include "format/dump.h"
#include "vak/vak_state.h"

namespace zivade {

struct vak_kind {
  using state = vak_state;
  static constexpr const char *name = "vak";
  // Fixed by the registry's contract with hosts and scripts.
  static constexpr const char *metatable_name = "__vak_metatableregc";
  // prepare(phase, length)
  static constexpr int prepare_count = 2;
  static void reset(vak_state *s) { vak_init(s); }
  static void prepare(vak_state *s, const std::int32_t *numbers) { vak_prepare(s, numbers[0], numbers[1]); }
  static double step(vak_state *s, double x) { return vak_next(s, x); }
  static std::size_t dump(const vak_state &s, unsigned char *out) { return vak_dump(s, out); }
  static const char *load(const unsigned char *data, std::size_t size, vak_state *out) {
    return vak_load(data, size, out);
  }
};

}  // namespace zivade
