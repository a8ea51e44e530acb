#include <cmath>
#include <cstddef>

#include "tov/tov_lanes.h"
#include "tov/tov_state.h"

void tov_init(tov_state *s) { *s = tov_state{}; }

void tov_prepare(tov_state *s, std::int32_t length) {
  std::int32_t n = length < 1 ? 1 : length;
  // In doubles: n + 2 overflows 32 bits for the longest lengths; every n + 2 is exact in a double.
  s->alpha = 3.0 / (static_cast<double>(n) + 2.0);
  s->one_minus_alpha = 1.0 - s->alpha;
  s->length = length;
  s->prepared = 1;
}

// tov/tov_lanes.h makes the same step on several records at once: a change here goes there too.
double tov_next(tov_state *s, double x) {
  // A NaN or infinity would poison every average for good; it leaves the state as it was.
  if (!std::isfinite(x)) return s->stage3_out;
  const double a = s->alpha;
  const double b = s->one_minus_alpha;
  s->stage1_a = a * x + b * s->stage1_a;
  s->stage1_b = a * s->stage1_a + b * s->stage1_b;
  s->stage1_out = 1.5 * s->stage1_a - 0.5 * s->stage1_b;
  s->stage2_a = a * s->stage1_out + b * s->stage2_a;
  s->stage2_b = a * s->stage2_a + b * s->stage2_b;
  s->stage2_out = 1.5 * s->stage2_a - 0.5 * s->stage2_b;
  s->stage3_a = a * s->stage2_out + b * s->stage3_a;
  s->stage3_b = a * s->stage3_a + b * s->stage3_b;
  s->stage3_out = 1.5 * s->stage3_a - 0.5 * s->stage3_b;
  return s->stage3_out;
}

namespace {

// tov_next's step on the record held in registers (tov/tov_lanes.h: the step's very bits).
[[gnu::always_inline]] inline double run_loop(tov_state *s, const double *in, double *out, std::size_t n) {
  zivade::tov_lanes<double> r{};
  zivade::tov_lane_in(r, 0, *s);
  for (std::size_t i = 0; i < n; ++i) {
    zivade::tov_lanes_step(r, in[i]);
    if (out != nullptr) out[i] = r.stage3_out;
  }
  zivade::tov_lane_out(r, 0, s);
  return r.stage3_out;
}

#if defined(__x86_64__)
// The same loop in AVX's three-operand encoding of the same scalar operations: without the
// register copies of SSE2's two-operand form more values are in flight (5.2 against 5.5 ns a value
// measured). No fused multiply-add, so the same results.
[[gnu::target("avx")]] double run_avx(tov_state *s, const double *in, double *out, std::size_t n) {
  return run_loop(s, in, out, n);
}

// Read once, by the first call from any thread, under the function-local static's own guard.
bool cpu_has_avx() {
  static const bool yes = __builtin_cpu_supports("avx") != 0;
  return yes;
}
#endif

}  // namespace

double tov_run(tov_state *s, const double *in, double *out, std::size_t n) {
#if defined(__x86_64__)
  if (cpu_has_avx()) return run_avx(s, in, out, n);
#endif
  return run_loop(s, in, out, n);
}
