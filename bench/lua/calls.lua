-- Calls of obj:next(x), one object of each kind in turn, to be counted under callgrind:
--   calls.lua DATA_DIR BENCH_LUA_DIR PASSES
-- The kinds are floor, floor_vak, floor_tov, vak and tov, made as bench.lua makes them. Each
-- object first goes once over the steady path; then, for each kind in that order, the script
-- calls zivade_floor.mark and sends that kind's object PASSES times over the path in bench.lua's
-- loop; a last mark ends the last stretch. Run with --dump-before='*floor_mark*', callgrind's
-- dumps 2 to 6 hold the stretches alone. All kinds run in one Lua state, so that each finds
-- "next" in its object by the same string hashes (seeded per state from 5.2 on). Prints
-- "kinds KIND..." and "calls N", the calls in each stretch.
local data_dir, lua_dir, passes = arg[1], arg[2], tonumber(arg[3])
package.path = lua_dir .. "/?.lua;" .. package.path

local zivade = require "zivade"
local floor_module = require "zivade_floor"

local kinds = { "floor", "floor_vak", "floor_tov", "vak", "tov" }
local makers = {
  floor = function() return floor_module.new() end,
  floor_vak = function() return floor_module.new_vak() end,
  floor_tov = function() return floor_module.new_tov() end,
  vak = function()
    local o = zivade.vak(); o:init(); o:prepare(0, 14); return o
  end,
  tov = function()
    local o = zivade.tov(); o:init(); o:prepare(10); return o
  end,
}

local path = require("series").steady_path(data_dir)
-- bench.lua's loop for one object, a copy for each kind (LuaJIT traces each on its own).
local loops = require "loops"

local objects, runs = {}, {}
for _, kind in ipairs(kinds) do
  objects[kind], runs[kind] = makers[kind](), loops.fresh(loops.ONE)
  runs[kind](objects[kind], path, #path, 1)
end
local mark = floor_module.mark
for _, kind in ipairs(kinds) do
  mark()
  runs[kind](objects[kind], path, #path, passes)
end
mark()
print("kinds " .. table.concat(kinds, " "))
print(("calls %d"):format(passes * #path))
