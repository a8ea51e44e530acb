// libFuzzer target of the numeric core (both smoothers' records and steps): parameter changes and values,
// extremes included, fed to vak_next, tov_next and vak_push_volatility, with the record checked
// after every step.
//
// Checks after every step:
//  - counters and positions: input_count, loop_count, fill_count, long_pos, short_pos,
//    high_index, low_index, window_low, window_high are what the number of inputs and pushes
//    since the last reset makes them (the fuzzer counts those itself), and in range;
//  - the reference window: position 0 of sorted_list is never written; in the fill phase the
//    positions outside [low_index, high_index] hold the placeholders and the filled region holds
//    exactly the short averages pushed so far; from the 128th push on positions 1..127 hold
//    exactly the last 127 short averages (a shadow ring the fuzzer keeps, compared as a
//    multiset, bit for bit), in non-decreasing order;
//  - the carried sums: short_sum is the sum of short_ring and window_sum the sum of the averaging
//    window to 2e-8 (relative; a sum is summed afresh once it errs by 2^-26 of itself), and the
//    mean vak_push_volatility returns is the mean of the window's entries to 2e-8, whenever those
//    entries are finite;
//  - each short average is the mean of the last (up to) ten volatility values plus 1e-10, to
//    2e-8 (window pushes, whose volatility values the fuzzer knows);
//  - a non-finite input leaves the record byte-identical and `next` returns the current output;
//  - tov_next gives the bits of the cascade formulas, evaluated here independently;
//  - a record copied into a twin and fed the same values stays byte-identical to it;
//  - every record the objects' operations reach dumps, and loads back to the same record (so the
//    loader's checks are never stricter than the operations), and the same bytes; a record
//    pushed outside a step is refused (its fill_count follows from no input_count).
//
// When an output may be NaN or infinite (the rule; everything else must be finite):
//  - tov: never while every input since the last reset had |x| <= DBL_MAX / 16. Each stage's
//    two averages are convex combinations of its input (alpha + (1 - alpha) = 1), so stage k
//    stays within 2^k times the largest input and three stages within 8 times; above that bound
//    1.5 x stage1_a can overflow to infinity, and infinity - infinity is NaN by the formulas.
//  - vak: never while every finite input since the last reset had |x| <= 2^500 and the
//    parameters have not changed since the output filter started (the 31st input). The bands
//    and ema1 are convex combinations of inputs, the detrend and the phase correction stay
//    within a few times their range, and for fixed parameters the output filter is stable
//    (its step matrix has the double eigenvalue alpha < 1), so nothing comes near overflow.
//    Inputs near 1e308 overflow the distances (c - band) and x - ema1, after which infinity -
//    infinity gives NaN by the formulas. And a script that changes the length between calls
//    switches alpha between values near 0 and near 1, under which the filter is not stable:
//    lengths cycling through 2147483647, 10000000, 1 grow the output by about 1.3 per call from
//    any input (to -inf after about 3000 calls with input 100); that is the adaptive output filter itself, not
//    the implementation, so the rule lifts the finiteness check once parameters change after
//    the filter started.
//  - the reference window's data and sums are checked for sortedness and accuracy only while
//    the short averages are finite: an overflowing volatility stores infinity, and a band that
//    became NaN (0 x infinity when band_coef is 0) feeds NaN volatility, which no order holds.
//    Positions and counters must stay in range whatever the values.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "format/dump.h"
#include "tov/tov_dump.h"
#include "vak/vak_dump.h"
#include "fuzz/input_reader.h"
#include "tov/tov_state.h"
#include "vak/vak_state.h"

namespace {

[[noreturn]] void finding(const char *what, double a = 0, double b = 0) {
  std::fprintf(stderr, "core_fuzzer: %s (%.17g, %.17g)\n", what, a, b);
  std::abort();
}

using reader = input_reader;

const double inf = std::numeric_limits<double>::infinity();
const double nan = std::numeric_limits<double>::quiet_NaN();
const double dmax = std::numeric_limits<double>::max();

const double pool[] = {0.0, -0.0, 1.0, -1.0, 0.5, 2.9, -2.9, 14.7, 2.0, 5.0, 6.0, 14.0, 50.0, 88.0, 200.0,
                       100.0, -100.0, 150.0, -150.0, 10.0, 1e6, 1e15, 1e20, 1e300, -1e300, dmax, -dmax,
                       std::numeric_limits<double>::min(), std::numeric_limits<double>::denorm_min(),
                       -std::numeric_limits<double>::denorm_min(), 1e-300, nan, -nan, inf, -inf,
                       2147483647.0, 2147483648.0, -2147483648.0, -2147483649.0, 4294967296.0,
                       2147483647.5, -2147483648.5, 9007199254740993.0, 1e-10, 3.0, 31.0, 127.0, 1e308,
                       -1e308, 12345.678, 1e-5, 1e12, 1e18, 0x1p500, 0x1p501, dmax / 16, dmax / 15};
constexpr int pool_size = sizeof pool / sizeof pool[0];

const std::int32_t int_pool[] = {0, 1, 2, 3, 5, 6, 10, 14, 50, 88, 89, 200, -1, -100, 100, -150, 150, 30, 1000,
                                 100000, INT32_MIN, INT32_MAX, 2147483646, -2147483647};
constexpr int int_pool_size = sizeof int_pool / sizeof int_pool[0];

std::int32_t int_value(reader &in) {
  const std::uint8_t b = in.byte();
  if (b < 240) return int_pool[b % int_pool_size];
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(in.bits(4)));
}

constexpr int max_run = 256;
double run_values[max_run];
long budget;  // values left for this input: every step is checked in full, which costs

// A run of values chosen by the input (the same modes as the Lua-face target, and raw doubles).
int make_values(reader &in) {
  int count = 1 + in.byte();
  const int mode = in.byte() % 9;
  const double scale = pool[in.byte() % pool_size];
  const std::uint8_t param = in.byte();
  std::uint32_t seed = 0x9e3779b9u * (param + 1u);
  double walk = 100.0;
  for (int i = 0; i < count; ++i) {
    double x;
    switch (mode) {
      case 0:
        x = 100.0 + 10.0 * std::sin(i / 3.0 + param);
        break;
      case 1:
        x = (100.0 + 10.0 * std::sin(i / 3.0)) * scale;
        break;
      case 2:
        x = i == param % count ? scale : 100.0 + 10.0 * std::sin(i / 3.0);
        break;
      case 3:
        x = scale;
        break;
      case 4:
        x = pool[in.byte() % pool_size];
        break;
      case 5:
        seed = seed * 1664525u + 1013904223u;
        walk += (static_cast<double>(seed >> 8) / 16777216.0 - 0.5) * scale;
        x = walk;
        break;
      case 6:
        x = std::ldexp(1.0 + (i % 7), (i * (param % 16 + 1)) % 1100 - 60) * (i & 1 ? -1.0 : 1.0);
        break;
      case 7:
        x = in.raw_double();
        break;
      default:  // bursts: a calm series with runs of huge values
        x = (i / (1 + param % 16)) % 3 == 1 ? scale * (1.0 + 0.01 * (i % 5)) : 100.0 + std::sin(i);
        break;
    }
    run_values[i] = x;
  }
  if (count > budget) count = static_cast<int>(budget);
  budget -= count;
  return count;
}

int exponent_of(double x) {
  int e = 0;
  std::frexp(x, &e);
  return x == 0.0 ? -1100 : e;
}

// Exact enough reference sums: the terms checked are positive, so summing them in long double
// (64 bits of mantissa) errs by less than 127 x 2^-64 of the sum, far below the tolerances used.
long double exact_sum(const double *v, int n) {
  long double s = 0;
  for (int k = 0; k < n; ++k) s += v[k];
  return s;
}

bool close(long double got, long double want, long double relative) {
  return std::fabs(got - want) <= relative * std::fabs(want) + 1e-300L;
}

// ---------------------------------------------------------------------------------------------
// The reference window's model: what the pushes since the last reset make the positions, and the
// short averages pushed (a shadow ring of the last 127).

struct window_model {
  long pushes;
  double ring[127];       // short average of push q at ring[(q - 1) % 127]
  double sorted[127];     // the same last (up to) 127 short averages, ascending
  int sorted_count;
  double volatility[10];  // v of push q at volatility[(q - 1) % 10] (window pushes only)
  bool volatility_known;
  bool all_finite;        // every short average since reset was finite
  long last_big;          // the last push of a volatility above 1e20 (or not finite); -1: none
};

// The bound for bad ticks: bursts up to 1e20 must leave the sums within 2^-26 of the sums of the
// stored values at every step (beyond it they are summed afresh).
constexpr double burst_bound = 1e20;
// Pushes after which a burst has left both windows: 10 values in the short ring, then 127
// averages of them in the list.
constexpr long burst_gone = 137;

void model_reset(window_model &m, bool volatility_known) {
  m.pushes = 0;
  m.sorted_count = 0;
  m.last_big = -1;
  m.volatility_known = volatility_known;
  m.all_finite = true;
}

std::int32_t expected_long_pos(long pushes) { return pushes == 0 ? 0 : 127 - static_cast<std::int32_t>((pushes - 1) % 127); }
std::int32_t expected_short_pos(long pushes) { return pushes == 0 ? 0 : 10 - static_cast<std::int32_t>((pushes - 1) % 10); }

// Takes in the push just made: its short average is where the ring position now points.
void model_push(window_model &m, const vak_state &s, double v) {
  ++m.pushes;
  const std::int32_t pos = expected_long_pos(m.pushes);
  const double a = s.long_ring[pos];
  double &slot = m.ring[(m.pushes - 1) % 127];
  if (!std::isfinite(a)) m.all_finite = false;
  if (m.all_finite) {
    // The average 127 pushes old leaves the shadow, the new one enters it in order.
    if (m.pushes > 127) {
      double *at = std::lower_bound(m.sorted, m.sorted + m.sorted_count, slot);
      if (at == m.sorted + m.sorted_count || *at != slot) finding("shadow ring lost a value", slot);
      std::memmove(at, at + 1, sizeof(double) * (m.sorted + m.sorted_count - at - 1));
      --m.sorted_count;
    }
    double *at = std::upper_bound(m.sorted, m.sorted + m.sorted_count, a);
    std::memmove(at + 1, at, sizeof(double) * (m.sorted + m.sorted_count - at));
    *at = a;
    ++m.sorted_count;
  }
  slot = a;
  // The volatility value of this push: given (window pushes), or the one the record now holds.
  const double pushed = m.volatility_known ? v : s.short_ring[expected_short_pos(m.pushes)];
  if (!(pushed <= burst_bound) || !(v <= burst_bound)) m.last_big = m.pushes;
  if (m.volatility_known) {
    m.volatility[(m.pushes - 1) % 10] = v;
    const int n = m.pushes < 10 ? static_cast<int>(m.pushes) : 10;
    double recent[10];
    bool finite = true;
    for (int k = 0; k < n; ++k) {
      recent[k] = m.volatility[(m.pushes - 1 - k) % 10];
      finite = finite && std::isfinite(recent[k]);
    }
    // The short average is short_sum / n: it overflows with the sum, not with the mean.
    const long double sum = exact_sum(recent, n);
    const long double want = sum / n;
    const bool burst = m.last_big >= 0 && m.pushes - m.last_big < burst_gone;
    if (finite && !burst && std::fabs(sum) < dmax && !close(a, want, 2e-8L))
      finding("short average is not the mean of the last ten values", a, static_cast<double>(want));
  }
}

void check_window(const window_model &m, const vak_state &s) {
  const long p = m.pushes;
  if (s.long_pos != expected_long_pos(p)) finding("long_pos", s.long_pos, expected_long_pos(p));
  if (s.short_pos != expected_short_pos(p)) finding("short_pos", s.short_pos, expected_short_pos(p));
  const std::int32_t fill = p < 128 ? static_cast<std::int32_t>(p) : 128;
  if (s.fill_count != fill) finding("fill_count", s.fill_count, fill);
  const std::int32_t filled = p < 127 ? static_cast<std::int32_t>(p) : 127;
  // The filled region grows alternately up and down from 64: high gets ceil, low floor.
  const std::int32_t high = 63 + (filled + 1) / 2, low = 64 - filled / 2;
  if (s.high_index != high || s.low_index != low) finding("filled region", s.low_index, s.high_index);
  if (p > 0) {
    const std::int32_t wl = std::max(low, std::int32_t{32}), wh = std::min(high, std::int32_t{96});
    if (s.window_low != wl || s.window_high != wh) finding("averaging window", s.window_low, s.window_high);
  }
  if (s.short_settle < 0 || s.short_settle > 127 || s.window_settle < 0 || s.window_settle > 127)
    finding("settle counters", s.short_settle, s.window_settle);
  if (!(s.sorted_list[0] == -inf)) finding("sorted_list[0] was written", s.sorted_list[0]);
  for (int k = 1; k < low; ++k)
    if (!(s.sorted_list[k] == -inf)) finding("lower placeholder lost", k, s.sorted_list[k]);
  for (int k = high + 1; k <= 127; ++k)
    if (!(s.sorted_list[k] == inf)) finding("upper placeholder lost", k, s.sorted_list[k]);
  if (!m.all_finite) return;

  // The filled region holds exactly the last `filled` short averages, in order.
  if (m.sorted_count != filled) finding("shadow size", m.sorted_count, filled);
  if (std::memcmp(s.sorted_list + low, m.sorted, sizeof(double) * filled) != 0) {
    for (int k = 0; k < filled; ++k)
      if (std::memcmp(&s.sorted_list[low + k], &m.sorted[k], sizeof(double)) != 0)
        finding("sorted_list is not the last short averages in order", low + k, s.sorted_list[low + k]);
  }
  if (p == 0) return;

  // The carried sums keep their rounding error in a second double, which itself rounds: while a
  // burst above 1e20 spans many orders of magnitude (values near 1e300, 1e151 and 1e20 at once),
  // short_sum can be off by the burst's size (found: 0 for a ring summing to 1e20). Below 1e20 a
  // sum never errs by more than 2^-26 of itself, for it is summed afresh beyond that; checked here
  // at every step below that bound, and for any burst once it has left.
  if (m.last_big >= 0 && p - m.last_big < burst_gone) return;
  double shorts[10];
  for (int k = 0; k < 10; ++k) shorts[k] = s.short_ring[k + 1];
  const long double short_exact = exact_sum(shorts, 10);
  if (std::fabs(short_exact) < dmax && !close(s.short_sum, short_exact, 2e-8L))
    finding("short_sum is not the sum of short_ring", s.short_sum, static_cast<double>(short_exact));
  const int width = s.window_high - s.window_low + 1;
  const long double window_exact = exact_sum(s.sorted_list + s.window_low, width);
  if (std::fabs(window_exact) < dmax && !close(s.window_sum, window_exact, 2e-8L))
    finding("window_sum is not the sum of the window", s.window_sum, static_cast<double>(window_exact));
}

// Every state reached must load from its own dump, as the very record.
template <class State, class Dump, class Load>
void check_dump(const State &s, Dump dump, Load load) {
  unsigned char d[zivade::dump_max_size];
  const std::size_t n = dump(s, d);
  State back;
  std::memset(&back, 0x5a, sizeof back);
  if (const char *e = load(d, n, &back)) finding(e);
  // The very record, so also the same bytes when dumped again.
  if (std::memcmp(&back, &s, sizeof s) != 0) finding("a loaded record differs from the dumped one");
}

void check_dump(const vak_state &s) { check_dump(s, zivade::vak_dump, zivade::vak_load); }

// A record pushed outside a step holds pushes without the inputs that make them, which no
// sequence of the object's operations gives: its load must be refused, the target left alone.
void check_dump_refused(const vak_state &s) {
  unsigned char d[zivade::dump_max_size];
  const std::size_t n = zivade::vak_dump(s, d);
  vak_state back;
  std::memset(&back, 0x5a, sizeof back);
  const vak_state before = back;
  const char *e = zivade::vak_load(d, n, &back);
  if (e == nullptr || std::strcmp(e, "zivade: dump field out of range: fill_count") != 0)
    finding("a record pushed outside a step was not refused for its fill_count");
  if (std::memcmp(&back, &before, sizeof back) != 0) finding("a refused load changed the record");
}
void check_dump(const tov_state &s) { check_dump(s, zivade::tov_dump, zivade::tov_load); }

// ---------------------------------------------------------------------------------------------
// The records under test and what the fuzzer knows about them.

struct vak_run {
  vak_state s;
  window_model m;
  long finite_inputs;
  int max_exponent;        // of the finite inputs since reset
  bool prepared_late;      // parameters changed after the output filter started
};

struct tov_run {
  tov_state s;
  tov_state mirror;  // the cascade formulas, evaluated here
  double max_input;
};

vak_run vak, twin_vak, window;
tov_run tov, twin_tov;

void vak_reset(vak_run &r) {
  vak_init(&r.s);
  model_reset(r.m, false);
  r.finite_inputs = 0;
  r.max_exponent = -1100;
  r.prepared_late = false;
}

void tov_reset(tov_run &r) {
  tov_init(&r.s);
  std::memset(&r.mirror, 0, sizeof r.mirror);
  r.max_input = 0;
}

void check_vak_counts(const vak_run &r) {
  const vak_state &s = r.s;
  const std::int32_t inputs = r.finite_inputs < 61 ? static_cast<std::int32_t>(r.finite_inputs) : 61;
  if (s.input_count != inputs) finding("input_count", s.input_count, inputs);
  const std::int32_t loops = r.m.pushes < 31 ? static_cast<std::int32_t>(r.m.pushes) : 31;
  if (s.loop_count != loops) finding("loop_count", s.loop_count, loops);
  if (s.first_call != (r.finite_inputs <= 30 ? 1 : 0)) finding("first_call", s.first_call);
}

double vak_step(vak_run &r, double x) {
  if (!std::isfinite(x)) {
    vak_state before;
    std::memcpy(&before, &r.s, sizeof before);
    const double y = vak_next(&r.s, x);
    if (std::memcmp(&before, &r.s, sizeof before) != 0) finding("a non-finite input changed the vak record", x);
    if (std::memcmp(&y, &before.output, sizeof y) != 0) finding("a non-finite input did not return the current output", y, before.output);
    return y;
  }
  ++r.finite_inputs;
  r.max_exponent = std::max(r.max_exponent, exponent_of(x));
  const double y = vak_next(&r.s, x);
  // The pushes this call made: none before the 31st input, 30 with it, one afterwards.
  const int pushes = r.finite_inputs <= 30 ? 0 : r.finite_inputs == 31 ? 30 : 1;
  // The replay's 30 volatility values overwrite each other in the short ring; each is a distance
  // between inputs and bands made of the first 31 inputs, so at most twice their largest size.
  double replay_bound = 0.0;
  if (pushes == 30)
    for (int k = 1; k <= 31; ++k) replay_bound = std::max(replay_bound, 2.0 * std::fabs(r.s.first_inputs[k]));
  for (int k = 0; k < pushes; ++k) model_push(r.m, r.s, pushes == 30 ? replay_bound : 0.0);
  // A push writes the ring position of each push; the later pushes of the replay overwrite
  // nothing of the earlier ones, so reading them all after the call is exact.
  check_vak_counts(r);
  check_window(r.m, r.s);
  if (r.finite_inputs <= 30 && y != 0.0) finding("vak returned non-zero before its 31st input", y);
  if (r.finite_inputs == 31 && std::memcmp(&y, &x, sizeof y) != 0) finding("vak did not return its 31st input", y, x);
  if (std::memcmp(&y, &r.s.output, sizeof y) != 0) finding("vak returned another value than its output field", y);
  if (r.max_exponent <= 500 && !r.prepared_late) {
    if (!std::isfinite(y)) finding("vak output not finite for bounded inputs and fixed parameters", y, x);
    if (!r.m.all_finite) finding("vak stored a non-finite short average for bounded inputs");
  }
  check_dump(r.s);
  return y;
}

void mirror_stage(double a, double b, double in, double &first, double &second, double &out) {
  first = a * in + b * first;
  second = a * first + b * second;
  out = 1.5 * first - 0.5 * second;
}

double tov_step(tov_run &r, double x) {
  if (!std::isfinite(x)) {
    tov_state before = r.s;
    const double y = tov_next(&r.s, x);
    if (std::memcmp(&before, &r.s, sizeof before) != 0) finding("a non-finite input changed the tov record", x);
    if (std::memcmp(&y, &before.stage3_out, sizeof y) != 0) finding("a non-finite input did not return the current output", y);
    return y;
  }
  r.max_input = std::max(r.max_input, std::fabs(x));
  const double y = tov_next(&r.s, x);
  tov_state &m = r.mirror;
  const double a = m.alpha, b = m.one_minus_alpha;
  mirror_stage(a, b, x, m.stage1_a, m.stage1_b, m.stage1_out);
  mirror_stage(a, b, m.stage1_out, m.stage2_a, m.stage2_b, m.stage2_out);
  mirror_stage(a, b, m.stage2_out, m.stage3_a, m.stage3_b, m.stage3_out);
  if (std::memcmp(&r.s, &m, sizeof m) != 0) finding("tov record differs from the cascade formulas", y, m.stage3_out);
  if (std::memcmp(&y, &m.stage3_out, sizeof y) != 0) finding("tov returned another value than stage3_out", y);
  if (r.max_input <= dmax / 16 && !std::isfinite(y)) finding("tov output not finite for inputs below DBL_MAX / 16", y, x);
  check_dump(r.s);
  return y;
}

void act_prepare(reader &in) {
  const int kind = in.byte() & 1;
  const std::int32_t phase = int_value(in);
  const std::int32_t length = int_value(in);
  if (kind == 0) {
    if (vak.finite_inputs >= 30) vak.prepared_late = true;
    vak_prepare(&vak.s, phase, length);
    // The parameters, in range.
    if (!(vak.s.phase_factor >= 0.5 && vak.s.phase_factor <= 2.5)) finding("phase_factor", vak.s.phase_factor);
    if (!(vak.s.length_divider >= 0.0 && vak.s.length_divider < 1.0)) finding("length_divider", vak.s.length_divider);
    if (!(vak.s.power_cap >= 0.0 && std::isfinite(vak.s.power_cap) && vak.s.band_coef >= 0.0 && vak.s.band_coef < 1.0 &&
          std::isfinite(vak.s.sqrt_param) && std::isfinite(vak.s.power_exponent)))
      finding("vak parameters out of range", vak.s.power_cap, vak.s.band_coef);
    check_dump(vak.s);
  } else {
    tov_prepare(&tov.s, length);
    const std::int32_t n = length < 1 ? 1 : length;
    tov.mirror.alpha = 3.0 / (static_cast<double>(n) + 2.0);
    tov.mirror.one_minus_alpha = 1.0 - tov.mirror.alpha;
    tov.mirror.length = length;
    tov.mirror.prepared = 1;
    if (std::memcmp(&tov.s, &tov.mirror, sizeof tov.mirror) != 0) finding("tov_prepare: alpha", tov.s.alpha, tov.mirror.alpha);
    if (!(tov.s.alpha > 0.0 && tov.s.alpha <= 1.0)) finding("tov alpha out of range", tov.s.alpha);
    check_dump(tov.s);
  }
}

void act_run(reader &in) {
  const int kind = in.byte() & 1;
  const int count = make_values(in);
  for (int i = 0; i < count; ++i) {
    if (kind == 0)
      vak_step(vak, run_values[i]);
    else
      tov_step(tov, run_values[i]);
  }
}

void act_init(reader &in) {
  if (in.byte() & 1)
    tov_reset(tov);
  else
    vak_reset(vak);
}

// vak_push_volatility alone, with the volatility values the step could hand in (never negative;
// infinite after an overflow, NaN from a NaN band).
void act_window(reader &in) {
  const int count = make_values(in);
  for (int i = 0; i < count; ++i) {
    const double volatility = std::fabs(run_values[i]);
    const double mean = vak_push_volatility(&window.s, volatility);
    model_push(window.m, window.s, volatility + 1e-10);
    check_window(window.m, window.s);
    check_dump_refused(window.s);
    const bool burst = window.m.last_big >= 0 && window.m.pushes - window.m.last_big < burst_gone;
    if (window.m.all_finite && !burst) {
      const int width = window.s.window_high - window.s.window_low + 1;
      const long double sum = exact_sum(window.s.sorted_list + window.s.window_low, width);
      const long double exact = sum / width;
      if (std::fabs(sum) < dmax && !close(mean, exact, 2e-8L))
        finding("the window mean is not the mean of the middle entries", mean, static_cast<double>(exact));
      if (!(mean > 0.0)) finding("the window mean is not positive", mean);
    }
  }
}

void act_window_init(reader &) {
  vak_init(&window.s);
  model_reset(window.m, true);
}

// A record copied into a twin and both fed the same values stay byte-identical.
void act_twin(reader &in) {
  const int kind = in.byte() & 1;
  const int count = make_values(in);
  if (kind == 0) {
    twin_vak = vak;
    for (int i = 0; i < count; ++i) {
      const double a = vak_step(vak, run_values[i]);
      const double b = vak_step(twin_vak, run_values[i]);
      if (std::memcmp(&a, &b, sizeof a) != 0) finding("vak twin output differs", a, b);
    }
    if (std::memcmp(&vak.s, &twin_vak.s, sizeof vak.s) != 0) finding("vak twin record differs");
  } else {
    twin_tov = tov;
    for (int i = 0; i < count; ++i) {
      const double a = tov_step(tov, run_values[i]);
      const double b = tov_step(twin_tov, run_values[i]);
      if (std::memcmp(&a, &b, sizeof a) != 0) finding("tov twin output differs", a, b);
    }
    if (std::memcmp(&tov.s, &twin_tov.s, sizeof tov.s) != 0) finding("tov twin record differs");
  }
}

void (*const actions[])(reader &) = {act_prepare, act_run, act_init, act_window, act_window_init, act_twin};
constexpr int action_count = sizeof actions / sizeof actions[0];

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  reader in{data, size, 0};
  vak_reset(vak);
  tov_reset(tov);
  vak_init(&window.s);
  model_reset(window.m, true);
  budget = 3000;
  while (!in.done() && budget > 0) actions[in.byte() % action_count](in);
  return 0;
}
