-- The file require loads the module from, and its entry point loaded from that file.
local module_file = {}

function module_file.path()
  local searchpath = package.searchpath -- luacheck: ignore 143 (LuaJIT's; Lua 5.1 takes the loop below)
  if searchpath then return assert(searchpath("zivade", package.cpath)) end
  for pattern in package.cpath:gmatch("[^;]+") do
    local candidate = pattern:gsub("%?", "zivade")
    local f = io.open(candidate)
    if f then
      f:close()
      return candidate
    end
  end
  error("zivade is on no package.cpath entry")
end

function module_file.entry() return assert(package.loadlib(module_file.path(), "luaopen_zivade")) end

return module_file
