// A small Lua 5.1 interpreter for the tests: runs a script with arguments (busted's launcher,
// say), counts the Lua state's live allocations and fails when any outlives lua_close.
// Built with TEST_HOST_COOKIES it exports the tests' cookie pair (tests/support/cookie_pair.h),
// which checks every call's tag and stack index and counts the calls (global
// zivade_test_host.stats()). Like a real host's, the pair allocates on every call, so a
// collection step and any finalizer can run inside it; zivade_test_host.during_cookie(f) also has
// it call f("set" or "get") there, so that a script can act inside the module's lookups (nil
// stops it); f also gets the stack index.
// ZIVADE_TEST_ALLOC=classes serves small blocks from size classes (see class_alloc), as many
// real allocators do: a freed block then comes back at once for a smaller request of its class.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <lua.hpp>

#ifdef TEST_HOST_COOKIES
#include "support/cookie_pair.h"
#endif

#if defined(__SANITIZE_ADDRESS__)
#define TEST_HOST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TEST_HOST_ASAN 1
#endif
#endif
#ifdef TEST_HOST_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace {

struct allocations {
  long blocks = 0;
} live;

void *counting_alloc(void *, void *ptr, size_t osize, size_t nsize) {
  if (nsize == 0) {
    if (ptr != nullptr) --live.blocks;
    std::free(ptr);
    return nullptr;
  }
  void *p = std::realloc(ptr, nsize);
  if (p != nullptr && ptr == nullptr) ++live.blocks;
  (void)osize;
  return p;
}

// Size classes: requests up to class_limit bytes take a block of the next multiple of
// class_step, each class with a LIFO list of parked (freed) blocks, so the block freed last
// comes back at once for any request of its class: a userdata of 0 bytes takes the address of a
// freed one of 8 at the first try (ASan's quarantine never gives it back soon, glibc only once its
// caches for the smaller size run dry). Larger blocks go to malloc/realloc. Every block has a header, so that a block
// kept by a shrinking realloc keeps its class. A write past the requested bytes is caught: under
// ASan the slack and the headers are poisoned (and whole parked blocks), otherwise the slack and
// parked blocks hold a canary that is checked whenever the block is freed, resized or reused.
namespace classes {

constexpr std::size_t class_step = 16;
constexpr std::size_t class_limit = 1024;
constexpr unsigned char canary = 0xa5;

struct alignas(16) header {
  union {
    std::size_t size;  // the bytes requested, while in use
    header *next;      // the next parked block of its class, while parked
  };
  std::size_t capacity;  // the class's size; 0 for a block of malloc's
};
static_assert(sizeof(header) == 16, "blocks stay 16-byte aligned");

header *parked[class_limit / class_step + 1];

unsigned char *bytes_of(header *h) { return reinterpret_cast<unsigned char *>(h + 1); }

void hide(void *p, std::size_t n) {
#ifdef TEST_HOST_ASAN
  ASAN_POISON_MEMORY_REGION(p, n);
#else
  (void)p;
  (void)n;
#endif
}

void show(void *p, std::size_t n) {
#ifdef TEST_HOST_ASAN
  ASAN_UNPOISON_MEMORY_REGION(p, n);
#else
  (void)p;
  (void)n;
#endif
}

// The bytes after `from` hold the canary (a plain build's only check; ASan reports at the write).
void check_canary(const header *h, std::size_t from, const char *what) {
#ifndef TEST_HOST_ASAN
  const unsigned char *b = reinterpret_cast<const unsigned char *>(h + 1);
  for (std::size_t i = from; i < h->capacity; ++i) {
    if (b[i] == canary) continue;
    std::fprintf(stderr, "test host: %s: byte %zu of the %zu-byte block at %p was written\n", what, i, h->capacity,
                 static_cast<const void *>(h + 1));
    std::abort();
  }
#else
  (void)h;
  (void)from;
  (void)what;
#endif
}

// The block at `h` now holds `size` bytes: the rest of its class is off limits.
void guard_slack(header *h, std::size_t size) {
  h->size = size;
  show(bytes_of(h), h->capacity);
#ifndef TEST_HOST_ASAN
  std::memset(bytes_of(h) + size, canary, h->capacity - size);
#endif
  hide(bytes_of(h) + size, h->capacity - size);
  hide(h, sizeof *h);
}

// Opens the header of the block Lua hands back, and checks the old size Lua gives with it.
header *open_block(void *ptr, std::size_t osize) {
  header *h = static_cast<header *>(ptr) - 1;
  show(h, sizeof *h);
  if (h->size != osize) {
    std::fprintf(stderr, "test host: block %p of %zu bytes handed back as %zu bytes\n", ptr, h->size, osize);
    std::abort();
  }
  if (h->capacity != 0) check_canary(h, h->size, "a write past the requested bytes");
  return h;
}

header *take(std::size_t size) {
  const std::size_t c = (size + class_step - 1) / class_step;
  header *h = parked[c];
  if (h != nullptr) {
    show(h, sizeof *h);
    parked[c] = h->next;
    check_canary(h, 0, "a write into a freed block");
  } else {
    h = static_cast<header *>(std::malloc(sizeof(header) + c * class_step));
    if (h == nullptr) return nullptr;
    h->capacity = c * class_step;
  }
  guard_slack(h, size);
  return h;
}

void park(header *h) {
  if (h->capacity == 0) {
    std::free(h);
    return;
  }
  const std::size_t c = h->capacity / class_step;
  h->next = parked[c];
  parked[c] = h;
  show(bytes_of(h), h->capacity);
#ifndef TEST_HOST_ASAN
  std::memset(bytes_of(h), canary, h->capacity);
#endif
  hide(h, sizeof *h + h->capacity);
}

void *class_alloc(void *, void *ptr, std::size_t osize, std::size_t nsize) {
  header *h = ptr != nullptr ? open_block(ptr, osize) : nullptr;
  if (nsize == 0) {
    if (h != nullptr) {
      --live.blocks;
      park(h);
    }
    return nullptr;
  }
  if (h != nullptr && h->capacity != 0 && nsize <= h->capacity) {
    // Fits its class (a shrink always does, and Lua relies on shrinking never failing).
    guard_slack(h, nsize);
    return h + 1;
  }
  if (h != nullptr && h->capacity == 0) {
    auto *n = static_cast<header *>(std::realloc(h, sizeof(header) + nsize));
    if (n == nullptr) {
      if (nsize <= osize) h->size = nsize;
      hide(h, sizeof *h);
      return nsize <= osize ? h + 1 : nullptr;
    }
    n->size = nsize;
    hide(n, sizeof *n);
    return n + 1;
  }
  header *n = nullptr;
  if (nsize <= class_limit) {
    n = take(nsize);
  } else if ((n = static_cast<header *>(std::malloc(sizeof(header) + nsize))) != nullptr) {
    n->size = nsize;
    n->capacity = 0;
    hide(n, sizeof *n);
  }
  if (n == nullptr) {
    if (h != nullptr) guard_slack(h, osize);
    return nullptr;
  }
  if (h == nullptr) {
    ++live.blocks;
  } else {
    std::memcpy(n + 1, h + 1, osize < nsize ? osize : nsize);
    park(h);
  }
  return n + 1;
}

// Parked blocks are not Lua's: released once the state is closed.
void release_parked() {
  for (header *&list : parked) {
    while (list != nullptr) {
      header *h = list;
      show(h, sizeof *h);
      list = h->next;
      show(bytes_of(h), h->capacity);
      std::free(h);
    }
  }
}

}  // namespace classes

// os.exit would skip lua_close and so the leak check: it unwinds to main instead.
char exit_key;

int exit_instead(lua_State *L) {
  int code = lua_isboolean(L, 1) ? (lua_toboolean(L, 1) ? 0 : 1) : static_cast<int>(luaL_optinteger(L, 1, 0));
  lua_pushlightuserdata(L, &exit_key);
  lua_pushinteger(L, code);
  lua_rawset(L, LUA_REGISTRYINDEX);
  lua_pushlightuserdata(L, &exit_key);
  return lua_error(L);
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s script.lua [args...]\n", argv[0]);
    return 2;
  }
  const char *alloc_mode = std::getenv("ZIVADE_TEST_ALLOC");
  const bool size_classes = alloc_mode != nullptr && std::strcmp(alloc_mode, "classes") == 0;
  if (alloc_mode != nullptr && *alloc_mode != '\0' && !size_classes) {
    std::fprintf(stderr, "test host: unknown ZIVADE_TEST_ALLOC=%s (known: classes)\n", alloc_mode);
    return 2;
  }
#ifdef TEST_HOST_COOKIES
  cookie_pair::configure({cookie_pair::collect_and_hook, nullptr, nullptr});
#endif
  lua_State *L = lua_newstate(size_classes ? classes::class_alloc : counting_alloc, nullptr);
  luaL_openlibs(L);
#ifdef TEST_HOST_COOKIES
  cookie_pair::make_store(L);
#endif
  lua_getglobal(L, "os");
  lua_pushcfunction(L, exit_instead);
  lua_setfield(L, -2, "exit");
  lua_pop(L, 1);

  lua_createtable(L, 0, 2);
#ifdef TEST_HOST_COOKIES
  lua_pushboolean(L, 1);
  lua_setfield(L, -2, "cookies");
  lua_pushcfunction(L, zivade_test_cookie_stats);
  lua_setfield(L, -2, "stats");
  lua_pushcfunction(L, cookie_pair::during_cookie);
  lua_setfield(L, -2, "during_cookie");
#endif
  lua_setglobal(L, "zivade_test_host");

  lua_createtable(L, argc, 1);
  for (int i = 1; i < argc; ++i) {
    lua_pushstring(L, argv[i]);
    lua_rawseti(L, -2, i - 1);
  }
  lua_pushstring(L, argv[0]);
  lua_rawseti(L, -2, -1);
  lua_setglobal(L, "arg");

  int code = 0;
  if (luaL_loadfile(L, argv[1]) != 0) {
    std::fprintf(stderr, "%s\n", lua_tostring(L, -1));
    code = 1;
  } else {
    for (int i = 2; i < argc; ++i) lua_pushstring(L, argv[i]);
    if (lua_pcall(L, argc - 2, 0, 0) != 0) {
      if (lua_touserdata(L, -1) == &exit_key) {
        lua_pushlightuserdata(L, &exit_key);
        lua_rawget(L, LUA_REGISTRYINDEX);
        code = static_cast<int>(lua_tointeger(L, -1));
      } else {
        // busted raises nil to exit with failures.
        if (!lua_isnil(L, -1)) std::fprintf(stderr, "%s\n", lua_isstring(L, -1) ? lua_tostring(L, -1) : "(error object)");
        code = 1;
      }
    }
  }
  lua_close(L);
  classes::release_parked();
  if (live.blocks != 0) {
    std::fprintf(stderr, "test host: %ld allocations outlived lua_close\n", live.blocks);
    return 3;
  }
  return code;
}
