// The cascade smoother's record as a dump, and the load that checks it (docs/state-format.md).
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "format/bytes.h"
#include "format/dump.h"
#include "tov/tov_dump.h"
#include "format/frame.h"
#include "tov/tov_state.h"

namespace zivade {

namespace {

// Format version 1's fields in order. Derived values are left out: alpha and one_minus_alpha
// (from the length) and each stage's output (1.5 x its first average - 0.5 x its second).
template <class Record, class Visit>
void fields_v1(Record &s, Visit &&visit) {
  visit(s.prepared);
  visit(s.length);
  visit(s.stage1_a);
  visit(s.stage1_b);
  visit(s.stage2_a);
  visit(s.stage2_b);
  visit(s.stage3_a);
  visit(s.stage3_b);
}

constexpr std::size_t size_v1 = dump_header_size + 2 * 4 + 6 * 8 + dump_crc_size;
static_assert(size_v1 <= dump_max_size, "a tov dump fits in dump_max_size");

// The step's own formula for a stage's output.
double stage_out(double first, double second) { return 1.5 * first - 0.5 * second; }

const char *load_v1(const unsigned char *data, std::size_t size, tov_state *out) {
  if (const char *e = dump_check_frame(data, size, size_v1)) return e;
  tov_state s;
  tov_init(&s);
  byte_reader r{data, dump_header_size};
  fields_v1(s, r);
  if (s.prepared != 0 && s.prepared != 1) return "zivade: dump field out of range: prepared";
  if (s.prepared == 0) {
    if (s.length != 0) return "zivade: dump field out of range: length";
    // Without a factor every step leaves every average at +0.0.
    for (double d : {s.stage1_a, s.stage1_b, s.stage2_a, s.stage2_b, s.stage3_a, s.stage3_b})
      if (double_bits(d) != 0) return "zivade: dump field out of range: stage averages";
  } else {
    tov_prepare(&s, s.length);
  }
  s.stage1_out = stage_out(s.stage1_a, s.stage1_b);
  s.stage2_out = stage_out(s.stage2_a, s.stage2_b);
  s.stage3_out = stage_out(s.stage3_a, s.stage3_b);
  std::memcpy(out, &s, sizeof s);
  return nullptr;
}

}  // namespace

std::size_t tov_dump(const tov_state &s, unsigned char *out) {
  byte_writer w{out, dump_begin(out, "tov")};
  fields_v1(s, w);
  return dump_end(out, w.pos);
}

const char *tov_load(const unsigned char *data, std::size_t size, tov_state *out) {
  std::uint16_t version = 0;
  if (const char *e = dump_open(data, size, "tov", &version)) return e;
  switch (version) {
    case 1:
      return load_v1(data, size, out);
    default:
      return "zivade: dump format version not known";
  }
}

}  // namespace zivade
