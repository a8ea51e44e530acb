// Finds the host's cookie pair among the symbols the process exports: its executable's, or its
// Lua library's. One lookup by name at load time, on every platform, so that no module needs
// weak symbols or a link against the host.
#include "host/cookie.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace zivade {

namespace {

#if defined(_WIN32)
// The executable first, then the DLL that provides the Lua API this module imports.
FARPROC find_symbol(const char *name) {
  if (FARPROC f = GetProcAddress(GetModuleHandleW(nullptr), name)) return f;
  HMODULE lua = nullptr;
  if (GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                         reinterpret_cast<LPCWSTR>(&lua_gettop), &lua))
    return GetProcAddress(lua, name);
  return nullptr;
}
#else
// The global scope: the executable, when linked to export its symbols, and the libraries it
// loaded with it or with RTLD_GLOBAL, the Lua library among them.
void *find_symbol(const char *name) { return dlsym(RTLD_DEFAULT, name); }
#endif

template <typename F>
F as_function(decltype(find_symbol("")) symbol) {
  F f;
  static_assert(sizeof f == sizeof symbol, "function and symbol addresses differ in size");
  __builtin_memcpy(&f, &symbol, sizeof f);
  return f;
}

host_cookie_pair find_host_cookies() noexcept {
  host_cookie_pair pair{as_function<set_cookie_function>(find_symbol("luax_setcookie")),
                        as_function<get_cookie_function>(find_symbol("luax_getcookie"))};
  if (pair.set == nullptr || pair.get == nullptr) return host_cookie_pair{nullptr, nullptr};
  return pair;
}

}  // namespace

std::atomic<set_cookie_function> host_cookie_set{nullptr};
std::atomic<get_cookie_function> host_cookie_get{nullptr};

void store_host_cookies() noexcept {
  // A function-local static: the first load looks, loads on other threads meanwhile wait for it.
  static const host_cookie_pair found = find_host_cookies();
  host_cookie_set.store(found.set, std::memory_order_relaxed);
  host_cookie_get.store(found.get, std::memory_order_relaxed);
}

}  // namespace zivade
