-- Runs in the test host that provides its own cookie pair: the module must use it.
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
