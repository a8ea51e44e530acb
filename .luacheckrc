-- luacheck over the project's Lua code (the CTest test "luacheck" runs it on bench/, examples/, lua/
-- and tests/). Every script runs in Lua 5.1 and most in LuaJIT too, so only what both have.
std = "lua51"
-- Set by the module on load (README, API); scripts read it, and only the specs that test the
-- module's own checks replace it, through _G.
read_globals = { "zivade" }
-- The longest lines the project writes in Lua; a wrapped call reads worse than a long one.
max_line_length = 140

-- busted's globals in the specs; the test hosts (tests/hosts/test_host.cpp, and the Windows one,
-- tests/windows/cookie_host.cpp) also set zivade_test_host, which the scripts look up with rawget.
-- The specs run in every Lua the module builds for (tests/spec/lua_compat.lua bridges them).
files["tests/spec"] = { std = "max+busted", read_globals = { "zivade_test_host" } }
files["tests/windows"] = { read_globals = { "zivade_test_host" } }
-- The example host's own table of functions (examples/host/host.cpp).
files["examples/host/script.lua"] = { read_globals = { "host" } }
-- zivade.ffi runs in LuaJIT only (elsewhere it refuses at once).
files["lua/zivade/ffi.lua"] = { std = "luajit" }
