// Vector counts of the list entries below a value a push searches for. On a sorted list
// without ties the count is where the search lands: a position is taken from it only where
// the same pass found the list ascending and the value tying no entry, or where the search's
// own probes confirm it (vak/vak_search.h).
#pragma once

#include <atomic>
#include <cstdint>

// How many entries of sorted_list positions 1..127 lie below x.
using vak_count_fn = std::int32_t (*)(const double *list, double x);

// The count for this CPU, chosen on the first call from any thread; null where none pays, and
// the searches run alone. Every choice gives the same positions; the tests switch it to run each
// path. Atomic because states on several threads share it: read with relaxed loads, a plain
// load on the CPUs that have the counts.
extern std::atomic<vak_count_fn> vak_count_below;

// Both counts of a steady push in one pass, and whether positions 1..127 ascend (each at most
// the next, none NaN). On such a list a search lands at count + 1 whenever no entry ties the
// value, with no probe to confirm it.
using vak_count_pair_fn = bool (*)(const double *list, double x, double y, std::int32_t *below_x, std::int32_t *below_y);
extern std::atomic<vak_count_pair_fn> vak_count_pair_below;

#if defined(__x86_64__) || defined(__i386__)
#define VAK_HAS_X86_COUNTS 1
// SSE2, which every x86-64 has; i686 builds check the CPU for it too.
std::int32_t vak_count_below_sse2(const double *list, double x);
std::int32_t vak_count_below_avx2(const double *list, double x);
bool vak_count_pair_below_sse2(const double *list, double x, double y, std::int32_t *below_x, std::int32_t *below_y);
bool vak_count_pair_below_avx2(const double *list, double x, double y, std::int32_t *below_x, std::int32_t *below_y);
bool vak_cpu_has_sse2();
bool vak_cpu_has_avx2();
#endif
