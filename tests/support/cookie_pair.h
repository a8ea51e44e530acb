// The test side of the host contract, one implementation for the test hosts, the threads host,
// the Windows cookie hosts and the host target of the Lua-face fuzzer: luax_setcookie and
// luax_getcookie as a host application exports them. The cookies live in a registry table with
// weak keys, so a cookie dies with its table; every call's tag (0x60000001) and stack index are
// checked, and the calls counted. What the hosts do differently are the knobs, set once before
// any Lua state loads the module.
#pragma once

#include <cstdint>

#include <lua.hpp>

// The module finds the pair by name, in the executable or in the Lua DLL: exported as a host's.
// The counts are exported on Windows, where a host finds them in the Lua DLL that holds the pair.
#if defined(_WIN32)
#define COOKIE_PAIR_EXPORT extern "C" __declspec(dllexport)
#define COOKIE_PAIR_STATS extern "C" __declspec(dllexport)
#else
#define COOKIE_PAIR_EXPORT extern "C" __attribute__((visibility("default")))
#define COOKIE_PAIR_STATS extern "C" __attribute__((visibility("hidden")))
#endif

COOKIE_PAIR_EXPORT void luax_setcookie(lua_State *L, int index, void *cookie, std::uint32_t tag);
COOKIE_PAIR_EXPORT void *luax_getcookie(lua_State *L, int index, std::uint32_t tag);
// zivade_test_host.stats(): the calls so far, as {set = N, get = N}.
COOKIE_PAIR_STATS int zivade_test_cookie_stats(lua_State *L);

// The rest stays out of the executables' exported symbols.
#if !defined(_WIN32)
#pragma GCC visibility push(hidden)
#endif

namespace cookie_pair {

struct counts {
  long set;
  long get;
};

struct knobs {
  // Runs inside every call, once its checks passed, with "set" or "get" and the call's stack
  // index: what a host's allocating pair may do there (allocate, step the collector, so that
  // finalizers run inside the module's lookups). The stack is put back after. Null: nothing.
  void (*inside)(lua_State *L, const char *what, int index);
  // The counts the calls add to: null for the process's, or a host's own (one per thread).
  counts *(*counter)();
  // A call that breaks the contract (its tag, its index, the type it sets on): null prints it and
  // aborts; a function that returns instead makes the call store nothing and find nothing.
  void (*violation)(const char *what, long value);
};

// Before any state loads the module; without it every knob is null.
void configure(const knobs &k);

// Makes a state's cookie store now, before the module is loaded; otherwise the first set makes
// it, and a finalizer running in that allocation could replace the stack slot it is built in.
void make_store(lua_State *L);

// The counts so far (the calling thread's, with a per-thread counter).
counts calls();

// The test hosts' `inside`: a garbage string and a collection step, then the script's hook.
void collect_and_hook(lua_State *L, const char *what, int index);

// zivade_test_host.during_cookie(f): collect_and_hook also calls f(what, index) inside each call
// (nil stops it). An error f raises goes on out of the cookie call.
int during_cookie(lua_State *L);

}  // namespace cookie_pair

#if !defined(_WIN32)
#pragma GCC visibility pop
#endif
