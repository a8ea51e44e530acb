// A record's state as bytes that outlive the process: dumps are the same on every platform,
// compiler and Lua version, and a load trusts nothing in them (the layout: docs/state-format.md).
// Each kind declares its own dump and load in its folder (vak/vak_dump.h, tov/tov_dump.h).
#pragma once

#include <cstddef>

namespace zivade {

// Room enough for a dump of either kind in every format version this release writes.
constexpr std::size_t dump_max_size = 4096;

// The kind a dump names ("vak" or "tov"), read from its header alone; null when it names none.
// It checks nothing else: the kind's load does.
const char *dump_kind(const unsigned char *data, std::size_t size);

}  // namespace zivade
