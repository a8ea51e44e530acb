rockspec_format = "3.0"
package = "zivade"
version = "1.0.0-1"
-- The release's source archive, which scripts/dist.sh writes beside this file in dist/; from a
-- checkout, `luarocks make zivade-1.0.0-1.rockspec` uses the files at hand instead.
source = {
  url = "zivade-1.0.0.tar.gz",
  dir = "zivade-1.0.0",
}
description = {
  summary = "Streaming smoothers for Lua 5.1 to 5.4 and LuaJIT: an adaptive one (vak) and a fixed-rate cascade (tov)",
  detailed = [[
A C++ extension module for Lua scripts, built for the Lua that LuaRocks installs for (5.1, which
serves LuaJIT too, 5.2, 5.3 or 5.4). Each smoother object takes one value per call and returns
one smoothed value; save and restore copy an object's whole state for snapshots. Build and install
it from a checkout with `luarocks make` (`luarocks --lua-version 5.4 make` for another Lua).
]],
  license = "MIT",
}
dependencies = {
  "lua >= 5.1, < 5.5",
}
build = {
  type = "cmake",
  variables = {
    -- The same flags as the project's own build, so the installed module gives the same doubles.
    CMAKE_BUILD_TYPE = "RelWithDebInfo",
    CMAKE_INSTALL_PREFIX = "$(PREFIX)",
    ZIVADE_INSTALL_CMOD_DIR = "$(LIBDIR)",
    -- zivade.ffi for LuaJIT, and libzivade beside the module for it; the header, zivade.pc and
    -- the CMake package install the C way (cmake --install), not into a rock.
    ZIVADE_INSTALL_LMOD_DIR = "$(LUADIR)",
    ZIVADE_C_INSTALL = "OFF",
    -- LuaRocks has no variable for the Lua version in a cmake build; these headers' lua.h gives it.
    ZIVADE_LUA_INCDIR = "$(LUA_INCDIR)",
    ZIVADE_TESTS = "OFF",
  },
}
