// The C library called from C++ (as any C caller calls it), per value: next, one call a value,
// and run over the whole array, in the standard floating-point state, over the DAX closes
// repeated to 100000 values.
#include <cstddef>
#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>

#include "reference/bundled_series.h"
#include "zivade.h"

namespace {

// Appends whole copies only, so the result may run past 100000: a series of 1860 values gives 54
// copies, 100440 values. Callers must count by the vector's size. Each seam steps from the last
// close back to the first.
std::vector<double> values() {
  const std::vector<double> dax = bundled_series("eustockmarkets.csv", "DAX");
  std::vector<double> out;
  while (out.size() < 100000) out.insert(out.end(), dax.begin(), dax.end());
  return out;
}

// Memory of the record's size; doubles give its alignment.
std::vector<double> record(std::size_t size) { return std::vector<double>(size / sizeof(double) + 1); }

// The record is set up once, outside the timed loop, so each later pass goes on from the state the
// previous one left.
void vak_next(benchmark::State &state) {
  const std::vector<double> in = values();
  std::vector<double> memory = record(zivade_vak_size());
  // The record lives in the vector's buffer, so memory must outlive r and must not be resized.
  auto *r = reinterpret_cast<zivade_vak *>(memory.data());
  zivade_vak_init(r);
  zivade_vak_prepare(r, 0, 14);
  for (auto _ : state)
    for (double x : in) benchmark::DoNotOptimize(zivade_vak_next(r, x));
  // One iteration covers the whole array, so iterations times its size makes the reported rate per
  // value, comparable with vak_run's.
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * in.size()));
}

void vak_run(benchmark::State &state) {
  const std::vector<double> in = values();
  // Allocated before the loop, so its cost stays out of the timing; each iteration reuses the same
  // buffer.
  std::vector<double> out(in.size());
  std::vector<double> memory = record(zivade_vak_size());
  auto *r = reinterpret_cast<zivade_vak *>(memory.data());
  zivade_vak_init(r);
  zivade_vak_prepare(r, 0, 14);
  for (auto _ : state) benchmark::DoNotOptimize(zivade_vak_run(r, in.data(), out.data(), in.size()));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * in.size()));
}

void tov_next(benchmark::State &state) {
  const std::vector<double> in = values();
  std::vector<double> memory = record(zivade_tov_size());
  auto *r = reinterpret_cast<zivade_tov *>(memory.data());
  zivade_tov_init(r);
  zivade_tov_prepare(r, 10);
  for (auto _ : state)
    for (double x : in) benchmark::DoNotOptimize(zivade_tov_next(r, x));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * in.size()));
}

void tov_run(benchmark::State &state) {
  const std::vector<double> in = values();
  std::vector<double> out(in.size());
  std::vector<double> memory = record(zivade_tov_size());
  auto *r = reinterpret_cast<zivade_tov *>(memory.data());
  zivade_tov_init(r);
  zivade_tov_prepare(r, 10);
  // One library call handles the whole array, where tov_next crosses into the library once per
  // value.
  for (auto _ : state) benchmark::DoNotOptimize(zivade_tov_run(r, in.data(), out.data(), in.size()));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * in.size()));
}

BENCHMARK(vak_next);
BENCHMARK(vak_run);
BENCHMARK(tov_next);
BENCHMARK(tov_run);

}  // namespace

// Stands outside the unnamed namespace because it defines main, which must be global.
BENCHMARK_MAIN();
