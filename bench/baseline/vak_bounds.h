// Baseline: the vak core as it was before the speed work (vak/ at commit 47f9a37), kept
// only to measure the new step against in bench/core_bench.cpp. Do not edit, but for its pow and
// log, which are the build's (math/math_mode.h) as the core's are, so that both modes compare.
// Clamps that keep every position of a record inside its array, whatever bytes the record
// holds (a raw allocation stepped before vak_init, say); a record that was reset never
// leaves these ranges, so they change nothing for it.
#pragma once

#include <cstdint>

#include "baseline/vak_state.h"

namespace vak_baseline {

inline std::int32_t vak_clamp(std::int32_t v, std::int32_t lo, std::int32_t hi) {
  return v < lo ? lo : (v > hi ? hi : v);
}

// The positions and counts the reference window reads. Reset leaves window_low at 0; the
// fill phase rewrites it before any read, so raising it to 1 here is harmless.
inline void vak_bound_window(vak_state *s) {
  s->long_pos = vak_clamp(s->long_pos, 0, 127);
  s->short_pos = vak_clamp(s->short_pos, 0, 10);
  s->fill_count = vak_clamp(s->fill_count, 0, 128);
  s->high_index = vak_clamp(s->high_index, 63, 127);
  s->low_index = vak_clamp(s->low_index, 1, 64);
  s->window_low = vak_clamp(s->window_low, 1, 64);
  s->window_high = vak_clamp(s->window_high, 0, 96);
  s->short_settle = vak_clamp(s->short_settle, 0, 127);
  s->window_settle = vak_clamp(s->window_settle, 0, 127);
}

// The counts the step reads.
inline void vak_bound_step(vak_state *s) {
  s->input_count = vak_clamp(s->input_count, 0, 61);
  s->loop_count = vak_clamp(s->loop_count, 0, 31);
}

}  // namespace vak_baseline
