// The cookie: a record's address attached to an object's table.
#pragma once

#include <cstdint>

struct lua_State;

namespace zivade {

// Both kinds attach their records under this one tag.
constexpr std::uint32_t cookie_tag = 0x60000001u;

// Attaches `cookie` to the table at `index` (the constructor passes -1).
void set_cookie(lua_State *L, int index, void *cookie);

// The address attached to the value at `index`, or null when it has none.
void *get_cookie(lua_State *L, int index);

// True when the host process provides its own cookie pair and the module uses it.
bool host_has_cookies();

}  // namespace zivade
