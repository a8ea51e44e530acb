// The adaptive smoother's record as a dump (the format: docs/state-format.md, the frame every
// kind shares: format/frame.h).
#pragma once

#include <cstddef>

#include "vak/vak_state.h"

namespace zivade {

// Writes the dump of `s` into `out` (at least dump_max_size bytes) and returns its length.
std::size_t vak_dump(const vak_state &s, unsigned char *out);

// Null when `data` is a vak dump that `out` now holds exactly; otherwise the message that says
// why it was refused, and `out` is untouched.
const char *vak_load(const unsigned char *data, std::size_t size, vak_state *out);

}  // namespace zivade
