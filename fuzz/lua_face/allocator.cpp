#include "fuzz/lua_face/allocator.h"

#include <cstdio>
#include <cstdlib>

#include <sanitizer/asan_interface.h>

#include "fuzz/lua_face/report.h"

namespace lua_face {

allocator heap;
const bool reuse_freed_blocks = std::getenv("FUZZ_REUSE") != nullptr && std::atoi(std::getenv("FUZZ_REUSE")) != 0;

namespace {

// The bytes a block of `size` requested bytes has.
std::size_t capacity_of(std::size_t size) {
  return size <= class_limit ? (size + class_step - 1) / class_step * class_step : size;
}

void unlink_block(block *b) {
  b->prev->next = b->next;
  b->next->prev = b->prev;
}

void link_block(allocator *a, block *b) {
  b->prev = &a->head;
  b->next = a->head.next;
  a->head.next->prev = b;
  a->head.next = b;
}

// Hands a block of `size` bytes to the allocator: parked (poisoned whole) or freed.
void park(allocator *a, block *b, std::size_t size) {
  const std::size_t capacity = capacity_of(size);
  if (a->reuse && capacity <= class_limit) {
    ASAN_POISON_MEMORY_REGION(b + 1, capacity);
    b->next = a->classes[capacity / class_step];
    a->classes[capacity / class_step] = b;
  } else if (a->reuse && a->parked_count < max_parked) {
    ASAN_POISON_MEMORY_REGION(b + 1, capacity);
    a->parked[a->parked_count] = b;
    a->parked_size[a->parked_count++] = size;
  } else {
    ASAN_UNPOISON_MEMORY_REGION(b + 1, capacity);
    std::free(b);
  }
}

// A parked block for a request of `size` bytes, its slack still poisoned; or null.
block *unpark(allocator *a, std::size_t size) {
  const std::size_t capacity = capacity_of(size);
  block *b = nullptr;
  if (capacity <= class_limit) {
    b = a->classes[capacity / class_step];
    if (b != nullptr) a->classes[capacity / class_step] = b->next;
  } else {
    for (int k = a->parked_count - 1; k >= 0 && b == nullptr; --k) {
      if (a->parked_size[k] != size) continue;
      b = a->parked[k];
      a->parked[k] = a->parked[--a->parked_count];
      a->parked_size[k] = a->parked_size[a->parked_count];
    }
  }
  if (b != nullptr) ASAN_UNPOISON_MEMORY_REGION(b + 1, size);
  return b;
}

}  // namespace

void *fuzz_alloc(void *ud, void *ptr, std::size_t osize, std::size_t nsize) {
  auto *a = static_cast<allocator *>(ud);
  block *old = ptr != nullptr ? static_cast<block *>(ptr) - 1 : nullptr;
  if (nsize == 0) {
    if (old != nullptr) {
      unlink_block(old);
      --a->live;
      if (verbose >= 4) std::fprintf(stderr, "free %p size %zu\n", (void *)(old + 1), osize);
      park(a, old, osize);
    }
    return nullptr;
  }
  // Lua 5.1 relies on shrinking never failing.
  if (ptr == nullptr || nsize > osize) {
    const bool retry = a->retry_pending && ptr == a->failed_ptr && nsize == a->failed_size;
    a->retry_pending = false;
    if (++a->count == a->fail_at || retry) {
      a->failed = true;
      a->retry_pending = a->retry_fails && !retry;
      a->failed_ptr = ptr;
      a->failed_size = nsize;
      return nullptr;
    }
  }
  if (old == nullptr && a->reuse) {
    // As many allocators' caches do, and ASan's quarantine never: the block of the class freed
    // last comes back at once, so that a new record can take a freed record's address, and a
    // 0-byte userdata a freed 8-byte one's.
    block *b = unpark(a, nsize);
    if (b != nullptr) {
      link_block(a, b);
      ++a->live;
      return b + 1;
    }
  }
  if (old != nullptr) {
    unlink_block(old);
    ASAN_UNPOISON_MEMORY_REGION(old + 1, capacity_of(osize));
  }
  auto *b = static_cast<block *>(std::realloc(old, sizeof(block) + capacity_of(nsize)));
  if (b == nullptr) {
    if (old != nullptr) {
      link_block(a, old);
      ASAN_POISON_MEMORY_REGION(reinterpret_cast<char *>(old + 1) + osize, capacity_of(osize) - osize);
    }
    return nullptr;
  }
  link_block(a, b);
  ASAN_POISON_MEMORY_REGION(reinterpret_cast<char *>(b + 1) + nsize, capacity_of(nsize) - nsize);
  if (old == nullptr) ++a->live;
  return b + 1;
}

void release_leftovers(allocator *a) {
  for (block *&list : a->classes) {
    while (list != nullptr) {
      block *b = list;
      list = b->next;
      std::free(b);
    }
  }
  while (a->parked_count > 0) std::free(a->parked[--a->parked_count]);
  while (a->head.next != &a->head) {
    block *b = a->head.next;
    unlink_block(b);
    std::free(b);
  }
}

}  // namespace lua_face
