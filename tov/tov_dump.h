// The cascade smoother's record as a dump (the format: docs/state-format.md, the frame every
// kind shares: format/frame.h).
#pragma once

#include <cstddef>

#include "tov/tov_state.h"

namespace zivade {

// Writes the dump of `s` into `out` (at least dump_max_size bytes) and returns its length.
std::size_t tov_dump(const tov_state &s, unsigned char *out);

// Null when `data` is a tov dump that `out` now holds exactly; otherwise the message that says
// why it was refused, and `out` is untouched.
const char *tov_load(const unsigned char *data, std::size_t size, tov_state *out);

}  // namespace zivade
