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

// The pair counts load each chunk once for both values and compare it with the entries one
// position down: the w entries from k check the pairs (k - 1, k) to (k + w - 2, k + w - 1).
// Position 0 is no entry, so the pair (0, 1) is left out.

__attribute__((target("sse2"))) bool vak_count_pair_below_sse2(const double *list, double x, double y,
                                                               std::int32_t *below_x, std::int32_t *below_y) {
  const __m128d vx = _mm_set1_pd(x);
  const __m128d vy = _mm_set1_pd(y);
  const __m128d first = _mm_loadu_pd(list);
  __m128i below_x2 = _mm_sub_epi64(_mm_setzero_si128(), _mm_castpd_si128(_mm_cmplt_pd(first, vx)));
  __m128i below_y2 = _mm_sub_epi64(_mm_setzero_si128(), _mm_castpd_si128(_mm_cmplt_pd(first, vy)));
  // Not at most the next entry, or unordered: a pair out of order. Only the pair (1, 2) here.
  __m128d disorder = _mm_cmpnle_pd(_mm_load_sd(list + 1), _mm_load_sd(list + 2));
  for (int k = 2; k < 128; k += 2) {
    const __m128d chunk = _mm_loadu_pd(list + k);
    below_x2 = _mm_sub_epi64(below_x2, _mm_castpd_si128(_mm_cmplt_pd(chunk, vx)));
    below_y2 = _mm_sub_epi64(below_y2, _mm_castpd_si128(_mm_cmplt_pd(chunk, vy)));
    disorder = _mm_or_pd(disorder, _mm_cmpnle_pd(_mm_loadu_pd(list + k - 1), chunk));
  }
  below_x2 = _mm_add_epi64(below_x2, _mm_unpackhi_epi64(below_x2, below_x2));
  below_y2 = _mm_add_epi64(below_y2, _mm_unpackhi_epi64(below_y2, below_y2));
  *below_x = _mm_cvtsi128_si32(below_x2) - (list[0] < x);
  *below_y = _mm_cvtsi128_si32(below_y2) - (list[0] < y);
  return _mm_movemask_pd(disorder) == 0;
}

__attribute__((target("avx2"))) bool vak_count_pair_below_avx2(const double *list, double x, double y,
                                                               std::int32_t *below_x, std::int32_t *below_y) {
  const __m256d vx = _mm256_set1_pd(x);
  const __m256d vy = _mm256_set1_pd(y);
  const __m256d first = _mm256_loadu_pd(list);
  __m256i below_x4 = _mm256_sub_epi64(_mm256_setzero_si256(), _mm256_castpd_si256(_mm256_cmp_pd(first, vx, _CMP_LT_OQ)));
  __m256i below_y4 = _mm256_sub_epi64(_mm256_setzero_si256(), _mm256_castpd_si256(_mm256_cmp_pd(first, vy, _CMP_LT_OQ)));
  __m256d disorder = _mm256_blend_pd(_mm256_cmp_pd(first, _mm256_loadu_pd(list + 1), _CMP_NLE_UQ), _mm256_setzero_pd(), 1);
  // Two chunks a turn, the second into sums of its own, so the loop's own counting runs half as
  // often.
  __m256i below_x4b = _mm256_setzero_si256();
  __m256i below_y4b = _mm256_setzero_si256();
  __m256d disorder_b = _mm256_setzero_pd();
  for (int k = 4; k < 124; k += 8) {
    const __m256d chunk = _mm256_loadu_pd(list + k);
    const __m256d next = _mm256_loadu_pd(list + k + 4);
    below_x4 = _mm256_sub_epi64(below_x4, _mm256_castpd_si256(_mm256_cmp_pd(chunk, vx, _CMP_LT_OQ)));
    below_y4 = _mm256_sub_epi64(below_y4, _mm256_castpd_si256(_mm256_cmp_pd(chunk, vy, _CMP_LT_OQ)));
    disorder = _mm256_or_pd(disorder, _mm256_cmp_pd(_mm256_loadu_pd(list + k - 1), chunk, _CMP_NLE_UQ));
    below_x4b = _mm256_sub_epi64(below_x4b, _mm256_castpd_si256(_mm256_cmp_pd(next, vx, _CMP_LT_OQ)));
    below_y4b = _mm256_sub_epi64(below_y4b, _mm256_castpd_si256(_mm256_cmp_pd(next, vy, _CMP_LT_OQ)));
    disorder_b = _mm256_or_pd(disorder_b, _mm256_cmp_pd(_mm256_loadu_pd(list + k + 3), next, _CMP_NLE_UQ));
  }
  const __m256d last = _mm256_loadu_pd(list + 124);
  below_x4 = _mm256_sub_epi64(below_x4, _mm256_castpd_si256(_mm256_cmp_pd(last, vx, _CMP_LT_OQ)));
  below_y4 = _mm256_sub_epi64(below_y4, _mm256_castpd_si256(_mm256_cmp_pd(last, vy, _CMP_LT_OQ)));
  disorder = _mm256_or_pd(disorder, _mm256_cmp_pd(_mm256_loadu_pd(list + 123), last, _CMP_NLE_UQ));
  below_x4 = _mm256_add_epi64(below_x4, below_x4b);
  below_y4 = _mm256_add_epi64(below_y4, below_y4b);
  disorder = _mm256_or_pd(disorder, disorder_b);
  __m128i bx = _mm_add_epi64(_mm256_castsi256_si128(below_x4), _mm256_extracti128_si256(below_x4, 1));
  __m128i by = _mm_add_epi64(_mm256_castsi256_si128(below_y4), _mm256_extracti128_si256(below_y4, 1));
  bx = _mm_add_epi64(bx, _mm_unpackhi_epi64(bx, bx));
  by = _mm_add_epi64(by, _mm_unpackhi_epi64(by, by));
  *below_x = _mm_cvtsi128_si32(bx) - (list[0] < x);
  *below_y = _mm_cvtsi128_si32(by) - (list[0] < y);
  return _mm256_movemask_pd(disorder) == 0;
}

namespace {

struct cpu_features {
  bool sse2;
  bool avx2;
};

// Read once, by the first call from any thread, under the function-local static's own guard.
// The runtime's CPU detection has run by then: it is one of the module's constructors, and no
// code of the module runs before them.
const cpu_features &cpu() {
  static const cpu_features features{__builtin_cpu_supports("sse2") != 0, __builtin_cpu_supports("avx2") != 0};
  return features;
}

}  // namespace

bool vak_cpu_has_sse2() { return cpu().sse2; }

bool vak_cpu_has_avx2() { return cpu().avx2; }

namespace {

vak_count_fn best_count() {
  if (vak_cpu_has_avx2()) return vak_count_below_avx2;
  if (vak_cpu_has_sse2()) return vak_count_below_sse2;
  return nullptr;
}

vak_count_pair_fn best_pair_count() {
  if (vak_cpu_has_avx2()) return vak_count_pair_below_avx2;
  if (vak_cpu_has_sse2()) return vak_count_pair_below_sse2;
  return nullptr;
}

// The first call lands here, and so may a few more, on threads that have not seen the store
// yet: each stores the same choice and answers with it. Without a count the answer is one no
// push takes on trust: no entry below (the probes refuse that guess where it is wrong), and
// for the pair a list not known to ascend.
std::int32_t choose_count(const double *list, double x) {
  const vak_count_fn best = best_count();
  vak_count_below.store(best, std::memory_order_relaxed);
  return best != nullptr ? best(list, x) : 0;
}

bool choose_pair_count(const double *list, double x, double y, std::int32_t *below_x, std::int32_t *below_y) {
  const vak_count_pair_fn best = best_pair_count();
  vak_count_pair_below.store(best, std::memory_order_relaxed);
  if (best != nullptr) return best(list, x, y, below_x, below_y);
  *below_x = 0;
  *below_y = 0;
  return false;
}

}  // namespace

// Lock-free, so that the steps' relaxed loads are plain loads.
static_assert(std::atomic<vak_count_fn>::is_always_lock_free && std::atomic<vak_count_pair_fn>::is_always_lock_free,
              "the counts' pointers need locks");

// Constant-initialized, so set before any code of the module runs: no initializer at load that
// a thread could race with.
std::atomic<vak_count_fn> vak_count_below{choose_count};
std::atomic<vak_count_pair_fn> vak_count_pair_below{choose_pair_count};

#else

std::atomic<vak_count_fn> vak_count_below{nullptr};
std::atomic<vak_count_pair_fn> vak_count_pair_below{nullptr};

#endif
