-- Allocators that serve small requests from size classes (as many do, and the test hosts with
-- ZIVADE_TEST_ALLOC=classes) hand a freed block straight back to a smaller request of its class.
-- A script running inside one of a constructor's allocations can then empty the slot that holds
-- the "rawdata" userdata just made, collect it, and make proxies (0-byte userdata) until one lands
-- at its address, then put that proxy back in the slot. The constructor must notice: it may never
-- write its record's address into the proxy, nor return it as "rawdata". Glibc and LuaJIT's
-- allocator do this too after some hundreds of proxies; ASan's own never does, and there the
-- cases are pending.
local kinds = require "kinds"
local absent = kinds.without("the constructor's rawdata slot"); if absent then return pending(absent) end
local compat = require "lua_compat"
local host = rawget(_G, "zivade_test_host")

local tampered = "zivade: a script replaced the module's own values"

-- The stack slots of the function `level` levels above the caller, by number.
local function slots(level)
  local seen = {}
  for k = 1, 64 do
    local name, value = debug.getlocal(level + 1, k)
    if not name then break end
    seen[k] = value
  end
  return seen
end

local function slot_of(seen, value)
  for k, v in pairs(seen) do
    if rawequal(v, value) then return k end
  end
end

local function holds_userdata(level, slot)
  local _, value = debug.getlocal(level + 1, slot)
  return type(value) == "userdata"
end

-- Called `level` levels above the constructor's frame: empties its slot `slot` when it holds a
-- userdata, collects that userdata, and makes proxies until one has its address, which goes into
-- the slot. Returns the proxy, or nil when none landed there (the slot then stays emptied).
local function swap_in_proxy(level, slot)
  local _, data = debug.getlocal(level + 1, slot)
  if type(data) ~= "userdata" then return nil end
  local address = tostring(data)
  data = nil -- luacheck: ignore 311 (dropped, so that the collection frees it)
  debug.setlocal(level + 1, slot, false)
  collectgarbage()
  -- Kept alive, so that each proxy takes the next parked block of the class.
  local made = {} -- luacheck: ignore 241 (held, never read)
  for i = 1, 5000 do
    local p = newproxy() -- luacheck: ignore 113 (5.1 and LuaJIT only; the cases are pending elsewhere)
    if tostring(p) == address then
      debug.setlocal(level + 1, slot, p)
      return p
    end
    made[i] = p
  end
end

-- The constructor, given the proxy, raised the module's error, or built an object whose
-- "rawdata" is not the proxy and left the proxy as it was (it has no metatable).
local function assert_refused(ok, result, proxy)
  if ok then
    assert.are.equal("table", type(result))
    assert.is_false(rawequal(result.rawdata, proxy))
  else
    assert.are.equal(tampered, result)
  end
  assert.is_nil(debug.getmetatable(proxy))
end

-- A constructor call after the swap: refused with the proxy in its slot, or, where no proxy
-- landed, the tamper error for the slot left holding false. 1 when a proxy landed, else 0.
local function assert_swap_outcome(ok, result, proxy)
  if proxy then
    assert_refused(ok, result, proxy)
    return 1
  end
  assert.is_false(ok)
  assert.are.equal(tampered, result)
  return 0
end

describe("a proxy at the address of a constructor's collected rawdata, put into its slot", function()
  after_each(function()
    if host and host.during_cookie then host.during_cookie(nil) end
    collectgarbage("setpause", 200)
    collectgarbage("setstepmul", 200)
    collectgarbage()
  end)

  it("from inside the host's luax_setcookie, is refused", function()
    if not compat.has_newproxy then return pending("this Lua lets no script make a userdata") end
    if not (host and host.cookies and host.during_cookie) then return pending("the host has no cookie functions") end
    local landed = 0
    for _, kind in ipairs(kinds.all) do
      -- The slot that holds "rawdata" while the constructor sets its cookie, found by looking.
      local seen
      host.during_cookie(function(what)
        if what == "set" then seen = slots(2) end
      end)
      local probe = kind.new()
      host.during_cookie(nil)
      local slot = slot_of(seen, probe.rawdata)
      assert.is_number(slot)
      local proxy
      host.during_cookie(function(what)
        if what == "set" then proxy = swap_in_proxy(2, slot) end
      end)
      local ok, result = pcall(kind.new)
      host.during_cookie(nil)
      landed = landed + assert_swap_outcome(ok, result, proxy)
      assert.is_number(kinds.fed(kind, 40):next(1))
    end
    if landed == 0 then return pending("the allocator gave no proxy the collected rawdata's address") end
  end)

  it("from a finalizer that runs inside one of the constructor's allocations, is refused", function()
    if not compat.has_newproxy then return pending("this Lua lets no script make a userdata") end
    local landed, active = 0, true
    for _, kind in ipairs(kinds.all) do
      local constructor = kind.new
      -- The finalizers record the constructor's slots (probing) or swap the proxy in (at `slot`).
      local seen, slot, proxy, tried
      local function arm()
        local p = newproxy(true) -- luacheck: ignore 113 (5.1 and LuaJIT only, as above)
        getmetatable(p).__gc = function()
          if not active then return end
          local info = debug.getinfo(2, "f")
          if info and info.func == constructor then
            if not slot then
              seen = slots(2)
            elseif not tried then
              if holds_userdata(2, slot) then
                tried = true
                -- A milder pace for the proxies: a full cycle at each would take seconds, while
                -- some collecting lets glibc hand the block over too.
                collectgarbage("setpause", 50)
                collectgarbage("setstepmul", 400)
                proxy = swap_in_proxy(2, slot)
              end
            end
          end
          arm()
        end
      end
      arm()
      collectgarbage("setpause", 0)
      collectgarbage("setstepmul", 1000000)
      -- A full cycle, so that the new pause applies from now on.
      collectgarbage()
      for _ = 1, 200 do
        seen = nil
        local o = constructor()
        slot = seen and slot_of(seen, o.rawdata)
        if slot then break end
      end
      assert.is_number(slot)
      for _ = 1, 200 do
        local ok, result = pcall(constructor)
        if tried then
          landed = landed + assert_swap_outcome(ok, result, proxy)
          break
        end
        assert.is_true(ok, result)
      end
      assert.is_true(tried)
      active = false
      collectgarbage("setpause", 200)
      collectgarbage("setstepmul", 200)
      collectgarbage()
      active = true
      assert.is_number(kinds.fed(kind, 40):next(1))
    end
    active = false
    if landed == 0 then return pending("the allocator gave no proxy the collected rawdata's address") end
  end)
end)
