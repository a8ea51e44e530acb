// The portable pow and log per call against the C library's: throughput (independent calls over
// a table of 4096 arguments from vak's step, typical settings or its whole ranges) and latency
// (each call waits for the one before). log takes the same x. bench/math.sh runs them
// interleaved and prints the ratios.
#include <cmath>
#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>

#include "math/portable_math.h"

namespace {

struct args {
  std::vector<double> x, y;
};

// The step's three powers in the proportions of a run: ratio^exponent (about 9 calls in 10 have
// a ratio above 1), band_coef and length_divider powers; typical settings (length near 20) or,
// wide, over the whole ranges the tests cover (ratios to 1e6, exponents to 30).
template <bool wide>
const args &table() {
  static const args a = [] {
    args t;
    std::uint64_t s = 0x243f6a8885a308d3u;
    auto unit = [&s] {
      s = s * 6364136223846793005u + 1442695040888963407u;
      return static_cast<double>(s >> 11) * 0x1p-53;
    };
    for (int i = 0; i < 4096; ++i) {
      const double u = unit();
      const double v = unit();
      switch (i % 3) {
        case 0:
          t.x.push_back(wide ? std::pow(1e6, u) : 1.0 + 4.0 * u);
          t.y.push_back(wide ? 0.5 + 29.5 * v : 0.5 + 6.0 * v);
          break;
        case 1:
          t.x.push_back(wide ? u : 0.8 + 0.19 * u);
          t.y.push_back(std::sqrt(wide ? 1.0 + 29.0 * v : 1.0 + 5.0 * v));
          break;
        default:
          t.x.push_back(wide ? u : 0.9 + 0.099 * u);
          t.y.push_back(wide ? 1.0 + 29.0 * v : 1.0 + 5.0 * v);
      }
    }
    return t;
  }();
  return a;
}

double libm_pow(double x, double y) { return std::pow(x, y); }
double libm_log(double x) { return std::log(x); }

template <double (*F)(double, double), bool wide = false>
void pow_throughput(benchmark::State &state) {
  const args &a = table<wide>();
  for (auto _ : state) {
    double sum = 0;
    for (std::size_t i = 0; i < a.x.size(); ++i) sum += F(a.x[i], a.y[i]);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * a.x.size()));
}

// r * 0 is 0 for every finite r, which the compiler may not assume: each x waits for r.
template <double (*F)(double, double)>
void pow_latency(benchmark::State &state) {
  const args &a = table<false>();
  for (auto _ : state) {
    double r = 0;
    for (std::size_t i = 0; i < a.x.size(); ++i) r = F(a.x[i] + r * 0.0, a.y[i]);
    benchmark::DoNotOptimize(r);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * a.x.size()));
}

template <double (*F)(double)>
void log_throughput(benchmark::State &state) {
  const args &a = table<false>();
  for (auto _ : state) {
    double sum = 0;
    for (std::size_t i = 0; i < a.x.size(); ++i) sum += F(a.x[i]);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * a.x.size()));
}

template <double (*F)(double)>
void log_latency(benchmark::State &state) {
  const args &a = table<false>();
  for (auto _ : state) {
    double r = 0;
    for (std::size_t i = 0; i < a.x.size(); ++i) r = F(a.x[i] + r * 0.0);
    benchmark::DoNotOptimize(r);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * a.x.size()));
}

BENCHMARK_TEMPLATE(pow_throughput, libm_pow)->Name("pow/throughput/libm");
BENCHMARK_TEMPLATE(pow_throughput, portable_pow)->Name("pow/throughput/portable");
BENCHMARK_TEMPLATE(pow_throughput, libm_pow, true)->Name("pow/throughput-wide/libm");
BENCHMARK_TEMPLATE(pow_throughput, portable_pow, true)->Name("pow/throughput-wide/portable");
BENCHMARK_TEMPLATE(pow_latency, libm_pow)->Name("pow/latency/libm");
BENCHMARK_TEMPLATE(pow_latency, portable_pow)->Name("pow/latency/portable");
BENCHMARK_TEMPLATE(log_throughput, libm_log)->Name("log/throughput/libm");
BENCHMARK_TEMPLATE(log_throughput, portable_log)->Name("log/throughput/portable");
BENCHMARK_TEMPLATE(log_latency, libm_log)->Name("log/latency/libm");
BENCHMARK_TEMPLATE(log_latency, portable_log)->Name("log/latency/portable");

}  // namespace

BENCHMARK_MAIN();
