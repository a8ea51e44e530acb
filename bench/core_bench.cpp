// The numeric core in steady state over the bundled DAX closes: the adaptive step against the
// step as it was before its speed work and the formulas transcribed as written, the reference
// window's push alone, and the cascade step.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include <benchmark/benchmark.h>

#include "baseline/vak_state.h"
#include "reference/bundled_series.h"
#include "reference/vak_reference.h"
#include "tov/tov_state.h"
#include "vak/vak_state.h"

namespace {

// The DAX closes forward then backward: a real series that can be cycled without a jump.
const std::vector<double> &path() {
  static const std::vector<double> p = [] {
    std::vector<double> dax = bundled_series("eustockmarkets.csv", "DAX");
    std::vector<double> out(dax);
    out.insert(out.end(), dax.rbegin(), dax.rend());
    return out;
  }();
  return p;
}

// The volatility the step hands the window: each close's distance from the one before.
const std::vector<double> &volatility_path() {
  static const std::vector<double> v = [] {
    const std::vector<double> &p = path();
    std::vector<double> out;
    for (std::size_t i = 0; i < p.size(); ++i) out.push_back(std::fabs(p[i] - p[i == 0 ? p.size() - 1 : i - 1]));
    return out;
  }();
  return v;
}

// Feeds the path once (warm-up and window filled), then one value per iteration.
template <typename State, typename Step>
void run_steady(benchmark::State &state, State &s, Step step, const std::vector<double> &xs) {
  if (xs.empty()) {
    state.SkipWithError("bundled series not found");
    return;
  }
  for (double x : xs) benchmark::DoNotOptimize(step(&s, x));
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(step(&s, xs[i]));
    if (++i == xs.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
}

// The new step is timed only if it gives the baseline's bits over the whole path.
bool same_as_baseline(std::int32_t length) {
  vak_state s;
  vak_init(&s);
  vak_prepare(&s, 0, length);
  vak_baseline::vak_state b;
  vak_baseline::vak_init(&b);
  vak_baseline::vak_prepare(&b, 0, length);
  for (double x : path()) {
    const double out = vak_next(&s, x);
    const double expected = vak_baseline::vak_next(&b, x);
    if (std::memcmp(&out, &expected, sizeof out) != 0) return false;
  }
  return true;
}

void vak_next_bench(benchmark::State &state) {
  const std::int32_t length = static_cast<std::int32_t>(state.range(0));
  if (!same_as_baseline(length)) {
    state.SkipWithError("not the baseline's bits");
    return;
  }
  vak_state s;
  vak_init(&s);
  vak_prepare(&s, 0, length);
  run_steady(state, s, vak_next, path());
}

void vak_baseline_next_bench(benchmark::State &state) {
  vak_baseline::vak_state s;
  vak_baseline::vak_init(&s);
  vak_baseline::vak_prepare(&s, 0, static_cast<std::int32_t>(state.range(0)));
  run_steady(state, s, vak_baseline::vak_next, path());
}

void vak_reference_next_bench(benchmark::State &state) {
  vak_ref_state s;
  vak_ref_init(&s);
  vak_ref_prepare(&s, 0, static_cast<std::int32_t>(state.range(0)));
  run_steady(state, s, vak_ref_next, path());
}

void vak_push_bench(benchmark::State &state) {
  vak_state s;
  vak_init(&s);
  run_steady(state, s, vak_push_volatility, volatility_path());
}

void vak_baseline_push_bench(benchmark::State &state) {
  vak_baseline::vak_state s;
  vak_baseline::vak_init(&s);
  run_steady(state, s, vak_baseline::vak_push_volatility, volatility_path());
}

void vak_reference_push_bench(benchmark::State &state) {
  vak_ref_state s;
  vak_ref_init(&s);
  run_steady(state, s, vak_ref_push_volatility, volatility_path());
}

void tov_next_bench(benchmark::State &state) {
  tov_state s;
  tov_init(&s);
  tov_prepare(&s, static_cast<std::int32_t>(state.range(0)));
  run_steady(state, s, tov_next, path());
}

}  // namespace

BENCHMARK(vak_baseline_next_bench)->Name("vak_baseline_next")->Arg(5)->Arg(14)->Arg(60)->Arg(200);
BENCHMARK(vak_next_bench)->Name("vak_next")->Arg(5)->Arg(14)->Arg(60)->Arg(200);
BENCHMARK(vak_reference_next_bench)->Name("vak_reference_next")->Arg(5)->Arg(14)->Arg(60)->Arg(200);
BENCHMARK(vak_baseline_push_bench)->Name("vak_baseline_push_volatility");
BENCHMARK(vak_push_bench)->Name("vak_push_volatility");
BENCHMARK(vak_reference_push_bench)->Name("vak_reference_push_volatility");
BENCHMARK(tov_next_bench)->Name("tov_next")->Arg(10)->Arg(100);

BENCHMARK_MAIN();
