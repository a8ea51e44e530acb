-- The Lua module's run over the steady path, per value, without and with an out table: the Lua
-- column of the Python benchmark. Prints "name ns" lines, the best of ROUNDS samples each.
--   lua5.1 bench/python/lua_run.lua DATA_DIR BENCH_LUA_DIR ROUNDS SECONDS
local data_dir, lua_dir, rounds, seconds = arg[1], arg[2], tonumber(arg[3]), tonumber(arg[4])
package.path = lua_dir .. "/?.lua;" .. package.path
local zivade = require "zivade"
local path = require("series").steady_path(data_dir)
local clock = os.clock

local makers = {
  vak = function() local o = zivade.vak(); o:init(); o:prepare(0, 14); return o end,
  tov = function() local o = zivade.tov(); o:init(); o:prepare(10); return o end,
}
local best = {}
local names = {}
for _, kind in ipairs({ "vak", "tov" }) do
  for _, with_out in ipairs({ false, true }) do
    local o, out = makers[kind](), {}
    o:run(path, out)
    local name = kind .. (with_out and "_run_out" or "_run")
    names[#names + 1] = name
    -- Units per sample: about `seconds` of work.
    local t0 = clock()
    o:run(path, with_out and out or nil)
    local units = math.max(1, math.floor(seconds / math.max(clock() - t0, 1e-6)))
    for _ = 1, rounds do
      local t = clock()
      for _ = 1, units do o:run(path, with_out and out or nil) end
      local ns = (clock() - t) / (units * #path) * 1e9
      if not best[name] or ns < best[name] then best[name] = ns end
    end
  end
end
for _, name in ipairs(names) do print(("%s %.3f"):format(name, best[name])) end
print(("values %d"):format(#path))
