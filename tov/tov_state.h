// The cascade smoother: three stages in series, each 1.5 x a first average minus 0.5 x a second
// average chained on it, all sharing one smoothing factor.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

struct tov_state {
  double stage1_a;
  double stage1_b;
  double stage2_a;
  double stage2_b;
  double stage3_a;
  double stage3_b;
  double alpha;
  double one_minus_alpha;
  double stage1_out;
  double stage2_out;
  double stage3_out;
  // What the last prepare since reset was given (0 until then), from which a load derives alpha.
  std::int32_t length;
  std::int32_t prepared;  // 1 once prepare ran since the last reset
};

// Objects copy and allocate records as raw bytes.
static_assert(std::is_trivially_copyable_v<tov_state> && std::is_standard_layout_v<tov_state>);

void tov_init(tov_state *s);
void tov_prepare(tov_state *s, std::int32_t length);
double tov_next(tov_state *s, double x);
// n values of in as n calls of tov_next would take them, each result into out[i] when out is not
// null (out may be in), returning the last (the current output when n is 0), in fewer cycles.
double tov_run(tov_state *s, const double *in, double *out, std::size_t n);
