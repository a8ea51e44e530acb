// A record's state as bytes that outlive the process: dumps are the same on every platform,
// compiler and Lua version, and a load trusts nothing in them (the layout: docs/state-format.md).
#pragma once

#include <cstddef>

#include "tov/tov_state.h"
#include "vak/vak_state.h"

namespace zivade {

// Room enough for a dump of either kind in every format version this release writes.
constexpr std::size_t dump_max_size = 4096;

// Writes the dump of `s` into `out` (at least dump_max_size bytes) and returns its length.
std::size_t vak_dump(const vak_state &s, unsigned char *out);
std::size_t tov_dump(const tov_state &s, unsigned char *out);

// Null when `data` is a dump of the kind that `out` now holds exactly; otherwise the message
// that says why it was refused, and `out` is untouched.
const char *vak_load(const unsigned char *data, std::size_t size, vak_state *out);
const char *tov_load(const unsigned char *data, std::size_t size, tov_state *out);

// The kind a dump names ("vak" or "tov"), read from its header alone; null when it names none.
// It checks nothing else: the kind's load does.
const char *dump_kind(const unsigned char *data, std::size_t size);

}  // namespace zivade
