rockspec_format = "3.0"
package = "zivade"
version = "scm-1"
-- Built from a checkout with `luarocks make`, which uses the files at hand and fetches nothing.
source = {
  url = "git+file://.",
}
description = {
  summary = "Streaming smoothers for Lua 5.1: an adaptive one (vak) and a fixed-rate cascade (tov)",
  detailed = [[
A C++ extension module for Lua 5.1 scripts. Each smoother object takes one value per call and
returns one smoothed value; save and restore copy an object's whole state for snapshots. Build
and install it from a checkout with `luarocks make`.
]],
  license = "MIT",
}
dependencies = {
  "lua >= 5.1, < 5.2",
}
build = {
  type = "cmake",
  variables = {
    -- The same flags as the project's own build, so the installed module gives the same doubles.
    CMAKE_BUILD_TYPE = "RelWithDebInfo",
    CMAKE_INSTALL_PREFIX = "$(PREFIX)",
    ZIVADE_INSTALL_CMOD_DIR = "$(LIBDIR)",
    ZIVADE_TESTS = "OFF",
  },
}
