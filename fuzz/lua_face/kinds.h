// The kinds of object the Lua-face targets drive, taken from the module's own descriptors
// (vak/vak_kind.h, tov/tov_kind.h): names, record sizes, and the core functions that step each
// object's shadow and dump and load records. A new kind is one more entry in `kinds`, in the order module/kinds.cpp
// registers the kinds; everything else in the targets follows from the table.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tov/tov_kind.h"
#include "vak/vak_kind.h"

namespace lua_face {

// A method call passes at most two numbers after its object; the rest of a prepare's numbers
// read as 0, as the module reads missing arguments.
constexpr int max_prepare_count = 4;

struct kind_info {
  const char *name;            // the constructor's name in the module table
  const char *metatable_name;  // the registry name of its "rawdata" metatable
  std::size_t record_size;
  std::size_t record_align;
  int prepare_count;  // how many numbers "prepare" reads, from argument 2 on
  void (*reset)(void *record);
  void (*prepare)(void *record, const std::int32_t *numbers);
  double (*step)(void *record, double x);
  // The record's dump into out (zivade::dump_max_size bytes), its length returned.
  std::size_t (*dump)(const void *record, unsigned char *out);
  // Null when the record now holds the dump; else the refusal, the record untouched.
  const char *(*load)(const unsigned char *data, std::size_t size, void *record);
};

// A descriptor's functions on an untyped record, for the table.
template <typename Kind>
struct kind_adapter {
  using state = typename Kind::state;
  static_assert(Kind::prepare_count <= max_prepare_count, "max_prepare_count is too small for this kind");
  static void reset(void *r) { Kind::reset(static_cast<state *>(r)); }
  static void prepare(void *r, const std::int32_t *numbers) { Kind::prepare(static_cast<state *>(r), numbers); }
  static double step(void *r, double x) { return Kind::step(static_cast<state *>(r), x); }
  static std::size_t dump(const void *r, unsigned char *out) { return Kind::dump(*static_cast<const state *>(r), out); }
  static const char *load(const unsigned char *data, std::size_t size, void *r) {
    return Kind::load(data, size, static_cast<state *>(r));
  }
};

template <typename Kind>
constexpr kind_info describe() {
  using adapter = kind_adapter<Kind>;
  return {Kind::name,          Kind::metatable_name, sizeof(typename Kind::state), alignof(typename Kind::state),
          Kind::prepare_count, adapter::reset,       adapter::prepare,             adapter::step,
          adapter::dump,       adapter::load};
}

inline constexpr kind_info kinds[] = {describe<zivade::vak_kind>(), describe<zivade::tov_kind>()};
constexpr int kind_count = sizeof kinds / sizeof kinds[0];

constexpr std::size_t largest_record() {
  std::size_t size = 0;
  for (const kind_info &k : kinds) size = k.record_size > size ? k.record_size : size;
  return size;
}

constexpr std::size_t strictest_record_align() {
  std::size_t align = 1;
  for (const kind_info &k : kinds) align = k.record_align > align ? k.record_align : align;
  return align;
}

// Room for a record of any kind: an object's shadow, or the copy a judge steps.
struct any_record {
  alignas(strictest_record_align()) unsigned char bytes[largest_record()];
};

}  // namespace lua_face
