// A load trusts nothing: truncated, damaged and forged dumps are refused with a message that
// says why and leave the record as it was, or give a record that steps and dumps back safely.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/dump_test_support.h"
#include "format/dump.h"
#include "tov/tov_state.h"
#include "vak/vak_state.h"

namespace {

using dump_test::bytes;

// Hands altered dumps of both kinds to the loader and checks the message, or that a record which
// loads can go on working. A test changes a copy of a good dump, sets the CRC anew where the
// change has to get past it, and passes it to refusal, which returns the message or an empty
// string. What loads after such a change goes through use_safely. The expected messages also pin
// the loader's order of checks: header, then length, then CRC, then the fields.
const double inf = std::numeric_limits<double>::infinity();
const double nan = std::numeric_limits<double>::quiet_NaN();

// Depends on the index alone and stays within 1965 to 2035, so records built with the same count
// are equal.
double calm(int i) { return 2000.0 + 35.0 * std::sin(i * 0.21); }

// The count picks the phase of the record's life: at 31 values the warm-up has just ended, at 40
// the window is still filling, and at 200 it is full. The tests choose their counts by these
// phases.
vak_state vak_after(int values, std::int32_t length = 14) {
  vak_state s;
  vak_init(&s);
  vak_prepare(&s, 0, length);
  for (int i = 0; i < values; ++i) vak_next(&s, calm(i));
  return s;
}

tov_state tov_after(int values) {
  tov_state s;
  tov_init(&s);
  tov_prepare(&s, 10);
  for (int i = 0; i < values; ++i) tov_next(&s, calm(i));
  return s;
}

// The message of a refused load, after checking that the record was left alone; "" if it loaded.
template <class State>
std::string refusal(const bytes &d) {
  // Starts from junk rather than a reset record, so that a refused load that had already written
  // into the record shows up in the comparison below.
  const State before = dump_test::junk<State>();
  State s = before;
  const char *e = dump_test::load(d, &s);
  // A null message means the load succeeded; callers see that as an empty string.
  if (e == nullptr) return "";
  EXPECT_TRUE(dump_test::same_record(s, before)) << e;
  // rfind with position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(std::string(e).rfind("zivade: ", 0), 0u) << e;
  return e;
}

// A record that loaded is used: it steps through extremes, is prepared and reset, and its
// dump at each point loads back as the very record.
template <class State, class Step, class Prepare>
void use_safely(const bytes &d, Step step, Prepare prepare) {
  // An ASSERT here ends only this helper; the calling test goes on with its next case.
  State s = dump_test::junk<State>();
  ASSERT_EQ(dump_test::load(d, &s), nullptr);
  // What was accepted must be written back byte for byte, so the loader may not quietly repair or
  // normalise a field.
  ASSERT_EQ(dump_test::dump(s), d);
  // Calm values stand between and after the extremes, so the record also has to go on stepping
  // once it has taken them.
  for (double x : {calm(1), 1e300, nan, -1e308, calm(2), inf, calm(3)}) {
    step(&s, x);
    State back = dump_test::junk<State>();
    // The loader's field rules must accept each state that stepping can reach from here. A rule
    // that is too strict fails at this point, even if the first load passed.
    ASSERT_EQ(dump_test::load(dump_test::dump(s), &back), nullptr);
    ASSERT_TRUE(dump_test::same_record(back, s));
  }
  prepare(&s);
  State back = dump_test::junk<State>();
  ASSERT_EQ(dump_test::load(dump_test::dump(s), &back), nullptr);
}

// A step, and once the counters have saturated also a volatility pushed straight in (huge and
// NaN ones among them), as a step after such inputs can push; before that a push outside a step
// makes a record no operation makes.
void vak_step_safely(vak_state *s, double x) {
  vak_next(s, x);
  if (s->fill_count == 128) vak_push_volatility(s, std::fabs(x));
}
void vak_prepare_again(vak_state *s) { vak_prepare(s, 7, 30); }
void tov_prepare_again(tov_state *s) { tov_prepare(s, 3); }

// The tests do not rely on the order of this list; they tell the kind from byte 8 of the dump, the
// first letter of the kind's name, 'v' or 't'.
std::vector<bytes> valid_dumps() {
  vak_state extremes = vak_after(200);
  for (double x : {1e300, -1e308, nan}) vak_next(&extremes, x);
  return {dump_test::dump(vak_after(0)), dump_test::dump(vak_after(31)), dump_test::dump(vak_after(200)),
          dump_test::dump(extremes), dump_test::dump(tov_after(0)), dump_test::dump(tov_after(50))};
}

TEST(DumpRefusal, EveryTruncation) {
  for (const bytes &d : valid_dumps()) {
    // Tries each shorter length, from the empty input to one byte short of the whole dump.
    for (std::size_t n = 0; n < d.size(); ++n) {
      const bytes cut(d.begin(), d.begin() + static_cast<long>(n));
      // An empty input has not even the start of the magic, so it counts as no dump; from one byte
      // on, the prefix matches and the dump counts as truncated.
      const std::string want = n == 0 ? "zivade: not a zivade dump" : "zivade: truncated dump";
      // The kind can be judged only once the 12-byte header is complete, and it is judged before
      // the length. A tov dump cut to 11 bytes is truncated for the vak loader; cut to 12 bytes it
      // is a tov dump, not a vak one.
      ASSERT_EQ(refusal<vak_state>(cut), d[8] == 'v' ? want : n < 12 ? want : "zivade: a tov dump, not a vak one") << n;
      ASSERT_EQ(refusal<tov_state>(cut), d[8] == 't' ? want : n < 12 ? want : "zivade: a vak dump, not a tov one") << n;
    }
    // One surplus byte, with the CRC left as it was: the right loader complains of the length, so
    // length is checked before the CRC, while the other loader still names the kind first.
    bytes longer = d;
    longer.push_back(0);
    // The two messages are joined without a separator, the vak loader's first.
    EXPECT_EQ(refusal<vak_state>(longer) + refusal<tov_state>(longer),
              d[8] == 'v' ? "zivade: bytes after the end of the dumpzivade: a vak dump, not a tov one"
                          : "zivade: a tov dump, not a vak onezivade: bytes after the end of the dump");
  }
}

// CRC-32 catches every single-bit change; the header's bytes are read before it.
TEST(DumpRefusal, EverySingleBitChange) {
  for (const bytes &d : valid_dumps()) {
    const bool is_vak = d[8] == 'v';
    for (std::size_t at = 0; at < d.size(); ++at) {
      for (int bit = 0; bit < 8; ++bit) {
        bytes changed = d;
        changed[at] = static_cast<unsigned char>(changed[at] ^ (1u << bit));
        const std::string e = is_vak ? refusal<vak_state>(changed) : refusal<tov_state>(changed);
        // Bytes 0 to 5 are the magic, 6 and 7 the version, 8 to 11 the kind; the CRC guards the
        // rest, its own four bytes included. No single bit turns one kind into the other: flipping
        // bit 1 of 'v' gives 't', but the name is then "tak", which is not known.
        const char *want = at < 6    ? "zivade: not a zivade dump"
                           : at < 8  ? "zivade: dump format version not known"
                           : at < 12 ? "zivade: dump of a kind not known"
                                     : "zivade: damaged dump (CRC mismatch)";
        ASSERT_EQ(e, want) << "byte " << at << " bit " << bit;
      }
    }
  }
}

// The same changes with the CRC made to match: refused with a message, or safe to use.
TEST(DumpRefusal, EverySingleBitChangeWithAForgedCrc) {
  for (const bytes &d : valid_dumps()) {
    const bool is_vak = d[8] == 'v';
    // Counts the changed dumps that loaded, so that a loader refusing each of them cannot pass
    // this test.
    int loaded = 0;
    // Skips the header, covered above, and the last four bytes, which forge_crc would overwrite
    // anyway. For a 72-byte tov dump this runs from 12 to 67.
    for (std::size_t at = 12; at + 4 < d.size(); ++at) {
      for (int bit = 0; bit < 8; ++bit) {
        bytes changed = d;
        changed[at] = static_cast<unsigned char>(changed[at] ^ (1u << bit));
        dump_test::forge_crc(&changed);
        const std::string e = is_vak ? refusal<vak_state>(changed) : refusal<tov_state>(changed);
        if (!e.empty()) {
          // With the CRC matching, only a field rule may refuse; any other message means the
          // change was caught at the wrong stage.
          ASSERT_EQ(e.rfind("zivade: dump field out of range: ", 0), 0u) << e;
          continue;
        }
        ++loaded;
        if (is_vak)
          use_safely<vak_state>(changed, vak_step_safely, vak_prepare_again);
        else
          use_safely<tov_state>(changed, tov_next, tov_prepare_again);
      }
    }
    // Most of a record's bits are its history's values, which any double may be.
    EXPECT_GT(loaded, 0);
  }
}

// One row of the table below: a record to build, a change to its dump and the outcome expected of
// the load.
struct forgery {
  const char *what;
  int values;                      // the vak record's history before the change
  // A plain function pointer, so the lambdas in the table cannot capture anything.
  void (*change)(bytes *);
  const char *field;               // the message's field; null: the record loads and is safe
};

using namespace dump_test;

const forgery vak_forgeries[] = {
    {"prepared neither 0 nor 1", 40, [](bytes *d) { put_i32(d, vak_int(0), 2); }, "prepared"},
    {"a phase without prepare", 0, [](bytes *d) { put_i32(d, vak_int(0), 0), put_i32(d, vak_int(1), 5); }, "phase"},
    {"a length without prepare", 0, [](bytes *d) { put_i32(d, vak_int(0), 0); }, "length"},
    {"input_count past 61", 40, [](bytes *d) { put_i32(d, vak_int(3), 62); }, "input_count"},
    {"input_count negative", 40, [](bytes *d) { put_i32(d, vak_int(3), -1); }, "input_count"},
    {"fill_count past 128", 200, [](bytes *d) { put_i32(d, vak_int(4), 129); }, "fill_count"},
    {"fewer pushes than inputs replayed", 40, [](bytes *d) { put_i32(d, vak_int(4), 20); }, "fill_count"},
    {"long_pos off the fill phase's", 40, [](bytes *d) { put_i32(d, vak_int(5), 3); }, "long_pos"},
    {"short_pos off the fill phase's", 40, [](bytes *d) { put_i32(d, vak_int(6), 3); }, "short_pos"},
    {"long_pos past the ring", 200, [](bytes *d) { put_i32(d, vak_int(5), 128); }, "long_pos"},
    {"short_pos past the ring", 200, [](bytes *d) { put_i32(d, vak_int(6), 11); }, "short_pos"},
    {"short_settle past 127", 200, [](bytes *d) { put_i32(d, vak_int(7), 128); }, "short_settle"},
    {"window_settle in the fill phase", 40, [](bytes *d) { put_i32(d, vak_int(8), 5); }, "window_settle"},
    {"list_disordered neither 0 nor 1", 40, [](bytes *d) { put_i32(d, vak_int(9), -1); }, "list_disordered"},
    {"a band before the warm-up", 20, [](bytes *d) { put_f64(d, vak_double(0), 1.0); }, "upper_band"},
    {"output before the warm-up", 20, [](bytes *d) { put_f64(d, vak_double(5), -0.0); }, "output"},
    {"output at the warm-up not the 31st input", 31, [](bytes *d) { put_f64(d, vak_double(5), 1.0); }, "output"},
    {"a sum before any push", 0, [](bytes *d) { put_f64(d, vak_double(10), 1e-300); }, "window_sum_error"},
    {"ema1 at the warm-up not the 31st input", 31, [](bytes *d) { put_f64(d, vak_double(2), 1.0); }, "ema1"},
    {"detrend at the warm-up", 31, [](bytes *d) { put_f64(d, vak_double(3), 1.0); }, "detrend"},
    {"window_sum_error not the fill phase's", 40, [](bytes *d) { put_f64(d, vak_double(10), 1.0); }, "window_sum_error"},
    {"a negative settle size", 200, [](bytes *d) { put_f64(d, vak_double(8), -1.0); }, "short_settle_size"},
    {"window_sum not the fill phase's sum", 40, [](bytes *d) { put_f64(d, vak_double(9), 5.0); }, "window_sum"},
    {"an input not finite", 40, [](bytes *d) { put_f64(d, vak_double(vak_first_inputs + 3), inf); }, "first_inputs"},
    {"an input past input_count", 20, [](bytes *d) { put_f64(d, vak_double(vak_first_inputs + 25), 1.0); }, "first_inputs"},
    {"a short ring slot not written yet", 5, [](bytes *d) { put_f64(d, vak_double(vak_short_ring), 1.0); }, "short_ring"},
    {"a long ring slot not written yet", 40, [](bytes *d) { put_f64(d, vak_double(vak_long_ring), 1.0); }, "long_ring"},
    {"two list entries swapped", 200,
     [](bytes *d) {
       const double a = get_f64(*d, vak_double(vak_sorted_list + 40));
       put_f64(d, vak_double(vak_sorted_list + 40), get_f64(*d, vak_double(vak_sorted_list + 41)));
       put_f64(d, vak_double(vak_sorted_list + 41), a);
     },
     "sorted_list"},
    {"a list entry not in the ring", 200,
     [](bytes *d) {
       put_f64(d, vak_double(vak_sorted_list + 40), (get_f64(*d, vak_double(vak_sorted_list + 40)) +
                                                     get_f64(*d, vak_double(vak_sorted_list + 41))) / 2);
     },
     "sorted_list"},
    {"a ring entry not in the list", 200, [](bytes *d) { put_f64(d, vak_double(vak_long_ring + 7), 1e-3); }, "sorted_list"},
    {"a placeholder replaced", 40, [](bytes *d) { put_f64(d, vak_double(vak_sorted_list + 126), 1e9); }, "sorted_list"},
    {"NaN in the list while it is ordered", 200, [](bytes *d) { put_f64(d, vak_double(vak_sorted_list + 126), nan); }, "sorted_list"},
    // History any double may be: loads, and is safe.
    {"another phase and length", 200, [](bytes *d) { put_i32(d, vak_int(1), INT32_MIN), put_i32(d, vak_int(2), 7); }, nullptr},
    {"another output", 200, [](bytes *d) { put_f64(d, vak_double(5), -1e308); }, nullptr},
    {"carried sums far off", 200, [](bytes *d) { put_f64(d, vak_double(6), nan), put_f64(d, vak_double(9), -inf); }, nullptr},
    {"a disordered list of anything", 200,
     [](bytes *d) {
       put_i32(d, vak_int(9), 1);
       for (int k = 0; k < 127; ++k) put_f64(d, vak_double(vak_sorted_list + k), k % 3 ? nan : -k * 1e300);
     },
     nullptr},
};

TEST(DumpRefusal, ForgedVakFields) {
  for (const forgery &f : vak_forgeries) {
    // A fresh dump for each row, so that changes do not add up.
    bytes d = dump(vak_after(f.values));
    f.change(&d);
    // Has to come after the change; otherwise the load would stop at the CRC and never reach the
    // field rules.
    forge_crc(&d);
    if (f.field == nullptr) {
      EXPECT_EQ(refusal<vak_state>(d), "") << f.what;
      use_safely<vak_state>(d, vak_step_safely, vak_prepare_again);
    } else {
      EXPECT_EQ(refusal<vak_state>(d), std::string("zivade: dump field out of range: ") + f.field) << f.what;
    }
  }
}

// Records whose every field is in range but whose counters no history of init, prepare and next
// gives: volatility values pushed outside a step, or a real dump's counters set to another
// history's. A changed fill_count comes with the ring positions that many pushes leave (taken
// from a record pushed that often), so that only the relation to input_count is wrong.
TEST(DumpRefusal, CountersNoHistoryMakes) {
  const struct {
    const char *what;
    int values_before, pushes, values_after;  // on a prepared record
    std::int32_t inputs, fill;                // written over the dump's counters; -1: kept
    const char *field;                        // null: the record loads
  } cases[] = {
      {"pushes and no input", 0, 3, 0, -1, -1, "fill_count"},
      {"5 pushes, then 20 inputs", 0, 5, 20, -1, -1, "fill_count"},
      {"a push before the 31st input", 0, 1, 31, -1, -1, "fill_count"},
      {"a push after the 45th input", 45, 1, 0, -1, -1, "fill_count"},
      {"40 inputs and 128 pushes", 40, 89, 0, -1, -1, "fill_count"},
      {"30 inputs and the 31st's 30 pushes", 31, 0, 0, 30, -1, "fill_count"},
      {"31 inputs and nothing pushed", 31, 0, 0, -1, 0, "fill_count"},
      {"31 inputs and 31 pushes", 31, 0, 0, -1, 31, "fill_count"},
      {"45 inputs and 43 pushes", 45, 0, 0, -1, 43, "fill_count"},
      {"45 inputs and 46 pushes", 45, 0, 0, -1, 46, "fill_count"},
      {"60 inputs and 60 pushes", 60, 0, 0, -1, 60, "fill_count"},
      {"61 inputs and 59 pushes", 61, 0, 0, -1, 59, "fill_count"},
      {"60 inputs and 128 pushes", 200, 0, 0, 60, -1, "fill_count"},
      {"no input and 128 pushes", 200, 0, 0, 0, -1, "fill_count"},
      // From the 61st input on every count of pushes up to 128 is some history's: a push
      // among them gives the counters of one input more.
      {"61 inputs and a push among them", 50, 1, 11, -1, -1, nullptr},
  };
  for (const auto &c : cases) {
    vak_state s = vak_after(c.values_before);
    for (int k = 0; k < c.pushes; ++k) vak_push_volatility(&s, 1.0 + k);
    for (int k = 0; k < c.values_after; ++k) vak_next(&s, calm(100 + k));
    bytes d = dump(s);
    if (c.inputs >= 0) put_i32(&d, vak_int(3), c.inputs);
    if (c.fill >= 0) {
      vak_state pushed;
      vak_init(&pushed);
      for (int k = 0; k < c.fill; ++k) vak_push_volatility(&pushed, 1.0);
      put_i32(&d, vak_int(4), c.fill);
      put_i32(&d, vak_int(5), pushed.long_pos);
      put_i32(&d, vak_int(6), pushed.short_pos);
    }
    forge_crc(&d);
    if (c.field == nullptr) {
      EXPECT_EQ(refusal<vak_state>(d), "") << c.what;
    } else {
      EXPECT_EQ(refusal<vak_state>(d), std::string("zivade: dump field out of range: ") + c.field) << c.what;
    }
  }
}

TEST(DumpRefusal, ForgedTovFields) {
  // Takes a flag instead of a history length, because the tov rules tested here depend on whether
  // the record was prepared, not on how many values it has seen. The -0.0 row requires a
  // comparison by bits, since -0.0 == 0.0 is true.
  const struct {
    const char *what;
    bool prepared;
    void (*change)(bytes *);
    const char *field;
  } forgeries[] = {
      {"prepared neither 0 nor 1", true, [](bytes *d) { put_i32(d, tov_int(0), -1); }, "prepared"},
      {"a length without prepare", false, [](bytes *d) { put_i32(d, tov_int(1), 10); }, "length"},
      {"an average without a factor", false, [](bytes *d) { put_f64(d, tov_double(3), -0.0); }, "stage averages"},
      {"another length", true, [](bytes *d) { put_i32(d, tov_int(1), INT32_MAX); }, nullptr},
      {"averages of anything", true, [](bytes *d) { put_f64(d, tov_double(0), nan), put_f64(d, tov_double(5), -inf); }, nullptr},
  };
  for (const auto &f : forgeries) {
    tov_state s;
    tov_init(&s);
    // An unprepared record is fed nothing and stays as tov_init left it.
    if (f.prepared) {
      tov_prepare(&s, 10);
      for (int i = 0; i < 20; ++i) tov_next(&s, calm(i));
    }
    bytes d = dump(s);
    f.change(&d);
    forge_crc(&d);
    if (f.field == nullptr) {
      EXPECT_EQ(refusal<tov_state>(d), "") << f.what;
      use_safely<tov_state>(d, tov_next, tov_prepare_again);
    } else {
      EXPECT_EQ(refusal<tov_state>(d), std::string("zivade: dump field out of range: ") + f.field) << f.what;
    }
  }
}

TEST(DumpRefusal, HeaderOfAnotherVersionOrKind) {
  bytes d = dump(vak_after(40));
  // Bytes 6 and 7 hold the version in little-endian order, so a 1 in byte 7 makes it 0x0101, or
  // 257. The 'x' in byte 10 turns "vak" into "vax".
  const struct {
    std::size_t at;
    unsigned char value;
    const char *message;
  } cases[] = {{0, 'Z', "zivade: not a zivade dump"},
               {6, 0, "zivade: dump format version not known"},
               {6, 2, "zivade: dump format version not known"},
               {7, 1, "zivade: dump format version not known"},
               {10, 'x', "zivade: dump of a kind not known"}};
  for (const auto &c : cases) {
    bytes changed = d;
    changed[c.at] = c.value;
    // The CRC matches again, so the refusal can come only from the header.
    forge_crc(&changed);
    EXPECT_EQ(refusal<vak_state>(changed), c.message) << c.at;
  }
  EXPECT_EQ(refusal<vak_state>(dump(tov_after(3))), "zivade: a tov dump, not a vak one");
  EXPECT_EQ(refusal<tov_state>(d), "zivade: a vak dump, not a tov one");
  // Three bytes that agree with the magic count as a cut dump; the single wrong byte below is no
  // dump at all.
  EXPECT_EQ(refusal<vak_state>(bytes{'z', 'i', 'v'}), "zivade: truncated dump");
  EXPECT_EQ(refusal<tov_state>(bytes{'x'}), "zivade: not a zivade dump");
}

}  // namespace
