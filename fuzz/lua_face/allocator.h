// The Lua state's allocator: counts live blocks, fails one chosen growth, and keeps every block
// on a list so that what an input leaks on purpose (a stripped finalizer) can be released without
// LeakSanitizer reporting it; any other leak is a finding. Blocks up to class_limit bytes take the
// next multiple of class_step, the slack after the bytes requested poisoned, so that a write past
// them is a finding even where a parked block of the class serves a smaller request.
#pragma once

#include <cstddef>

namespace lua_face {

struct block {
  block *prev;
  block *next;  // also the next parked block of its class
};
static_assert(sizeof(block) == 16, "the header keeps blocks 16-byte aligned");

constexpr std::size_t class_step = 16;
constexpr std::size_t class_limit = 1024;
constexpr int max_parked = 256;

struct allocator {
  long live;
  long count;    // growths seen
  long fail_at;  // the growth that fails; 0 = none
  bool failed;
  // 5.4 collects in an emergency and asks again after a failure: the same request, failed too
  // when retry_fails (no memory to be had), served when not (the collection freed enough).
  bool retry_fails;
  bool retry_pending;
  void *failed_ptr;
  std::size_t failed_size;
  block head;    // list of live blocks
  // FUZZ_REUSE=1: freed blocks are parked and handed back to the next allocation of their size
  // class (LIFO), larger ones to the next of their exact size.
  bool reuse;
  block *classes[class_limit / class_step + 1];
  int parked_count;
  block *parked[max_parked];
  std::size_t parked_size[max_parked];
};

extern allocator heap;

// FUZZ_REUSE=1 makes freed blocks come back at once (see the allocator), so that a record freed
// by a direct call of the free function has its address taken by a newer object's record, and a
// 0-byte userdata a freed 8-byte one's; CI sets it for the host-cookie run (see fuzz/README.md).
// The action "reuse" turns it on too.
extern const bool reuse_freed_blocks;

// Lua's lua_Alloc, with &heap as its user data.
void *fuzz_alloc(void *ud, void *ptr, std::size_t osize, std::size_t nsize);
// Frees what is still parked or listed once the state is closed.
void release_leftovers(allocator *a);

}  // namespace lua_face
