-- Run by the example host: uses the module as any script would, then checks that the module
-- kept its cookies through this host's luax_setcookie/luax_getcookie rather than its own pair.
local zivade = require "zivade"

local v, t = zivade.vak(), zivade.tov()
v:init()
v:prepare(0, 14)
t:init()
t:prepare(10)
local last_v, last_t
for i = 1, 60 do
  local x = 100 + 10 * math.sin(i / 5)
  last_v, last_t = v:next(x), t:next(x)
end
print(("after 60 values: vak %.6f, tov %.6f"):format(last_v, last_t))

local calls = host.cookie_calls()
print(("the module called luax_setcookie %d times and luax_getcookie %d times"):format(calls.set, calls.get))
-- Two constructors, and one lookup per method call at least.
if calls.set < 2 or calls.get < 124 then
  error("the module did not use this host's cookie functions: the host must export them " ..
    "(link it with -rdynamic, or ENABLE_EXPORTS in CMake)")
end
