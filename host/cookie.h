// The host's cookie pair, luax_setcookie and luax_getcookie, when the host process provides it.
#pragma once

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

// The lookup among the process's symbols (host/find_cookies.cpp): both null unless the process
// exports both functions.
host_cookie_pair find_host_cookies() noexcept;

// Looked up once, by the first call from any thread, under the function-local static's own
// guard: states on several threads load the module at once. luaopen_zivade calls it, so the
// lookup happens at load; later calls cost a load of the guard.
inline const host_cookie_pair &host_cookies() {
  static const host_cookie_pair pair = find_host_cookies();
  return pair;
}

inline bool host_has_cookies() { return host_cookies().get != nullptr; }

// Both may allocate, and so run the collector and any finalizer, or raise.
inline void host_set_cookie(lua_State *L, void *cookie) { host_cookies().set(L, -1, cookie, cookie_tag); }
inline void *host_get_cookie(lua_State *L, int index) { return host_cookies().get(L, index, cookie_tag); }

}  // namespace zivade
