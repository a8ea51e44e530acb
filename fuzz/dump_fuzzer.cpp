// libFuzzer target of the state loader: any bytes are refused with a message, leaving the record
// as it was, or give a record that dumps back to the same bytes, that every core operation
// handles (under ASan and UBSan), and whose every later state dumps and loads back alike.
//
// Input: one flag byte, then the bytes offered to both loads. Flag bit 0: the CRC (last four
// bytes) is recomputed over the bytes before it, as a script that forges dumps would; bits 1-7
// seed the operations run on a loaded record.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "format/bytes.h"
#include "format/crc32.h"
#include "format/dump.h"
#include "tov/tov_dump.h"
#include "vak/vak_dump.h"
#include "tov/tov_state.h"
#include "vak/vak_state.h"

namespace {

[[noreturn]] void finding(const char *what, const char *detail = "") {
  std::fprintf(stderr, "dump_fuzzer: %s %s\n", what, detail);
  std::abort();
}

const double inf = std::numeric_limits<double>::infinity();
const double values[] = {100.0, 101.5, 99.25, 1e300, -1e308, 1e308, std::nan(""), inf, -inf, 0.0, -0.0,
                         1e-300, 5e-324, 2000.0, -3.5, 1e12, 1e6, 7.0};
constexpr int value_count = sizeof values / sizeof values[0];
const std::int32_t params[] = {0, 1, 2, 14, 50, 200, -100, 100, -150, INT32_MIN, INT32_MAX};
constexpr int param_count = sizeof params / sizeof params[0];

struct rng {
  std::uint32_t state;
  std::uint32_t next() {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
  }
};

void check_message(const char *e) {
  if (std::strncmp(e, "zivade: ", 8) != 0) finding("message without the prefix:", e);
}

// The record dumps, and loads back to the same record and the same bytes.
template <class State, class Dump, class Load>
void round_trip(const State &s, Dump dump, Load load, const char *when) {
  unsigned char d[zivade::dump_max_size];
  const std::size_t n = dump(s, d);
  if (n > zivade::dump_max_size) finding("dump too long", when);
  State back;
  std::memset(&back, 0x5a, sizeof back);
  if (const char *e = load(d, n, &back)) finding(e, when);
  if (std::memcmp(&back, &s, sizeof s) != 0) finding("a loaded record differs from the dumped one", when);
}

void exercise_vak(vak_state s, rng &r) {
  round_trip(s, zivade::vak_dump, zivade::vak_load, "vak as loaded");
  const int ops = 40 + static_cast<int>(r.next() % 200);
  for (int i = 0; i < ops; ++i) {
    const std::uint32_t op = r.next() % 16;
    const double x = values[r.next() % value_count];
    if (op < 10) {
      const double y = vak_next(&s, x);
      if (std::memcmp(&y, &s.output, sizeof y) != 0) finding("vak returned another value than its output");
    } else if (op < 14) {
      // Once the counters have saturated a push outside a step changes only what a step's push
      // could; before that it makes counters no history of the object's operations has.
      if (s.fill_count == 128)
        vak_push_volatility(&s, op == 13 ? x : std::fabs(x));
      else
        vak_next(&s, x);
    } else if (op == 14) {
      vak_prepare(&s, params[r.next() % param_count], params[r.next() % param_count]);
    } else if (r.next() % 4 == 0) {
      vak_init(&s);
    }
    round_trip(s, zivade::vak_dump, zivade::vak_load, "vak after an operation");
  }
}

void exercise_tov(tov_state s, rng &r) {
  round_trip(s, zivade::tov_dump, zivade::tov_load, "tov as loaded");
  const int ops = 20 + static_cast<int>(r.next() % 100);
  for (int i = 0; i < ops; ++i) {
    const std::uint32_t op = r.next() % 16;
    if (op < 13) {
      const double y = tov_next(&s, values[r.next() % value_count]);
      if (std::memcmp(&y, &s.stage3_out, sizeof y) != 0) finding("tov returned another value than stage3_out");
    } else if (op < 15) {
      tov_prepare(&s, params[r.next() % param_count]);
    } else {
      tov_init(&s);
    }
    round_trip(s, zivade::tov_dump, zivade::tov_load, "tov after an operation");
  }
}

// A load that refuses leaves the record as it was; one that takes the bytes gives a record that
// dumps to exactly them.
template <class State, class Dump, class Load>
bool try_load(const std::vector<unsigned char> &bytes, Dump dump, Load load, State *loaded) {
  State s;
  std::memset(&s, 0xa5, sizeof s);
  State before = s;
  const char *e = load(bytes.data(), bytes.size(), &s);
  if (e != nullptr) {
    check_message(e);
    if (std::memcmp(&s, &before, sizeof s) != 0) finding("a refused load changed the record", e);
    return false;
  }
  unsigned char d[zivade::dump_max_size];
  const std::size_t n = dump(s, d);
  if (n != bytes.size() || std::memcmp(d, bytes.data(), n) != 0) finding("a loaded record dumps to other bytes");
  *loaded = s;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t flags = data[0];
  std::vector<unsigned char> bytes(data + 1, data + size);
  if ((flags & 1) != 0 && bytes.size() >= 4) {
    const std::size_t body = bytes.size() - 4;
    zivade::put_u32(bytes.data() + body, zivade::crc32(0, bytes.data(), body));
  }
  const char *kind = zivade::dump_kind(bytes.data(), bytes.size());
  rng r{flags * 2654435761u};
  vak_state v;
  tov_state t;
  const bool as_vak = try_load(bytes, zivade::vak_dump, zivade::vak_load, &v);
  const bool as_tov = try_load(bytes, zivade::tov_dump, zivade::tov_load, &t);
  if (as_vak && as_tov) finding("one dump loaded as both kinds");
  if (as_vak && (kind == nullptr || std::strcmp(kind, "vak") != 0)) finding("a vak load took a dump not named vak");
  if (as_tov && (kind == nullptr || std::strcmp(kind, "tov") != 0)) finding("a tov load took a dump not named tov");
  if (as_vak) exercise_vak(v, r);
  if (as_tov) exercise_tov(t, r);
  return 0;
}
