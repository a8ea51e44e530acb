// A Lua allocator that fails one chosen growth and counts live blocks, for the tests that make
// every allocation of a script fail in turn.
#pragma once

#include <cstdlib>

struct failing_allocator {
  long live = 0;      // blocks currently allocated
  long growths = 0;   // new blocks and growths seen since armed
  long fail_at = 0;   // the growth that fails; 0 = never
  bool armed = false;
  bool failed = false;
};

inline void *failing_alloc(void *ud, void *ptr, size_t osize, size_t nsize) {
  auto *a = static_cast<failing_allocator *>(ud);
  if (nsize == 0) {
    if (ptr != nullptr) --a->live;
    std::free(ptr);
    return nullptr;
  }
  // Lua 5.1 requires that shrinking never fails; every new block and every growth may.
  if (a->armed && (ptr == nullptr || nsize > osize) && ++a->growths == a->fail_at) {
    a->failed = true;
    return nullptr;
  }
  void *p = std::realloc(ptr, nsize);
  if (p != nullptr && ptr == nullptr) ++a->live;
  return p;
}
