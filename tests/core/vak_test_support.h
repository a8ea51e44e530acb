// Helpers shared by the adaptive smoother's tests.
#pragma once

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "reference/vak_reference.h"
#include "vak/vak_count.h"
#include "vak/vak_state.h"

namespace vak_test {

inline std::uint64_t bits(double d) {
  std::uint64_t b;
  std::memcpy(&b, &d, sizeof b);
  return b;
}

// A record reset over junk and prepared, as an object's first two calls leave it.
inline vak_state prepared(std::int32_t phase, std::int32_t length) {
  vak_state s;
  std::memset(&s, 0xA5, sizeof s);
  vak_init(&s);
  vak_prepare(&s, phase, length);
  return s;
}

inline std::vector<double> run(const std::vector<double> &xs, std::int32_t phase, std::int32_t length) {
  vak_state s = prepared(phase, length);
  std::vector<double> out;
  out.reserve(xs.size());
  for (double x : xs) out.push_back(vak_next(&s, x));
  return out;
}

inline std::vector<double> run_reference(const std::vector<double> &xs, std::int32_t phase, std::int32_t length) {
  vak_ref_state s;
  vak_ref_init(&s);
  vak_ref_prepare(&s, phase, length);
  std::vector<double> out;
  out.reserve(xs.size());
  for (double x : xs) out.push_back(vak_ref_next(&s, x));
  return out;
}

// Plain ascending sum of positions lo..hi.
inline double sum_of(const double *values, int lo, int hi) {
  double sum = 0.0;
  for (int k = lo; k <= hi; ++k) sum += values[k];
  return sum;
}

// A fixed pseudo-random stream, so that failures repeat.
struct lcg {
  std::uint64_t state;
  std::uint64_t next() {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return state >> 33;
  }
  double uniform() { return static_cast<double>(next()) / 2147483648.0; }  // [0, 1)
};

// Synthetic series for the bit-identity tests. `formulas_hold`: no mend acts on it (every
// short average below the old placeholders of 1000000, no carried sum summed afresh), so the
// core must give the literal transcription's bits.
struct synthetic {
  std::string name;
  std::vector<double> values;
  bool formulas_hold;
};

inline std::vector<synthetic> synthetic_series() {
  std::vector<synthetic> all;
  lcg rng{2024};
  const auto make = [&](const char *name, bool formulas_hold, auto value) {
    std::vector<double> xs;
    for (int i = 0; i < 1500; ++i) xs.push_back(value(i));
    all.push_back({name, xs, formulas_hold});
  };
  double walk = 1000.0;
  make("random walk", true, [&](int) { return walk += rng.uniform() - 0.5; });
  double tiny_walk = 0.0;
  make("random walk near zero", true, [&](int) { return tiny_walk += 1e-3 * (rng.uniform() - 0.5); });
  make("constant", true, [](int) { return 4321.0; });
  make("spikes", true, [&](int i) { return 100.0 + (i % 37 == 0 ? 5000.0 : rng.uniform()); });
  // Moves just under the old placeholders, and just over them.
  make("near 1e6", true, [](int i) { return i % 2 == 0 ? 0.0 : 999990.0; });
  make("above 1e6", false, [](int i) { return i % 2 == 0 ? -1.5e6 : 1.5e6; });
  make("denormals", true, [&](int) { return std::numeric_limits<double>::denorm_min() * std::floor(rng.uniform() * 1e6); });
  make("huge range", false, [&](int) { return (rng.uniform() - 0.5) * std::pow(10.0, std::floor(rng.uniform() * 300.0)); });
  make("bad ticks", false, [&](int i) { return 2000.0 + rng.uniform() * 10.0 + (i % 211 == 100 ? 1e15 : 0.0); });
  return all;
}

// The ways a push can find its positions: the searches alone, and each vector count this CPU
// runs, which an ascending list without ties or else the searches' probes confirm.
struct count_path {
  const char *name;
  vak_count_fn count;
  vak_count_pair_fn pair;
};

inline std::vector<count_path> count_paths() {
  std::vector<count_path> paths = {{"searches alone", nullptr, nullptr}};
#if defined(VAK_HAS_X86_COUNTS)
  if (vak_cpu_has_sse2()) paths.push_back({"sse2 count", vak_count_below_sse2, vak_count_pair_below_sse2});
  if (vak_cpu_has_avx2()) paths.push_back({"avx2 count", vak_count_below_avx2, vak_count_pair_below_avx2});
#endif
  return paths;
}

// Runs the core on one path while it lives.
class on_path {
 public:
  explicit on_path(const count_path &path)
      : kept_(vak_count_below.load(std::memory_order_relaxed)),
        kept_pair_(vak_count_pair_below.load(std::memory_order_relaxed)) {
    vak_count_below.store(path.count, std::memory_order_relaxed);
    vak_count_pair_below.store(path.pair, std::memory_order_relaxed);
  }
  ~on_path() {
    vak_count_below.store(kept_, std::memory_order_relaxed);
    vak_count_pair_below.store(kept_pair_, std::memory_order_relaxed);
  }
  on_path(const on_path &) = delete;
  on_path &operator=(const on_path &) = delete;

 private:
  vak_count_fn kept_;
  vak_count_pair_fn kept_pair_;
};

}  // namespace vak_test
