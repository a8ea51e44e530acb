local compat = require "lua_compat"
local kinds = require "kinds"

local methods = { "init", "prepare", "save", "restore", "next", "run", "dump", "load", "peek" }

-- An object "without state": every method does nothing, next, run, dump and peek return nil,
-- and load refuses.
local function assert_stateless(o, kind)
  local probe = kind.new()
  for _, m in ipairs(methods) do
    if m == "next" or m == "run" or m == "dump" or m == "peek" then
      assert.is_nil(probe[m](o, 1))
    elseif m == "load" then
      local ok, message = probe.load(o, probe:dump())
      assert.is_nil(ok)
      assert.are.equal("zivade: the object has no state", message)
    else
      assert.are.equal(0, select("#", probe[m](o, 1, 2)))
    end
  end
end

local function other_kind(kind)
  for _, k in ipairs(kinds.all) do
    if k ~= kind then return k end
  end
end

for _, kind in ipairs(kinds.all) do
  describe(kind.name .. " objects", function()
    it("are plain tables with the nine methods, and rawdata in the module", function()
      local o = kind.new()
      assert.are.equal("table", type(o))
      assert.is_nil(getmetatable(o))
      local keys = {}
      for k in pairs(o) do keys[#keys + 1] = k end
      table.sort(keys)
      local fields = { "dump", "init", "load", "next", "peek", "prepare", "restore", "run", "save" }
      if kinds.face == "module" then table.insert(fields, 7, "rawdata") end
      assert.are.same(fields, keys)
      assert.are.equal(kinds.face == "module" and "userdata" or "nil", type(o.rawdata))
      for _, m in ipairs(methods) do assert.are.equal("function", type(o[m])) end
    end)

    it("share one registry metatable with a free function", function()
      local absent = kinds.without("rawdata userdata and their metatable"); if absent then return pending(absent) end
      local a, b = kind.new(), kind.new()
      local mt = getmetatable(a.rawdata)
      assert.are.equal(mt, getmetatable(b.rawdata))
      assert.are.equal(mt, debug.getregistry()[kind.metatable])
      assert.are.equal("function", type(mt.__gc))
    end)

    it("start in the reset state, before any init", function()
      local fresh, reset = kind.new(), kind.new()
      reset:init()
      kind.prepare(fresh)
      kind.prepare(reset)
      for i = 1, 60 do assert.are.equal(reset:next(i * 1.5), fresh:next(i * 1.5)) end
    end)

    it("convert numeric strings and read anything else as 0", function()
      local cases = { { 12.5, "12.5" }, { 0, "abc" }, { 0, nil }, { 0, {} }, { 0, true }, { -3, " -3 " } }
      for _, case in ipairs(cases) do
        local a, b = kinds.fed(kind, 40), kinds.fed(kind, 40)
        assert.are.equal(a:next(case[1]), b:next(case[2]))
      end
    end)

    it("come back bit for bit after save, trial values and restore", function()
      local o, snapshot = kinds.fed(kind, 50), kind.new()
      o:save(snapshot)
      local expected = {}
      local probe = kind.new()
      o:save(probe)
      for i = 1, 30 do expected[i] = probe:next(90 + i) end
      for i = 1, 200 do o:next(1000 * math.cos(i)) end
      o:restore(snapshot)
      for i = 1, 30 do assert.are.equal(expected[i], o:next(90 + i)) end
    end)

    it("are unchanged by saving into or restoring from themselves", function()
      local a, b = kinds.fed(kind, 45), kinds.fed(kind, 45)
      a:save(a)
      a:restore(a)
      for i = 1, 20 do assert.are.equal(b:next(i), a:next(i)) end
    end)

    it("ignore save and restore without a partner object", function()
      local a, b = kinds.fed(kind, 45), kinds.fed(kind, 45)
      for _, arg in ipairs({ 5, "x", {}, true }) do
        a:save(arg)
        a:restore(arg)
      end
      a:save()
      a:restore()
      for i = 1, 20 do assert.are.equal(b:next(i), a:next(i)) end
    end)

    it("keep their state through NaN and infinities and return the current output", function()
      local a, b = kinds.fed(kind, 45), kinds.fed(kind, 45)
      local current = b:next(101)
      a:next(101)
      local before = kind.new()
      a:save(before)
      for _, x in ipairs({ 0 / 0, 1 / 0, -1 / 0 }) do assert.are.equal(current, a:next(x)) end
      local after = kind.new()
      a:save(after)
      for i = 1, 20 do
        local expected = b:next(i)
        assert.are.equal(expected, a:next(i))
        assert.are.equal(expected, before:next(i))
        assert.are.equal(expected, after:next(i))
      end
    end)

    it("do nothing for a number, nil or a foreign table as argument 1", function()
      local o = kind.new()
      assert.is_nil(o.next(5))
      assert.is_nil(o.next())
      assert.is_nil(o.next({}, 1))
      -- Small whole numbers too: the module's private tables use them as keys.
      for _, v in ipairs({ 1, 2, 3, 5, 0.5, -1, true, "rawdata" }) do assert_stateless(v, kind) end
      assert_stateless({}, kind)
      assert_stateless(compat.userdata(), kind)
    end)

    it("cannot be forged by copying their fields into another table", function()
      local o = kinds.fed(kind, 40)
      local copy = {}
      for k, v in pairs(o) do copy[k] = v end
      assert_stateless(copy, kind)
      assert.is_number(o:next(1))
    end)

    it("keep their own record when rawdata is swapped, and lose it once their rawdata is gone", function()
      local absent = kinds.without("rawdata userdata"); if absent then return pending(absent) end
      local a, b = kinds.fed(kind, 40), kinds.fed(kind, 41)
      local a_twin, b_twin = kinds.fed(kind, 40), kinds.fed(kind, 41)
      a.rawdata, b.rawdata = b.rawdata, a.rawdata
      collectgarbage()
      for i = 1, 5 do
        assert.are.equal(a_twin:next(i), a:next(i))
        assert.are.equal(b_twin:next(i), b:next(i))
      end
      -- The free function releases the record its userdata was built with, wherever it is.
      getmetatable(a.rawdata).__gc(a.rawdata)
      assert_stateless(b, kind)
      assert.are.equal(a_twin:next(6), a:next(6))

      local c = kinds.fed(kind, 40)
      c.rawdata = nil
      collectgarbage()
      collectgarbage()
      assert_stateless(c, kind)

      -- Collected without its finalizer (the free function removed from the shared metatable,
      -- or the userdata's metatable taken away), the rawdata takes the state with it all the same.
      local mt = getmetatable(a.rawdata)
      local free = mt.__gc
      for _, strip in ipairs({
        function() mt.__gc = nil end,
        function(o) debug.setmetatable(o.rawdata, nil) end,
      }) do
        local e, twin = kinds.fed(kind, 40), kinds.fed(kind, 40)
        strip(e)
        e.rawdata = nil
        collectgarbage()
        assert_stateless(e, kind)
        mt.__gc = free
        assert.are.equal(twin:next(1), kinds.fed(kind, 40):next(1))
      end

      for _, foreign in ipairs({ io.stdout, compat.userdata(), compat.finalized(function() end), 42, "rawdata", {} }) do
        local d = kinds.fed(kind, 40)
        d.rawdata = foreign
        collectgarbage()
        collectgarbage()
        assert_stateless(d, kind)
      end
    end)

    it("free their record only once, whatever calls the free function", function()
      local absent = kinds.without("a free function"); if absent then return pending(absent) end
      local a = kinds.fed(kind, 40)
      local free = getmetatable(a.rawdata).__gc
      free(a.rawdata)
      free(a.rawdata)
      assert_stateless(a, kind)
      for _, v in ipairs({ io.stdout, compat.userdata(), 1, "x", {} }) do free(v) end
      free()
      assert.is_truthy(io.stdout:write(""))
      collectgarbage()
      collectgarbage()
    end)

    it("never take a later object's record for a freed one's, even at a reused address", function()
      local absent = kinds.without("a free function"); if absent then return pending(absent) end
      local a = kinds.fed(kind, 40)
      getmetatable(a.rawdata).__gc(a.rawdata)
      for _ = 1, 50 do
        -- The allocator hands the freed record's address to a new object sooner or later.
        local b = kinds.fed(kind, 40)
        local own = a.rawdata
        a.rawdata = b.rawdata
        assert.is_nil(a:next(1))
        a.rawdata = own
      end
    end)

    it("ignore metatables swapped between the module's userdata", function()
      local absent = kinds.without("rawdata userdata and their metatable"); if absent then return pending(absent) end
      local a = kinds.fed(kind, 40)
      local other = other_kind(kind)
      if other then
        local b = kinds.fed(other, 40)
        local ma, mb = getmetatable(a.rawdata), getmetatable(b.rawdata)
        debug.setmetatable(a.rawdata, mb)
        debug.setmetatable(b.rawdata, ma)
        -- The metatable does not make a record of the other kind.
        assert.is_nil(other.new().next(a, 1))
        assert.is_nil(kind.new().next(b, 1))
        assert.is_number(a:next(1))
        assert.is_number(b:next(1))
        local reg = debug.getregistry()
        reg[kind.metatable], reg[other.metatable] = reg[other.metatable], reg[kind.metatable]
        local c, d = kinds.fed(kind, 40), kinds.fed(other, 40)
        assert.is_number(c:next(1))
        assert.is_number(d:next(1))
        reg[kind.metatable], reg[other.metatable] = reg[other.metatable], reg[kind.metatable]
        a, b, c, d = nil, nil, nil, nil -- luacheck: ignore 311 (dropped, so that they are collected below)
      end
      collectgarbage()
      collectgarbage()
    end)

    it("restore a free function that a script removed from the metatable", function()
      local absent = kinds.without("a free function"); if absent then return pending(absent) end
      local mt = debug.getregistry()[kind.metatable] or getmetatable(kind.new().rawdata)
      local free = mt.__gc
      mt.__gc = nil
      local o = kinds.fed(kind, 40)
      assert.are.equal(free, getmetatable(o.rawdata).__gc)
    end)
  end)
end

describe("objects of different kinds", function()
  local v, t
  before_each(function()
    if #kinds.all < 2 then return end
    v, t = kinds.fed(kinds.all[1], 40), kinds.fed(kinds.all[2], 40)
  end)

  it("never act on each other's records", function()
    if #kinds.all < 2 then return pending("one kind only") end
    local vkind, tkind = kinds.all[1], kinds.all[2]
    local v_twin, t_twin = kinds.fed(vkind, 40), kinds.fed(tkind, 40)
    assert.is_nil(t.next(v, 1))
    assert.is_nil(v.next(t, 1))
    v:save(t)
    t:save(v)
    v:restore(t)
    t:restore(v)
    t.init(v)
    v.init(t)
    t.prepare(v, 3)
    v.prepare(t, 3, 3)
    -- One kind's method put on the other kind's table.
    v.next, t.next = t.next, v.next
    assert.is_nil(v:next(1))
    assert.is_nil(t:next(1))
    v.next, t.next = t.next, v.next
    for i = 1, 20 do
      assert.are.equal(v_twin:next(i), v:next(i))
      assert.are.equal(t_twin:next(i), t:next(i))
    end
  end)

  it("cannot take each other's rawdata", function()
    local absent = kinds.without("rawdata userdata"); if absent then return pending(absent) end
    if #kinds.all < 2 then return pending("one kind only") end
    local v_twin, t_twin = kinds.fed(kinds.all[1], 40), kinds.fed(kinds.all[2], 40)
    v.rawdata, t.rawdata = t.rawdata, v.rawdata
    assert.is_nil(kinds.all[2].new().next(v, 1))
    assert.is_nil(kinds.all[1].new().next(t, 1))
    assert.are.equal(v_twin:next(1), v:next(1))
    assert.are.equal(t_twin:next(1), t:next(1))
    collectgarbage()
  end)
end)

describe("many objects", function()
  it("are built, dropped and collected", function()
    for _, kind in ipairs(kinds.all) do
      for i = 1, 2000 do
        local o = kind.new()
        o:init()
        kind.prepare(o)
        o:next(i)
      end
    end
    collectgarbage()
    collectgarbage()
  end)
end)
