// The cost of the floating-point guard per method call: fp_enter and fp_leave around nothing, in
// the standard state and in the states hosts leave, for the SSE-only guard that Linux x86-64
// builds use and for the SSE and x87 one of i686 and Windows builds.
#include <cstdint>

#include <benchmark/benchmark.h>

#include "module/fp_env.h"

namespace {

#if defined(__x86_64__) || defined(__i386__)

using zivade::fp_detail::get_mxcsr;
using zivade::fp_detail::set_mxcsr;

void set_x87_cw(std::uint16_t cw) { asm volatile("fnclex\n\tfldcw %0" : : "m"(cw) : "memory"); }

// A host state: MXCSR (flags included) and the x87 control word; x87 flags clear.
template <bool X87>
void guard(benchmark::State &state, std::uint32_t mxcsr, std::uint16_t cw, bool raise) {
  const std::uint32_t host_mxcsr = get_mxcsr();
  set_x87_cw(cw);
  set_mxcsr(mxcsr);
  volatile double one = 1.0, three = 3.0;
  for (auto _ : state) {
    const zivade::fp_saved s = zivade::fp_detail::enter<X87>();
    // A computation that raises inexact, so that fp_leave has a new flag to clear.
    if (raise) benchmark::DoNotOptimize(one / three);
    zivade::fp_detail::leave<X87>(s);
  }
  set_mxcsr(host_mxcsr);
  set_x87_cw(0x037f);
}

void sse_guard(benchmark::State &state, std::uint32_t mxcsr, std::uint16_t cw, bool raise) {
  guard<false>(state, mxcsr, cw, raise);
}
void x87_guard(benchmark::State &state, std::uint32_t mxcsr, std::uint16_t cw, bool raise) {
  guard<true>(state, mxcsr, cw, raise);
}

// The computation alone, to subtract from the raising cases.
void division(benchmark::State &state) {
  volatile double one = 1.0, three = 3.0;
  for (auto _ : state) benchmark::DoNotOptimize(one / three);
}
BENCHMARK(division);

// Standard state, host's inexact flag already set (every call after its first): reads only.
BENCHMARK_CAPTURE(sse_guard, sse_standard, 0x1fa0, 0x037f, true);
// Standard state, host's flags clear: the new inexact flag must go.
BENCHMARK_CAPTURE(sse_guard, sse_standard_flag_cleared, 0x1f80, 0x037f, true);
// A host linked with fast-math (FTZ and DAZ), and one rounding upward.
BENCHMARK_CAPTURE(sse_guard, sse_ftz_daz, 0x9fe0, 0x037f, true);
BENCHMARK_CAPTURE(sse_guard, sse_upward, 0x5fa0, 0x037f, true);

// The same with the x87 half.
BENCHMARK_CAPTURE(x87_guard, x87_standard, 0x1fa0, 0x037f, false);
BENCHMARK_CAPTURE(x87_guard, x87_53_bit, 0x1fa0, 0x027f, false);
BENCHMARK_CAPTURE(x87_guard, x87_53_bit_ftz_daz, 0x9fe0, 0x027f, true);

// x87's inexact flag raised inside, against host flags clear (fnclex) or holding another flag,
// invalid (fnstenv and fldenv); and that computation alone.
template <bool HostFlags>
void x87_flags(benchmark::State &state) {
  volatile long double zero = 0, one = 1, three = 3;
  if (HostFlags) benchmark::DoNotOptimize(zero / zero);
  for (auto _ : state) {
    const zivade::fp_saved s = zivade::fp_detail::enter<true>();
    benchmark::DoNotOptimize(one / three);
    zivade::fp_detail::leave<true>(s);
  }
  set_x87_cw(0x037f);
}
BENCHMARK_TEMPLATE(x87_flags, false);
BENCHMARK_TEMPLATE(x87_flags, true);

void x87_division(benchmark::State &state) {
  volatile long double one = 1, three = 3;
  for (auto _ : state) benchmark::DoNotOptimize(one / three);
}
BENCHMARK(x87_division);

#endif

}  // namespace

BENCHMARK_MAIN();
