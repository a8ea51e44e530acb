// A panel's run on several threads: each takes a contiguous range of columns, so that no two
// write the same record and, in C order, each walks its own stretch of every row. The split
// changes no bit (the columns are independent), only the time.
#pragma once

#include <cstddef>
#include <exception>
#include <thread>
#include <vector>

#if defined(__linux__)
#include <sched.h>
#endif

#include "module/fp_env.h"
#include "python/ext/walk.h"

namespace zivade_py {

// The CPUs this process may run on (its affinity mask, which taskset and containers narrow),
// else the machine's count, else 1.
inline std::size_t usable_cpus() {
#if defined(__linux__)
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return static_cast<std::size_t>(count);
  }
#endif
  const unsigned n = std::thread::hardware_concurrency();
  return n > 0 ? n : 1;
}

// Below this many values a thread costs more to start than it saves.
constexpr std::size_t values_per_thread = 1 << 15;

// How many threads share `columns` columns of `rows` rows: as many as asked for, at most one per
// column; by default (`chosen` false) fewer for a small panel, down to the calling thread alone.
inline std::size_t threads_for(std::size_t wanted, bool chosen, std::size_t columns, std::size_t rows) {
  std::size_t n = wanted < columns ? wanted : columns;
  const std::size_t work = rows * columns / values_per_thread;
  if (!chosen && n > work) n = work;
  return n > 0 ? n : 1;
}

// Thread k's first column of `threads`: whole cache lines of doubles (8 columns) where there are
// enough columns, so that two threads never write the same line of a C-order output.
inline std::size_t split_point(std::size_t k, std::size_t threads, std::size_t columns) {
  if (columns >= 8 * threads) return (columns / 8 * k / threads) * 8;
  return columns * k / threads;
}

// Runs the panel's walk on `threads` threads (the calling one among them), each in the standard
// floating-point state. Called without the GIL: nothing here touches Python. A thread that cannot
// be started leaves its columns to the calling thread.
template <typename Kind>
void walk_parallel(typename Kind::state *records, std::size_t columns, std::size_t rows, const input_block &in,
                   const output_block &out, missing_mode mode, std::size_t threads) {
  const auto part = [=, &in, &out](std::size_t k) noexcept {
    const std::size_t first = split_point(k, threads, columns);
    const std::size_t last = k + 1 == threads ? columns : split_point(k + 1, threads, columns);
    const zivade::fp_saved host = zivade::fp_enter();
    walk<Kind>(records, first, last, rows, in, out, mode);
    zivade::fp_leave(host);
  };
  std::vector<std::thread> workers;
  std::vector<std::size_t> left;
  try {
    workers.reserve(threads);
    left.reserve(threads);
  } catch (const std::exception &) {
    for (std::size_t k = 0; k < threads; ++k) part(k);
    return;
  }
  for (std::size_t k = 1; k < threads; ++k) {
    try {
      workers.emplace_back(part, k);
    } catch (const std::exception &) {
      left.push_back(k);
    }
  }
  part(0);
  for (std::size_t k : left) part(k);
  for (std::thread &w : workers) w.join();
}

}  // namespace zivade_py
