// The adaptive smoother's record as a dump, and the load that checks every field against what
// init, prepare and next can make of a record (docs/state-format.md). push_volatility is a piece
// of next, not an operation of the object: a record it pushed outside a step is refused.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <limits>

#include "format/bytes.h"
#include "format/dump.h"
#include "vak/vak_dump.h"
#include "format/frame.h"
#include "vak/vak_state.h"
#include "vak/vak_sums.h"

namespace zivade {

namespace {

// Format version 1's fields in order, for the dump and the load alike. Derived values are left
// out: the parameters and their cache (from phase and length), first_call and loop_count (from
// input_count), the filled region and the window (from fill_count), and position 0 of each array.
template <class Record, class Visit>
void fields_v1(Record &s, Visit &&visit) {
  visit(s.prepared);
  visit(s.phase);
  visit(s.length);
  visit(s.input_count);
  visit(s.fill_count);
  visit(s.long_pos);
  visit(s.short_pos);
  visit(s.short_settle);
  visit(s.window_settle);
  visit(s.list_disordered);
  visit(s.upper_band);
  visit(s.lower_band);
  visit(s.ema1);
  visit(s.detrend);
  visit(s.output_step);
  visit(s.output);
  visit(s.short_sum);
  visit(s.short_sum_error);
  visit(s.short_settle_size);
  visit(s.window_sum);
  visit(s.window_sum_error);
  visit(s.window_settle_size);
  for (int k = 1; k <= 10; ++k) visit(s.short_ring[k]);
  for (int k = 1; k <= 127; ++k) visit(s.long_ring[k]);
  for (int k = 1; k <= 127; ++k) visit(s.sorted_list[k]);
  for (int k = 1; k <= 61; ++k) visit(s.first_inputs[k]);
}

constexpr std::size_t size_v1 = dump_header_size + 10 * 4 + (12 + 10 + 127 + 127 + 61) * 8 + dump_crc_size;
static_assert(size_v1 <= dump_max_size, "a vak dump fits in dump_max_size");

bool is_zero(double d) { return double_bits(d) == 0; }
bool same(double a, double b) { return double_bits(a) == double_bits(b) || (a != a && b != b); }

// The filled region and the window as fill_count pushes leave them: the region grows from 64,
// up first, then down, and holds 127 entries from the 127th push on.
void derive_window(vak_state *s) {
  const std::int32_t filled = s->fill_count < 127 ? s->fill_count : 127;
  s->high_index = 63 + (filled + 1) / 2;
  s->low_index = 64 - filled / 2;
  if (s->fill_count > 0) {
    s->window_high = std::min(s->high_index, std::int32_t{96});
    s->window_low = std::max(s->low_index, std::int32_t{32});
  }
}

// Only next pushes: nothing before the 31st input, which replays 30 values; one push for every
// later input. Up to the 60th input the count of pushes is thus input_count - 1; input_count
// stays at 61 from there on while the pushes go on to 128, where fill_count saturates.
bool fill_follows_inputs(std::int32_t fill, std::int32_t inputs) {
  if (inputs <= 30) return fill == 0;
  if (inputs <= 60) return fill == inputs - 1;
  return fill >= 60 && fill <= 128;
}

// The positions the pushes move down from the top, wrapping: fill_count pushes in the fill
// phase, any number in the steady phase (where every pair of positions is some count's: 127 and
// 10 have no common factor).
bool ring_position_ok(std::int32_t pos, std::int32_t fill, std::int32_t ring) {
  if (fill == 0) return pos == 0;
  if (fill <= 127) return pos == ring - (fill - 1) % ring;
  return pos >= 1 && pos <= ring;
}

// Positions 1..127 of sorted_list ascend and hold exactly the values that the ring and the
// placeholders the fill phase has not replaced yet put there (compared as values: a search
// that meets -0.0 for 0.0 removes either).
bool list_mirrors_ring(const vak_state &s) {
  const double inf = std::numeric_limits<double>::infinity();
  double expected[127];
  int n = 0;
  const int data_from = s.fill_count <= 127 ? 128 - s.fill_count : 1;
  for (int k = data_from; k <= 127; ++k) expected[n++] = s.long_ring[k];
  for (int k = 1; k < s.low_index; ++k) expected[n++] = -inf;
  for (int k = s.high_index + 1; k <= 127; ++k) expected[n++] = inf;
  if (n != 127) return false;
  for (int k = 0; k < 127; ++k)
    if (expected[k] != expected[k]) return false;
  for (int k = 1; k <= 127; ++k)
    if (s.sorted_list[k] != s.sorted_list[k]) return false;
  for (int k = 1; k < 127; ++k)
    if (!(s.sorted_list[k] <= s.sorted_list[k + 1])) return false;
  std::sort(expected, expected + 127);
  for (int k = 0; k < 127; ++k)
    if (!(expected[k] == s.sorted_list[k + 1])) return false;
  return true;
}

// Null when the decoded record is one the operations can make; else the field's message.
const char *check(const vak_state &s) {
  if (s.prepared != 0 && s.prepared != 1) return "zivade: dump field out of range: prepared";
  if (s.prepared == 0 && s.phase != 0) return "zivade: dump field out of range: phase";
  if (s.prepared == 0 && s.length != 0) return "zivade: dump field out of range: length";
  if (s.input_count < 0 || s.input_count > 61) return "zivade: dump field out of range: input_count";
  const std::int32_t fill = s.fill_count;
  if (!fill_follows_inputs(fill, s.input_count)) return "zivade: dump field out of range: fill_count";
  if (!ring_position_ok(s.long_pos, fill, 127)) return "zivade: dump field out of range: long_pos";
  if (!ring_position_ok(s.short_pos, fill, 10)) return "zivade: dump field out of range: short_pos";
  if (s.short_settle < 0 || s.short_settle > vak_settle_pushes) return "zivade: dump field out of range: short_settle";
  // The fill phase sums its window afresh on every push and never counts settling pushes.
  if (s.window_settle < 0 || s.window_settle > vak_settle_pushes || (fill <= 127 && s.window_settle != 0))
    return "zivade: dump field out of range: window_settle";
  if ((s.list_disordered != 0 && s.list_disordered != 1) || (fill == 0 && s.list_disordered != 0))
    return "zivade: dump field out of range: list_disordered";

  // The step's values before the 31st input, and as the 31st leaves them.
  if (s.input_count <= 30) {
    const struct {
      double value;
      const char *message;
    } untouched[] = {{s.upper_band, "zivade: dump field out of range: upper_band"},
                     {s.lower_band, "zivade: dump field out of range: lower_band"},
                     {s.ema1, "zivade: dump field out of range: ema1"},
                     {s.detrend, "zivade: dump field out of range: detrend"},
                     {s.output_step, "zivade: dump field out of range: output_step"},
                     {s.output, "zivade: dump field out of range: output"}};
    for (const auto &u : untouched)
      if (!is_zero(u.value)) return u.message;
  } else if (s.input_count == 31) {
    if (!is_zero(s.detrend)) return "zivade: dump field out of range: detrend";
    if (!same(s.ema1, s.first_inputs[31])) return "zivade: dump field out of range: ema1";
    if (!same(s.output, s.first_inputs[31])) return "zivade: dump field out of range: output";
  }
  for (int k = 1; k <= 61; ++k) {
    const bool ok = k <= s.input_count ? std::isfinite(s.first_inputs[k]) : is_zero(s.first_inputs[k]);
    if (!ok) return "zivade: dump field out of range: first_inputs";
  }

  // The sums and their bookkeeping; sizes are magnitudes.
  if (fill == 0) {
    const struct {
      double value;
      const char *message;
    } unpushed[] = {{s.short_sum, "zivade: dump field out of range: short_sum"},
                    {s.short_sum_error, "zivade: dump field out of range: short_sum_error"},
                    {s.window_sum, "zivade: dump field out of range: window_sum"},
                    {s.window_sum_error, "zivade: dump field out of range: window_sum_error"}};
    for (const auto &u : unpushed)
      if (!is_zero(u.value)) return u.message;
    if (s.short_settle != 0) return "zivade: dump field out of range: short_settle";
  }
  if (std::signbit(s.short_settle_size) || (fill == 0 && !is_zero(s.short_settle_size)))
    return "zivade: dump field out of range: short_settle_size";
  if (std::signbit(s.window_settle_size) || (fill <= 127 && !is_zero(s.window_settle_size)))
    return "zivade: dump field out of range: window_settle_size";
  if (fill >= 1 && fill <= 127) {
    vak_state resummed = s;
    vak_resum_window(&resummed);
    if (!same(resummed.window_sum, s.window_sum)) return "zivade: dump field out of range: window_sum";
    if (!same(resummed.window_sum_error, s.window_sum_error))
      return "zivade: dump field out of range: window_sum_error";
  }

  // The rings' positions not written yet.
  for (int k = 1; k <= 10 - fill; ++k)
    if (!is_zero(s.short_ring[k])) return "zivade: dump field out of range: short_ring";
  for (int k = 1; k <= 127 - fill; ++k)
    if (!is_zero(s.long_ring[k])) return "zivade: dump field out of range: long_ring";
  if (s.list_disordered == 0 && !list_mirrors_ring(s)) return "zivade: dump field out of range: sorted_list";
  return nullptr;
}

const char *load_v1(const unsigned char *data, std::size_t size, vak_state *out) {
  if (const char *e = dump_check_frame(data, size, size_v1)) return e;
  vak_state s;
  vak_init(&s);
  byte_reader r{data, dump_header_size};
  fields_v1(s, r);
  if (s.input_count < 0 || s.input_count > 61) return "zivade: dump field out of range: input_count";
  if (s.fill_count < 0 || s.fill_count > 128) return "zivade: dump field out of range: fill_count";
  s.first_call = s.input_count <= 30 ? 1 : 0;
  s.loop_count = s.input_count <= 30 ? 0 : (s.input_count == 31 ? 30 : 31);
  derive_window(&s);
  if (const char *e = check(s)) return e;
  if (s.prepared == 1) vak_prepare(&s, s.phase, s.length);
  std::memcpy(out, &s, sizeof s);
  return nullptr;
}

}  // namespace

std::size_t vak_dump(const vak_state &s, unsigned char *out) {
  byte_writer w{out, dump_begin(out, "vak")};
  fields_v1(s, w);
  return dump_end(out, w.pos);
}

const char *vak_load(const unsigned char *data, std::size_t size, vak_state *out) {
  std::uint16_t version = 0;
  if (const char *e = dump_open(data, size, "vak", &version)) return e;
  switch (version) {
    case 1:
      return load_v1(data, size, out);
    default:
      return "zivade: dump format version not known";
  }
}

}  // namespace zivade
