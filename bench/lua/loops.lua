-- The timed loops, as source: every case (and every kind under callgrind) loads its own copy,
-- so that no interpreter shares one loop's state (LuaJIT traces, say) between contenders.
local loops = {}

loops.ONE = [[
return function(o, xs, n, reps)
  for r = 1, reps do
    for j = 1, n do o:next(xs[j]) end
  end
end]]

loops.MANY_IN_TURN = [[
return function(objs, xs, steps, count)
  for j = 1, steps do
    for k = 1, count do objs[k]:next(xs[j + k]) end
  end
end]]

-- 5.1's load takes no string; 5.3 and 5.4 have no loadstring.
local load_string = loadstring or load

-- A fresh copy of the loop in `source`.
function loops.fresh(source) return assert(load_string(source))() end

return loops
