// The C library from a C++ caller: the golden run, run and peek against next, dumps against the
// golden ones, every refusal code with its message, and the caller's floating-point state.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <zlib.h>

#include "reference/bundled_series.h"
#include "reference/dump_golden.h"
#include "reference/golden_run.h"
#include "zivade.h"

namespace {

using bytes = std::vector<unsigned char>;

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// A record in memory of the library's size and alignment, as a C caller would allocate it.
template <class Record>
struct owned {
  std::vector<std::max_align_t> memory;
  explicit owned(std::size_t size) : memory(size / sizeof(std::max_align_t) + 1) {}
  Record *get() { return reinterpret_cast<Record *>(memory.data()); }
  bytes raw(std::size_t size) const {
    const auto *p = reinterpret_cast<const unsigned char *>(memory.data());
    return bytes(p, p + size);
  }
};

struct vak {
  owned<zivade_vak> m{zivade_vak_size()};
  vak() { zivade_vak_init(m.get()); }
  vak(int phase, int length) : vak() { zivade_vak_prepare(m.get(), phase, length); }
  zivade_vak *operator->() { return m.get(); }
  zivade_vak *get() { return m.get(); }
  bytes record() const { return m.raw(zivade_vak_size()); }
  double next(double x) { return zivade_vak_next(get(), x); }
  double peek(double x) { return zivade_vak_peek(get(), x); }
  double run(const double *in, double *out, std::size_t n) { return zivade_vak_run(get(), in, out, n); }
  bytes dump() {
    bytes d(ZIVADE_DUMP_MAX);
    d.resize(zivade_vak_dump(get(), d.data(), d.size()));
    return d;
  }
  int load(const bytes &d) { return zivade_vak_load(get(), d.data(), d.size()); }
};

struct tov {
  owned<zivade_tov> m{zivade_tov_size()};
  tov() { zivade_tov_init(m.get()); }
  explicit tov(int length) : tov() { zivade_tov_prepare(m.get(), length); }
  zivade_tov *get() { return m.get(); }
  bytes record() const { return m.raw(zivade_tov_size()); }
  double next(double x) { return zivade_tov_next(get(), x); }
  double peek(double x) { return zivade_tov_peek(get(), x); }
  double run(const double *in, double *out, std::size_t n) { return zivade_tov_run(get(), in, out, n); }
  bytes dump() {
    bytes d(ZIVADE_DUMP_MAX);
    d.resize(zivade_tov_dump(get(), d.data(), d.size()));
    return d;
  }
  int load(const bytes &d) { return zivade_tov_load(get(), d.data(), d.size()); }
};

const std::vector<double> &dax() {
  static const std::vector<double> series = bundled_series("eustockmarkets.csv", "DAX");
  return series;
}

TEST(CApi, RecordsAreAligned) {
  // A double's alignment at most (i386 Linux aligns doubles in records to 4), a power of two.
  for (std::size_t align : {zivade_vak_align(), zivade_tov_align()}) {
    EXPECT_LE(align, alignof(double));
    EXPECT_EQ(align & (align - 1), 0u);
  }
  EXPECT_EQ(zivade_vak_size() % zivade_vak_align(), 0u);
  EXPECT_EQ(zivade_tov_size() % zivade_tov_align(), 0u);
  EXPECT_STREQ(zivade_version(), ZIVADE_RELEASE_VERSION);
}

// Bit for bit the reference transcription run here, and within the bound of the golden file.
TEST(CApi, GoldenRun) {
  const golden_run golden = read_golden_run(ZIVADE_TEST_DATA_DIR "/vak_golden_dax.txt");
  for (std::size_t c = 0; c < golden.phases.size(); ++c) {
    const std::vector<double> want = reference_outputs(golden.inputs, golden.phases[c], golden.lengths[c]);
    vak v(golden.phases[c], golden.lengths[c]);
    for (std::size_t i = 0; i < golden.inputs.size(); ++i) {
      const double y = v.next(golden.inputs[i]);
      ASSERT_TRUE(same_bits(y, want[i])) << "setting " << c << ", value " << i;
      ASSERT_LE(ulp_distance(y, golden.outputs[c][i]), golden_ulp_bound) << "setting " << c << ", value " << i;
    }
  }
}

// run gives next's bits, into another array, into the input itself or nowhere, and returns the
// last; peek gives next's bits and leaves the record's bytes as they were.
template <class Kind>
void check_batch(Kind &&make) {
  std::vector<double> in(dax().begin(), dax().begin() + 300);
  in[100] = std::numeric_limits<double>::quiet_NaN();
  in[101] = -std::numeric_limits<double>::infinity();
  auto one_by_one = make(), separate = make(), in_place = make(), nowhere = make(), peeked = make();
  std::vector<double> want, out(in.size()), same = in;
  for (double x : in) want.push_back(one_by_one.next(x));
  EXPECT_TRUE(same_bits(separate.run(in.data(), out.data(), in.size()), want.back()));
  EXPECT_TRUE(same_bits(in_place.run(same.data(), same.data(), same.size()), want.back()));
  EXPECT_TRUE(same_bits(nowhere.run(in.data(), nullptr, in.size()), want.back()));
  for (std::size_t i = 0; i < in.size(); ++i) {
    ASSERT_TRUE(same_bits(out[i], want[i])) << i;
    ASSERT_TRUE(same_bits(same[i], want[i])) << i;
    const bytes before = peeked.record();
    ASSERT_TRUE(same_bits(peeked.peek(in[i]), want[i])) << i;
    ASSERT_EQ(peeked.record(), before) << i;
    peeked.next(in[i]);
  }
  for (auto *k : {&separate, &in_place, &nowhere, &peeked}) EXPECT_EQ(k->record(), one_by_one.record());
  // Nothing to feed: NaN, the record untouched.
  const bytes before = nowhere.record();
  EXPECT_TRUE(std::isnan(nowhere.run(nullptr, nullptr, 0)));
  EXPECT_EQ(nowhere.record(), before);
}

TEST(CApi, RunAndPeekAreNext) {
  check_batch([] { return vak(30, 9); });
  check_batch([] { return tov(12); });
}

// Today's dumps of the golden feeds are the golden bytes, and those load and go on bit for bit.
TEST(CApi, GoldenDumps) {
  const std::vector<dump_golden_case> cases = read_dump_golden(ZIVADE_TEST_DATA_DIR "/dumps_v1.txt");
  ASSERT_FALSE(cases.empty());
  for (const dump_golden_case &g : cases) {
    const std::string label = g.kind + " after " + std::to_string(g.fed);
    auto check = [&](auto live, auto resumed) {
      for (std::size_t i = 0; i < g.fed; ++i) live.next(dax()[i]);
      EXPECT_EQ(live.dump(), g.dump) << label;
      ASSERT_EQ(resumed.load(g.dump), ZIVADE_OK) << label;
      EXPECT_EQ(resumed.dump(), g.dump) << label;
      for (std::size_t i = g.fed; i < g.fed + 200 && i < dax().size(); ++i)
        ASSERT_TRUE(same_bits(live.next(dax()[i]), resumed.next(dax()[i]))) << label << ", value " << i;
    };
    if (g.kind == "vak") {
      check(g.prepared ? vak(g.phase, g.length) : vak(), vak(-7, 3));
    } else {
      check(g.prepared ? tov(g.length) : tov(), tov(5));
    }
  }
}

// A buffer too small gets nothing, and the length comes back all the same.
TEST(CApi, DumpCapacity) {
  vak v(0, 14);
  for (int i = 0; i < 50; ++i) v.next(dax()[i]);
  const bytes whole = v.dump();
  bytes room(whole.size(), 0xEE);
  EXPECT_EQ(zivade_vak_dump(v.get(), room.data(), whole.size() - 1), whole.size());
  EXPECT_EQ(room, bytes(whole.size(), 0xEE));
  EXPECT_EQ(zivade_vak_dump(v.get(), nullptr, 0), whole.size());
  EXPECT_EQ(zivade_vak_dump(v.get(), room.data(), room.size()), whole.size());
  EXPECT_EQ(room, whole);
  tov t(3);
  EXPECT_EQ(zivade_tov_dump(t.get(), nullptr, 0), t.dump().size());
}

void forge_crc(bytes *d) {
  const auto crc = static_cast<std::uint32_t>(crc32(0, d->data(), static_cast<uInt>(d->size() - 4)));
  for (int k = 0; k < 4; ++k) (*d)[d->size() - 4 + k] = static_cast<unsigned char>(crc >> (8 * k));
}
void put_i32(bytes *d, std::size_t at, std::int32_t v) {
  for (int k = 0; k < 4; ++k) (*d)[at + k] = static_cast<unsigned char>(static_cast<std::uint32_t>(v) >> (8 * k));
}
void put_f64(bytes *d, std::size_t at, double v) {
  std::uint64_t u;
  std::memcpy(&u, &v, sizeof u);
  for (int k = 0; k < 8; ++k) (*d)[at + k] = static_cast<unsigned char>(u >> (8 * k));
}
// Offsets of format version 1's fields after the 12-byte header (docs/state-format.md).
std::size_t vak_int(int i) { return 12 + 4 * static_cast<std::size_t>(i); }
std::size_t vak_double(int i) { return 12 + 40 + 8 * static_cast<std::size_t>(i); }
std::size_t tov_int(int i) { return 12 + 4 * static_cast<std::size_t>(i); }
std::size_t tov_double(int i) { return 12 + 8 + 8 * static_cast<std::size_t>(i); }
constexpr int short_ring = 12, long_ring = 22, sorted_list = 149, first_inputs = 276;

struct refusal_case {
  const char *what;
  const char *kind;       // the record that loads
  const char *dump_kind;  // the dump's
  int fed;                // DAX closes fed after init and prepare
  std::function<void(bytes *)> edit;
  bool forge;  // the CRC written anew after the edit
  int code;
  const char *message;
};

// Every code the loads return, each with the text the Lua module gives, and a record that
// stays as it was.
TEST(CApi, EveryRefusal) {
  const double inf = std::numeric_limits<double>::infinity();
  const refusal_case cases[] = {
      {"nothing", "vak", "vak", 0, [](bytes *d) { d->clear(); }, false, ZIVADE_E_NOT_A_DUMP, "zivade: not a zivade dump"},
      {"other magic", "tov", "tov", 0, [](bytes *d) { (*d)[0] = 'Z'; }, false, ZIVADE_E_NOT_A_DUMP, "zivade: not a zivade dump"},
      {"the header cut", "vak", "vak", 0, [](bytes *d) { d->resize(9); }, false, ZIVADE_E_TRUNCATED, "zivade: truncated dump"},
      {"the CRC cut", "tov", "tov", 0, [](bytes *d) { d->pop_back(); }, false, ZIVADE_E_TRUNCATED, "zivade: truncated dump"},
      {"version 2", "vak", "vak", 0, [](bytes *d) { (*d)[6] = 2; }, true, ZIVADE_E_FORMAT_VERSION, "zivade: dump format version not known"},
      {"version 0", "tov", "tov", 0, [](bytes *d) { (*d)[6] = 0; }, true, ZIVADE_E_FORMAT_VERSION, "zivade: dump format version not known"},
      {"kind xyz", "vak", "vak", 0, [](bytes *d) { std::memcpy(d->data() + 8, "xyz", 3); }, true, ZIVADE_E_KIND_NOT_KNOWN, "zivade: dump of a kind not known"},
      {"a byte more", "tov", "tov", 0, [](bytes *d) { d->push_back(0); }, false, ZIVADE_E_TRAILING_BYTES, "zivade: bytes after the end of the dump"},
      {"a bit changed", "vak", "vak", 40, [](bytes *d) { (*d)[200] ^= 4; }, false, ZIVADE_E_CRC_MISMATCH, "zivade: damaged dump (CRC mismatch)"},
      {"vak into tov", "tov", "vak", 40, nullptr, false, ZIVADE_E_VAK_DUMP, "zivade: a vak dump, not a tov one"},
      {"tov into vak", "vak", "tov", 40, nullptr, false, ZIVADE_E_TOV_DUMP, "zivade: a tov dump, not a vak one"},
      {"prepared 2", "vak", "vak", 40, [](bytes *d) { put_i32(d, vak_int(0), 2); }, true, ZIVADE_E_FIELD_PREPARED, "zivade: dump field out of range: prepared"},
      {"tov prepared -1", "tov", "tov", 40, [](bytes *d) { put_i32(d, tov_int(0), -1); }, true, ZIVADE_E_FIELD_PREPARED, "zivade: dump field out of range: prepared"},
      {"a phase unprepared", "vak", "vak", 0, [](bytes *d) { put_i32(d, vak_int(0), 0), put_i32(d, vak_int(1), 5); }, true, ZIVADE_E_FIELD_PHASE, "zivade: dump field out of range: phase"},
      {"a length unprepared", "vak", "vak", 0, [](bytes *d) { put_i32(d, vak_int(0), 0); }, true, ZIVADE_E_FIELD_LENGTH, "zivade: dump field out of range: length"},
      {"tov length unprepared", "tov", "tov", 0, [](bytes *d) { put_i32(d, tov_int(0), 0); }, true, ZIVADE_E_FIELD_LENGTH, "zivade: dump field out of range: length"},
      {"input_count 62", "vak", "vak", 40, [](bytes *d) { put_i32(d, vak_int(3), 62); }, true, ZIVADE_E_FIELD_INPUT_COUNT, "zivade: dump field out of range: input_count"},
      {"fill_count 129", "vak", "vak", 200, [](bytes *d) { put_i32(d, vak_int(4), 129); }, true, ZIVADE_E_FIELD_FILL_COUNT, "zivade: dump field out of range: fill_count"},
      {"long_pos 128", "vak", "vak", 200, [](bytes *d) { put_i32(d, vak_int(5), 128); }, true, ZIVADE_E_FIELD_LONG_POS, "zivade: dump field out of range: long_pos"},
      {"short_pos 11", "vak", "vak", 200, [](bytes *d) { put_i32(d, vak_int(6), 11); }, true, ZIVADE_E_FIELD_SHORT_POS, "zivade: dump field out of range: short_pos"},
      {"short_settle 128", "vak", "vak", 200, [](bytes *d) { put_i32(d, vak_int(7), 128); }, true, ZIVADE_E_FIELD_SHORT_SETTLE, "zivade: dump field out of range: short_settle"},
      {"window_settle filling", "vak", "vak", 40, [](bytes *d) { put_i32(d, vak_int(8), 5); }, true, ZIVADE_E_FIELD_WINDOW_SETTLE, "zivade: dump field out of range: window_settle"},
      {"list_disordered -1", "vak", "vak", 40, [](bytes *d) { put_i32(d, vak_int(9), -1); }, true, ZIVADE_E_FIELD_LIST_DISORDERED, "zivade: dump field out of range: list_disordered"},
      {"upper_band early", "vak", "vak", 20, [](bytes *d) { put_f64(d, vak_double(0), 1.0); }, true, ZIVADE_E_FIELD_UPPER_BAND, "zivade: dump field out of range: upper_band"},
      {"lower_band early", "vak", "vak", 20, [](bytes *d) { put_f64(d, vak_double(1), 1.0); }, true, ZIVADE_E_FIELD_LOWER_BAND, "zivade: dump field out of range: lower_band"},
      {"ema1 early", "vak", "vak", 20, [](bytes *d) { put_f64(d, vak_double(2), 1.0); }, true, ZIVADE_E_FIELD_EMA1, "zivade: dump field out of range: ema1"},
      {"detrend early", "vak", "vak", 20, [](bytes *d) { put_f64(d, vak_double(3), 1.0); }, true, ZIVADE_E_FIELD_DETREND, "zivade: dump field out of range: detrend"},
      {"output_step early", "vak", "vak", 20, [](bytes *d) { put_f64(d, vak_double(4), 1.0); }, true, ZIVADE_E_FIELD_OUTPUT_STEP, "zivade: dump field out of range: output_step"},
      {"output early", "vak", "vak", 20, [](bytes *d) { put_f64(d, vak_double(5), -0.0); }, true, ZIVADE_E_FIELD_OUTPUT, "zivade: dump field out of range: output"},
      {"short_sum unpushed", "vak", "vak", 0, [](bytes *d) { put_f64(d, vak_double(6), 1.0); }, true, ZIVADE_E_FIELD_SHORT_SUM, "zivade: dump field out of range: short_sum"},
      {"short_sum_error unpushed", "vak", "vak", 0, [](bytes *d) { put_f64(d, vak_double(7), 1.0); }, true, ZIVADE_E_FIELD_SHORT_SUM_ERROR, "zivade: dump field out of range: short_sum_error"},
      {"short_settle_size negative", "vak", "vak", 200, [](bytes *d) { put_f64(d, vak_double(8), -1.0); }, true, ZIVADE_E_FIELD_SHORT_SETTLE_SIZE, "zivade: dump field out of range: short_settle_size"},
      {"window_sum unpushed", "vak", "vak", 0, [](bytes *d) { put_f64(d, vak_double(9), 1.0); }, true, ZIVADE_E_FIELD_WINDOW_SUM, "zivade: dump field out of range: window_sum"},
      {"window_sum_error unpushed", "vak", "vak", 0, [](bytes *d) { put_f64(d, vak_double(10), 1e-300); }, true, ZIVADE_E_FIELD_WINDOW_SUM_ERROR, "zivade: dump field out of range: window_sum_error"},
      {"window_settle_size negative", "vak", "vak", 200, [](bytes *d) { put_f64(d, vak_double(11), -1.0); }, true, ZIVADE_E_FIELD_WINDOW_SETTLE_SIZE, "zivade: dump field out of range: window_settle_size"},
      {"short ring slot unwritten", "vak", "vak", 5, [](bytes *d) { put_f64(d, vak_double(short_ring), 1.0); }, true, ZIVADE_E_FIELD_SHORT_RING, "zivade: dump field out of range: short_ring"},
      {"long ring slot unwritten", "vak", "vak", 40, [](bytes *d) { put_f64(d, vak_double(long_ring), 1.0); }, true, ZIVADE_E_FIELD_LONG_RING, "zivade: dump field out of range: long_ring"},
      {"a placeholder replaced", "vak", "vak", 40, [](bytes *d) { put_f64(d, vak_double(sorted_list + 126), 1e9); }, true, ZIVADE_E_FIELD_SORTED_LIST, "zivade: dump field out of range: sorted_list"},
      {"an input not finite", "vak", "vak", 40, [inf](bytes *d) { put_f64(d, vak_double(first_inputs + 3), inf); }, true, ZIVADE_E_FIELD_FIRST_INPUTS, "zivade: dump field out of range: first_inputs"},
      {"an average unprepared", "tov", "tov", 0, [](bytes *d) { put_i32(d, tov_int(0), 0), put_i32(d, tov_int(1), 0), put_f64(d, tov_double(3), -0.0); }, true, ZIVADE_E_FIELD_STAGE_AVERAGES, "zivade: dump field out of range: stage averages"},
  };
  std::set<int> seen;
  for (const refusal_case &c : cases) {
    auto make_dump = [&](auto k) {
      for (int i = 0; i < c.fed; ++i) k.next(dax()[static_cast<std::size_t>(i)]);
      return k.dump();
    };
    bytes d = std::strcmp(c.dump_kind, "vak") == 0 ? make_dump(vak(0, 14)) : make_dump(tov(10));
    if (c.edit) c.edit(&d);
    if (c.forge) forge_crc(&d);
    int code;
    bool untouched;
    if (std::strcmp(c.kind, "vak") == 0) {
      vak target(-50, 3);
      target.next(1.0);
      const bytes before = target.record();
      code = target.load(d);
      untouched = target.record() == before;
    } else {
      tov target(4);
      target.next(1.0);
      const bytes before = target.record();
      code = target.load(d);
      untouched = target.record() == before;
    }
    EXPECT_EQ(code, c.code) << c.what;
    EXPECT_STREQ(zivade_message(code), c.message) << c.what;
    EXPECT_TRUE(untouched) << c.what;
    seen.insert(code);
  }
  for (int code = ZIVADE_E_NOT_A_DUMP; code <= ZIVADE_E_FIELD_STAGE_AVERAGES; ++code)
    EXPECT_EQ(seen.count(code), 1u) << "no case for code " << code;
  // A null pointer with a length reads nothing.
  vak v;
  EXPECT_EQ(zivade_vak_load(v.get(), nullptr, 100), ZIVADE_E_NOT_A_DUMP);
}

// Each refusal the loaders' sources can return has its own code, so ZIVADE_E_OTHER never occurs.
TEST(CApi, EveryLoaderMessageHasACode) {
  std::set<std::string> named;
  for (int code = ZIVADE_E_NOT_A_DUMP; code <= ZIVADE_E_FIELD_STAGE_AVERAGES; ++code) named.insert(zivade_message(code));
  EXPECT_EQ(named.size(), static_cast<std::size_t>(ZIVADE_E_FIELD_STAGE_AVERAGES));
  int found = 0;
  for (const char *file : {"/vak/vak_dump.cpp", "/tov/tov_dump.cpp", "/format/frame.cpp"}) {
    std::ifstream in(std::string(ZIVADE_SOURCE_DIR) + file);
    ASSERT_TRUE(in) << file;
    std::stringstream text;
    text << in.rdbuf();
    const std::string s = text.str();
    // Each string literal that starts "zivade: ".
    for (std::size_t at = s.find("\"zivade: "); at != std::string::npos; at = s.find("\"zivade: ", at), ++found) {
      const std::size_t end = s.find('"', at + 1);
      const std::string message = s.substr(at + 1, end - at - 1);
      EXPECT_EQ(named.count(message), 1u) << file << ": " << message;
      at = end + 1;
    }
  }
  EXPECT_GT(found, 30);
  EXPECT_STREQ(zivade_message(ZIVADE_OK), "zivade: loaded");
  EXPECT_STREQ(zivade_message(36), "zivade: not a refusal code");
  EXPECT_STREQ(zivade_message(-2), "zivade: not a refusal code");
}

#if defined(__x86_64__) || defined(__i386__)

// MXCSR with its flags, the x87 control word and its exception bits, as the caller sees them.
struct fp_state {
  std::uint32_t mxcsr;
  std::uint16_t x87_cw, x87_flags;
  bool operator==(const fp_state &o) const { return mxcsr == o.mxcsr && x87_cw == o.x87_cw && x87_flags == o.x87_flags; }
};
std::ostream &operator<<(std::ostream &out, const fp_state &s) {
  return out << std::hex << "mxcsr 0x" << s.mxcsr << " x87 cw 0x" << s.x87_cw << " x87 flags 0x" << s.x87_flags << std::dec;
}
void set_state(std::uint32_t mxcsr, std::uint16_t cw) {
  asm volatile("fnclex\n\tfldcw %1\n\tldmxcsr %0" : : "m"(mxcsr), "m"(cw) : "memory");
}
fp_state read_state() {
  std::uint32_t mxcsr;
  std::uint16_t cw, sw;
  asm volatile("stmxcsr %0\n\tfnstcw %1\n\tfnstsw %2" : "=m"(mxcsr), "=m"(cw), "=m"(sw) : : "memory");
  return {mxcsr, cw, static_cast<std::uint16_t>(sw & 0x80ff)};
}

// Every call that computes gives the standard state's bits whatever state the caller is in, and
// hands that state back exactly, flags included.
TEST(CApi, CallerFloatingPointState) {
  const std::vector<double> in(dax().begin(), dax().begin() + 120);
  // Subnormal inputs, which denormals-are-zero would read as zeros.
  std::vector<double> tiny;
  for (double x : in) tiny.push_back(x * 1e-312);
  const bytes vak_dump = [&] {
    vak v(20, 7);
    v.run(in.data(), nullptr, 60);
    return v.dump();
  }();
  const bytes tov_dump = [&] {
    tov t(9);
    t.run(in.data(), nullptr, 60);
    return t.dump();
  }();
  // Each call's result and the record after it, in bits.
  using call = std::function<std::vector<double>()>;
  const std::vector<std::pair<const char *, call>> calls = {
      {"vak prepare, next", [&] { vak v; zivade_vak_prepare(v.get(), 37, 11); std::vector<double> r; for (double x : in) r.push_back(v.next(x)); return r; }},
      {"vak run, peek", [&] { vak v(-60, 25); std::vector<double> out(in.size()); v.run(in.data(), out.data(), in.size()); out.push_back(v.peek(1e-310)); return out; }},
      {"vak load", [&] { vak v; std::vector<double> r{static_cast<double>(v.load(vak_dump))}; for (double x : in) r.push_back(v.next(x)); return r; }},
      {"tov prepare, next", [&] { tov t; zivade_tov_prepare(t.get(), 6); std::vector<double> r; for (double x : tiny) r.push_back(t.next(x)); return r; }},
      {"tov run, peek", [&] { tov t(33); std::vector<double> out(in.size()); t.run(in.data(), out.data(), in.size()); out.push_back(t.peek(7e-320)); return out; }},
      {"tov load", [&] { tov t; std::vector<double> r{static_cast<double>(t.load(tov_dump))}; for (double x : in) r.push_back(t.next(x)); return r; }},
  };
  // Standard; flags set; flush to zero and denormals-are-zero, rounding up; toward zero with
  // inexact unmasked; with x87 at 53 bits.
  const struct {
    std::uint32_t mxcsr;
    std::uint16_t cw;
  } hosts[] = {{0x1f80, 0x037f}, {0x1fbf, 0x037f}, {0xdfc0, 0x037f}, {0x6f80, 0x037f}, {0x1fa0, 0x027f}, {0x9fe0, 0x007f}};
  const fp_state host_state = read_state();
  set_state(0x1f80, 0x037f);
  std::vector<std::vector<double>> want;
  for (const auto &c : calls) want.push_back(c.second());
  for (const auto &h : hosts) {
    for (std::size_t k = 0; k < calls.size(); ++k) {
      set_state(h.mxcsr, h.cw);
      const fp_state before = read_state();
      const std::vector<double> got = calls[k].second();
      const fp_state after = read_state();
      set_state(0x1f80, 0x037f);
      EXPECT_EQ(after, before) << calls[k].first;
      ASSERT_EQ(got.size(), want[k].size());
      for (std::size_t i = 0; i < got.size(); ++i)
        ASSERT_TRUE(same_bits(got[i], want[k][i])) << calls[k].first << ", host " << before << ", value " << i;
    }
  }
  set_state(host_state.mxcsr, host_state.x87_cw);
}

#endif

}  // namespace
