-- What the specs need that differs between Lua 5.1 (and LuaJIT) and 5.2 to 5.4: the module keeps
-- a function's private table in its environment in 5.1 and in its first upvalue from 5.2 on, and
-- a "rawdata" userdata's holder in its environment or its user value.
local compat = {}

compat.unpack = table.unpack or unpack -- luacheck: ignore 143 (5.1's global)

local fenv = rawget(debug, "getfenv") and tonumber(_VERSION:match("%d+%.%d+")) == 5.1

-- The private table of one of the module's C functions, and a way to replace it.
function compat.private(f)
  if fenv then return debug.getfenv(f) end
  local _, value = debug.getupvalue(f, 1)
  return value
end

function compat.set_private(f, t)
  if fenv then
    debug.setfenv(f, t)
  else
    debug.setupvalue(f, 1, t)
  end
end

-- The table a userdata holds (a "rawdata" userdata holds its record there), and a way to replace it.
function compat.holder(u)
  if fenv then return debug.getfenv(u) end
  return (debug.getuservalue(u))
end

function compat.set_holder(u, t)
  if fenv then
    debug.setfenv(u, t)
  else
    debug.setuservalue(u, t)
  end
end

-- A userdata of no library and without a metatable where Lua can make one (5.1's newproxy);
-- else a userdata of io's.
function compat.userdata()
  local newproxy = rawget(_G, "newproxy")
  if newproxy then return newproxy() end
  return io.stderr
end

-- True where a script can make a userdata of any size it likes the module's to have (5.1 only).
compat.has_newproxy = rawget(_G, "newproxy") ~= nil

-- A value whose finalizer is f: a userdata in 5.1, a table from 5.2 on (whose tables have "__gc").
function compat.finalized(f)
  local newproxy = rawget(_G, "newproxy")
  if newproxy then
    local p = newproxy(true)
    getmetatable(p).__gc = f
    return p
  end
  return setmetatable({}, { __gc = f })
end

-- Switches 5.4's collector to incremental mode (some hosts and busted run it generational, where
-- a finalizer runs only now and then) and returns a function that puts the mode back.
function compat.incremental_gc()
  if _VERSION ~= "Lua 5.4" then return function() end end
  local mode = collectgarbage("incremental")
  return function() collectgarbage(mode) end
end

return compat
