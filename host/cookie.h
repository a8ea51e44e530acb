// The host's cookie pair, luax_setcookie and luax_getcookie, when the host process provides it.
#pragma once

#include <atomic>
#include <cstdint>

#include <lua.hpp>

namespace zivade {

// Both kinds attach their records under this one tag.
constexpr std::uint32_t cookie_tag = 0x60000001u;

using set_cookie_function = void (*)(lua_State *L, int index, void *cookie, std::uint32_t tag);
using get_cookie_function = void *(*)(lua_State *L, int index, std::uint32_t tag);

struct host_cookie_pair {
  set_cookie_function set;
  get_cookie_function get;
};

// Looks the pair up among the process's symbols, once for the process, whichever thread comes
// first (host/find_cookies.cpp), and stores it where the methods read it. luaopen_zivade calls
// it before it builds anything, so a state's methods read the pair after their own load stored
// it: on the same thread, or on one the state was handed to, which Lua requires in order.
void store_host_cookies() noexcept;

// Where the methods read the pair: both null unless the process exports both functions.
// Atomics, since loads on other threads store them while methods read; relaxed, since every
// store writes the one pair found, so a read is a plain load.
extern std::atomic<set_cookie_function> host_cookie_set;
extern std::atomic<get_cookie_function> host_cookie_get;

inline bool host_has_cookies() { return host_cookie_get.load(std::memory_order_relaxed) != nullptr; }

// Both may allocate, and so run the collector and any finalizer, or raise.
inline void host_set_cookie(lua_State *L, void *cookie) {
  host_cookie_set.load(std::memory_order_relaxed)(L, -1, cookie, cookie_tag);
}
inline void *host_get_cookie(lua_State *L, int index) {
  return host_cookie_get.load(std::memory_order_relaxed)(L, index, cookie_tag);
}

}  // namespace zivade
