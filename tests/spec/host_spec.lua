-- Runs in the test host that provides its own cookie pair: the module must use it.
local compat = require "lua_compat"
local kinds = require "kinds"
local host = rawget(_G, "zivade_test_host")

describe("a host with its own cookie functions", function()
  it("is used for every cookie the module sets and gets", function()
    if not (host and host.cookies) then return pending("the host has no cookie functions") end
    for _, kind in ipairs(kinds.all) do
      local before = host.stats()
      local o = kind.new()
      local p = kind.new()
      local after_new = host.stats()
      assert.are.same({ set = before.set + 2, get = before.get }, after_new)
      o:init()
      kind.prepare(o)
      o:next(1)
      o.next(5)
      local after_calls = host.stats()
      assert.are.same({ set = after_new.set, get = after_new.get + 4 }, after_calls)
      o:save(p)
      p:restore(o)
      o:save()
      local after_copy = host.stats()
      assert.are.same({ set = after_calls.set, get = after_calls.get + 6 }, after_copy)
      assert.is_number(p:next(1))
    end
  end)
end)

-- Inside the host's lookups a script can run (a finalizer, here a hook the test host calls): the
-- module must use only what it checks after them.
describe("code that runs inside the host's cookie calls", function()
  local function host_hooks()
    return host and host.cookies and host.during_cookie
  end
  after_each(function()
    if host_hooks() then host.during_cookie(nil) end
  end)

  it("frees argument 1's record, in either lookup, without the method using it afterwards", function()
    if not host_hooks() then return pending("the host has no cookie functions") end
    for _, kind in ipairs(kinds.all) do
      for _, call in ipairs({
        function(o, p) return o:restore(p) end,
        function(o, p) return o:save(p) end,
        function(o) return o:next(1) end,
        function(o) return o:init() end,
        function(o) return kind.prepare(o) end,
      }) do
        for _, lookup in ipairs({ 1, 2 }) do
          local o, p, twin = kinds.fed(kind, 40), kinds.fed(kind, 40), kinds.fed(kind, 40)
          local free = getmetatable(o.rawdata).__gc
          local fired = false
          host.during_cookie(function(what, index)
            if what == "get" and index == lookup then
              fired = true
              free(o.rawdata)
              -- Whatever held the freed record is collected at once.
              collectgarbage()
            end
          end)
          call(o, p)
          host.during_cookie(nil)
          collectgarbage()
          -- Only save and restore look up argument 2.
          assert.are.equal(fired, o:next(1) == nil)
          assert.are.equal(twin:next(5), p:next(5))
        end
      end
    end
  end)

  it("replaces the method's arguments and stack slots", function()
    if not host_hooks() then return pending("the host has no cookie functions") end
    local everything = {}
    for _, kind in ipairs(kinds.all) do everything[#everything + 1] = kinds.fed(kind, 40) end
    for _, v in ipairs({ io.stdout, compat.userdata(), {}, 7 }) do everything[#everything + 1] = v end
    local reached = {}
    for _, kind in ipairs(kinds.all) do
      for _, value in ipairs(everything) do
        host.during_cookie(function(what)
          if what ~= "get" then return end
          reached[debug.getinfo(2, "f").func] = true
          for slot = 1, 8 do
            if not pcall(debug.setlocal, 3, slot, value) then break end
          end
        end)
        local o, p = kinds.fed(kind, 40), kinds.fed(kind, 40)
        local result = o:next(1)
        assert.is_true(result == nil or type(result) == "number")
        o:save(p)
        o:restore(p)
        host.during_cookie(nil)
      end
      -- The slots replaced were the module's own method's.
      assert.is_true(reached[kind.new().next])
    end
    assert.is_truthy(io.stdout:write(""))
  end)

  it("replaces a constructor's stack slots, which it notices", function()
    if not host_hooks() then return pending("the host has no cookie functions") end
    for _, kind in ipairs(kinds.all) do
      for _, value in ipairs({ io.stdout, compat.userdata(), {}, 7, debug.getregistry() }) do
        host.during_cookie(function(what)
          if what ~= "set" then return end
          for slot = 1, 8 do
            if not pcall(debug.setlocal, 3, slot, value) then break end
          end
        end)
        local ok, result = pcall(kind.new)
        host.during_cookie(nil)
        if ok then
          assert.are.equal("table", type(result))
        else
          assert.are.equal("zivade: a script replaced the module's own values", result)
        end
      end
    end
    assert.is_truthy(io.stdout:write(""))
    assert.are.equal("function", type(getmetatable(io.stdout).__gc))
  end)
end)
