// The vector counts, each compiled for its own instruction set and picked by a run-time CPU
// check, so one binary runs everywhere; elsewhere than x86 the searches run alone.
#include "vak/vak_count.h"

#if defined(VAK_HAS_X86_COUNTS)

#include <immintrin.h>

// Both count positions 0..127 in whole vectors, less position 0, which is no entry. A true
// compare is all ones, -1 as an integer: subtracting it counts one.

__attribute__((target("sse2"))) std::int32_t vak_count_below_sse2(const double *list, double x) {
  const __m128d vx = _mm_set1_pd(x);
  // Two sums, so that consecutive subtractions do not wait on each other.
  __m128i below0 = _mm_setzero_si128();
  __m128i below1 = _mm_setzero_si128();
  for (int k = 0; k < 128; k += 4) {
    below0 = _mm_sub_epi64(below0, _mm_castpd_si128(_mm_cmplt_pd(_mm_loadu_pd(list + k), vx)));
    below1 = _mm_sub_epi64(below1, _mm_castpd_si128(_mm_cmplt_pd(_mm_loadu_pd(list + k + 2), vx)));
  }
  __m128i below = _mm_add_epi64(below0, below1);
  below = _mm_add_epi64(below, _mm_unpackhi_epi64(below, below));
  return _mm_cvtsi128_si32(below) - (list[0] < x);
}

__attribute__((target("avx2"))) std::int32_t vak_count_below_avx2(const double *list, double x) {
  const __m256d vx = _mm256_set1_pd(x);
  __m256i below0 = _mm256_setzero_si256();
  __m256i below1 = _mm256_setzero_si256();
  for (int k = 0; k < 128; k += 8) {
    below0 = _mm256_sub_epi64(below0, _mm256_castpd_si256(_mm256_cmp_pd(_mm256_loadu_pd(list + k), vx, _CMP_LT_OQ)));
    below1 = _mm256_sub_epi64(below1, _mm256_castpd_si256(_mm256_cmp_pd(_mm256_loadu_pd(list + k + 4), vx, _CMP_LT_OQ)));
  }
  const __m256i below4 = _mm256_add_epi64(below0, below1);
  __m128i below = _mm_add_epi64(_mm256_castsi256_si128(below4), _mm256_extracti128_si256(below4, 1));
  below = _mm_add_epi64(below, _mm_unpackhi_epi64(below, below));
  return _mm_cvtsi128_si32(below) - (list[0] < x);
}

// The checks run the CPU detection themselves: a static initializer may run before the
// runtime's own.
bool vak_cpu_has_sse2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("sse2");
}

bool vak_cpu_has_avx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}

namespace {

vak_count_fn best_count() {
  if (vak_cpu_has_avx2()) return vak_count_below_avx2;
  if (vak_cpu_has_sse2()) return vak_count_below_sse2;
  return nullptr;
}

}  // namespace

// Null until this initializer runs: a push before it searches alone, to the same positions.
vak_count_fn vak_count_below = best_count();

#else

vak_count_fn vak_count_below = nullptr;

#endif
