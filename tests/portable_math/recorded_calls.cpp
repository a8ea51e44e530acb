// The recorder's declarations, as the recording copy of the core sees them.
#define ZIVADE_MATH_RECORD
#include "recorded_calls.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "math/math_mode.h"
#include "reference/bundled_series.h"
#include "reference/golden_run.h"
#include "vak/vak_state.h"

namespace {

// Where the two record functions append; they take no context argument, so it is a global. While
// it is null, calls are dropped.
recorded_calls *sink = nullptr;

std::uint64_t bits(double d) {
  std::uint64_t b;
  std::memcpy(&b, &d, sizeof b);
  return b;
}

// The outputs of vak_next are discarded: the run matters only for the pow and log calls it makes
// on the way.
void run(const std::vector<double> &inputs, std::int32_t phase, std::int32_t length) {
  vak_state s;
  vak_init(&s);
  vak_prepare(&s, phase, length);
  for (double x : inputs) vak_next(&s, x);
}

}  // namespace

void zivade_math_record_pow(double x, double y) {
  if (sink) sink->pows.push_back({x, y});
}

void zivade_math_record_log(double x) {
  if (sink) sink->logs.push_back(x);
}

// Points sink at a local result, replays the golden settings and then 27 length and phase pairs
// per bundled series, and reduces the calls to distinct arguments.
recorded_calls record_core_calls() {
  recorded_calls calls;
  sink = &calls;
  const golden_run g = read_golden_run(std::string(ZIVADE_TEST_DATA_DIR) + "/vak_golden_dax.txt");
  for (std::size_t c = 0; c < g.phases.size(); ++c) run(g.inputs, g.phases[c], g.lengths[c]);
  for (const named_series &series : all_bundled_series()) {
    for (std::int32_t length : {1, 2, 5, 14, 30, 50, 88, 200, 1000}) {
      for (std::int32_t phase : {-100, 0, 100}) run(series.values, phase, length);
    }
  }
  // calls is a local, so sink must not outlive this function.
  sink = nullptr;
  // Comparing bits gives a total order even with NaN, and keeps 0.0 and -0.0 apart. Sorting comes
  // first because std::unique drops only adjacent duplicates.
  std::sort(calls.pows.begin(), calls.pows.end(), [](const pow_args &a, const pow_args &b) {
    return bits(a.x) != bits(b.x) ? bits(a.x) < bits(b.x) : bits(a.y) < bits(b.y);
  });
  calls.pows.erase(std::unique(calls.pows.begin(), calls.pows.end(),
                               [](const pow_args &a, const pow_args &b) {
                                 return bits(a.x) == bits(b.x) && bits(a.y) == bits(b.y);
                               }),
                   calls.pows.end());
  std::sort(calls.logs.begin(), calls.logs.end(), [](double a, double b) { return bits(a) < bits(b); });
  calls.logs.erase(std::unique(calls.logs.begin(), calls.logs.end(),
                               [](double a, double b) { return bits(a) == bits(b); }),
                   calls.logs.end());
  return calls;
}
