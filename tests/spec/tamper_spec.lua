-- What a script can do with the whole debug library: replace the private tables of the module's
-- functions and userdata, edit the private tables found through them, overwrite the stack slots
-- of the module's C functions from a finalizer, and put other values into the registry. The
-- module may then raise its error or treat an object as one without state; it must never touch
-- memory it does not own, mix up kinds, leak, or write into tables it did not make.
local kinds = require "kinds"
local absent = kinds.without("the module's private tables, environments and registry entries"); if absent then return pending(absent) end
local compat = require "lua_compat"
local zivade = require "zivade"
local module_entry = require("module_file").entry

local tampered = "zivade: a script replaced the module's own values"

local function other_kind(kind)
  for _, k in ipairs(kinds.all) do
    if k ~= kind then return k end
  end
end

-- Runs f with the private table of `fn` replaced by `env`, and puts it back afterwards.
local function with_private(fn, env, f)
  local old = compat.private(fn)
  compat.set_private(fn, env)
  local ok, err = pcall(f)
  compat.set_private(fn, old)
  assert(ok, err)
end

-- A twin fed alike, to show that `o` was left untouched.
local function assert_untouched(o, twin)
  for i = 1, 5 do assert.are.equal(twin:next(i), o:next(i)) end
end

describe("the module's private tables and environments, replaced or edited", function()
  it("never let one kind's method act on the other kind's record", function()
    for _, kind in ipairs(kinds.all) do
      local other = other_kind(kind)
      if other then
        local mine, theirs, twin = kinds.fed(kind, 40), kinds.fed(other, 40), kinds.fed(other, 40)
        for m, method in pairs({ init = mine.init, prepare = mine.prepare, next = mine.next, save = mine.save,
                                 restore = mine.restore }) do
          with_private(method, compat.private(theirs.next), function()
            assert.is_true(method(theirs, 1, 2) == nil)
            if m == "save" or m == "restore" then
              method(theirs, kinds.fed(other, 40))
              method(mine, theirs)
            end
          end)
        end
        assert_untouched(theirs, twin)
      end
    end
  end)

  it("treat objects as stateless under any other environment of a method", function()
    for _, kind in ipairs(kinds.all) do
      local o = kinds.fed(kind, 40)
      local module_env = compat.private(kind.new)
      for _, env in ipairs({ {}, module_env, _G, getmetatable(io.stdout), { rawdata = o.rawdata } }) do
        with_private(o.next, env, function() assert.is_nil(o:next(1)) end)
      end
      assert.is_number(o:next(1))
    end
  end)

  it("refuse to build objects when a constructor's environment is replaced", function()
    for _, kind in ipairs(kinds.all) do
      for _, env in ipairs({ {}, _G, getmetatable(io.stdout), compat.private(kind.new().next) }) do
        with_private(kind.new, env, function()
          local ok, err = pcall(kind.new)
          assert.is_false(ok)
          assert.are.equal(tampered, err)
        end)
      end
      assert.is_number(kinds.fed(kind, 40):next(1))
    end
    assert.are.equal("function", type(getmetatable(io.stdout).__gc))
  end)

  it("leave foreign userdata alone whatever the free function's environment", function()
    local kind = kinds.all[1]
    local o = kinds.fed(kind, 40)
    local free = getmetatable(o.rawdata).__gc
    local envs = { {}, _G, compat.private(o.next), compat.private(kind.new) }
    for _, env in ipairs(envs) do
      with_private(free, env, function()
        for _, v in ipairs({ io.stdout, compat.userdata(), o, 1 }) do free(v) end
      end)
    end
    assert.is_truthy(io.stdout:write(""))
    assert.is_number(o:next(1))
    -- The module's userdata given another holder still belong to the module alone (the record,
    -- no longer held, may be collected at any step, and the object then has no state).
    compat.set_holder(o.rawdata, getmetatable(io.stdout))
    local y = o:next(1)
    assert.is_true(y == nil or type(y) == "number")
    o = nil
    collectgarbage()
    collectgarbage()
  end)

  it("never move a record to another object through the records table or rawdata's holder", function()
    for _, kind in ipairs(kinds.all) do
      local a, b, twin = kinds.fed(kind, 40), kinds.fed(kind, 50), kinds.fed(kind, 40)
      local private = compat.private(a.next)
      local free = getmetatable(a.rawdata).__gc
      -- Through b's rawdata: the free function finds a's record, which does not name b's rawdata
      -- (b's record, no longer held, may be collected at any step: b then has no state).
      compat.set_holder(b.rawdata, compat.holder(a.rawdata))
      free(b.rawdata)
      local y = b:next(1)
      assert.is_true(y == nil or type(y) == "number")
      -- Under b itself: b finds a's record, which is not its own, even with a's rawdata.
      private[b] = private[a]
      assert.is_nil(b:next(1))
      local a_data = a.rawdata
      b.rawdata = a_data
      assert.is_nil(b:next(1))
      b:save(a)
      b:init()
      b.rawdata = nil
      assert.are.equal(a_data, a.rawdata)
      assert_untouched(a, twin)
    end
  end)

  it("notice private slots replaced by other values", function()
    for _, kind in ipairs(kinds.all) do
      local real_next = kind.new().next
      -- The kind table: the table in the constructors' private table that holds this method.
      local private
      for _, t in pairs(compat.private(kind.new)) do
        if type(t) == "table" then
          for _, v in pairs(t) do
            if v == real_next then private = t end
          end
        end
      end
      assert.is_table(private)
      for slot = 1, #private do
        local old = private[slot]
        for _, v in ipairs({ compat.userdata(), {}, "x", getmetatable(io.stdout) }) do
          private[slot] = v
          local ok, o = pcall(kind.new)
          if ok then
            local r = real_next(o, 1)
            assert.is_true(r == nil or type(r) == "number")
          else
            assert.is_truthy(o)
          end
        end
        private[slot] = old
      end
      assert.is_number(kinds.fed(kind, 40):next(1))
    end
    assert.are.equal("function", type(getmetatable(io.stdout).__gc))
  end)

  it("build a fresh environment when the registry's anchor was tampered with, then load again", function()
    local open = module_entry()
    local reg = debug.getregistry()
    local anchor = reg["zivade.environment"]
    local old_env = compat.private(anchor)
    for _, replacement in ipairs({ {}, { [1] = print }, compat.private(zivade.vak().next) }) do
      compat.set_private(anchor, replacement)
      assert.are.equal(zivade, open())
      -- The constructors the second load registered.
      for _, kind in ipairs(kinds.all) do
        local o = zivade[kind.name]()
        o:init()
        kind.prepare(o)
        assert.are.equal(0 * 1, o:next(0) * 1)
      end
      anchor = reg["zivade.environment"]
    end
    reg["zivade.environment"] = 42
    assert.are.equal(zivade, open())
    for _, kind in ipairs(kinds.all) do assert.is_number(zivade[kind.name]():next(1)) end
    assert.is_table(old_env)
  end)
end)

describe("the registry entries of the kinds' metatables", function()
  it("never make the module write into another library's metatable", function()
    local reg = debug.getregistry()
    local file_mt = getmetatable(io.stdout)
    local file_gc = file_mt.__gc
    for _, kind in ipairs(kinds.all) do
      local old = reg[kind.metatable]
      reg[kind.metatable] = file_mt
      local o = kinds.fed(kind, 40)
      assert.are_not.equal(file_mt, getmetatable(o.rawdata))
      assert.are.equal(file_gc, file_mt.__gc)
      reg[kind.metatable] = old
    end
    local name = os.tmpname()
    local f = assert(io.open(name, "w"))
    assert.is_true(f:close())
    os.remove(name)
  end)

  it("are set again when a script removed them", function()
    local reg = debug.getregistry()
    for _, kind in ipairs(kinds.all) do
      local mt = getmetatable(kind.new().rawdata)
      reg[kind.metatable] = nil
      kind.new()
      assert.are.equal(mt, reg[kind.metatable])
    end
  end)
end)

describe("records", function()
  it("are counted by the collector, and freed even when a script removed the free function", function()
    for _, kind in ipairs(kinds.all) do
      local held = {} -- luacheck: ignore 331 (the first round is only held, then dropped)
      -- A first round grows the private tables (and a host's cookie store) to their size.
      for i = 1, 200 do held[i] = kinds.fed(kind, 1) end
      held = {}
      for _ = 1, 4 do collectgarbage() end
      local before = collectgarbage("count")
      for i = 1, 200 do held[i] = kinds.fed(kind, 1) end
      local per_object = (collectgarbage("count") - before) * 1024 / 200
      -- Each holds at least its record: 88 bytes of doubles for tov, over 2 KB for vak.
      assert.is_true(per_object > (kind.name == "vak" and 2048 or 88), kind.name .. ": " .. per_object)
      local mt = getmetatable(held[1].rawdata)
      local free = mt.__gc
      mt.__gc = nil
      held = nil -- luacheck: ignore 311 (drops the second round, whose records must be freed)
      for _ = 1, 4 do collectgarbage() end
      assert.is_true(collectgarbage("count") - before < 16, kind.name .. " records left behind")
      mt.__gc = free
    end
  end)
end)

describe("finalizers that overwrite a constructor's stack slots", function()
  it("make it raise its error or build an intact object, never crash", function()
    -- Strings too: the constructor writes into the registry under a string it pushed.
    local replacements = { io.stdout, compat.userdata(), {}, 7, getmetatable(io.stdout), "rawdata", "__gc", "next" }
    local constructors = {}
    for _, kind in ipairs(kinds.all) do constructors[kind.new] = true end
    local hits, active = 0, true
    local value = replacements[1]
    -- Every slot, or one alone (0: all): a value made just before the step may be the only one
    -- replaced (from 5.3 on a push steps the collector after it).
    local only = 0
    -- Each finalizer leaves its successor as garbage, so that one runs inside every collection.
    local function arm()
      compat.finalized(function()
        local info = debug.getinfo(2, "f")
        if info and constructors[info.func] then
          hits = hits + 1
          for slot = 1, 8 do
            if only == 0 or slot == only then
              if not pcall(debug.setlocal, 3, slot, value) then break end
            end
          end
        end
        if active then arm() end
      end)
    end
    local restore_gc = compat.incremental_gc()
    arm()
    collectgarbage("setpause", 0)
    collectgarbage("setstepmul", 1000000)
    -- 300 rounds, and more until a finalizer has run inside a constructor: on a large heap a
    -- cycle, and so a finalizer, may take that long.
    for round = 1, 5000 do
      if round > 300 and hits > 0 then break end
      value = replacements[round % #replacements + 1]
      only = round % 9
      for _, kind in ipairs(kinds.all) do
        local ok, o = pcall(kind.new)
        if ok then
          assert.are.equal("table", type(o))
          -- From 5.3 on the new table's own step may put io's metatable in its slot: never an object.
          assert.are_not.equal(getmetatable(io.stdout), o)
        elseif o ~= tampered then
          -- The finalizer also reached the slot of the error being raised.
          assert.are.equal(value, o)
        end
      end
    end
    active = false
    collectgarbage("setpause", 200)
    collectgarbage("setstepmul", 200)
    collectgarbage()
    restore_gc()
    assert.is_true(hits > 0)
    assert.is_truthy(io.stdout:write(""))
    assert.is_nil(rawget(getmetatable(io.stdout), "rawdata"))
    assert.is_nil(debug.getmetatable(getmetatable(io.stdout)))
    local reg = debug.getregistry()
    for _, key in ipairs({ "rawdata", "__gc", "next" }) do assert.is_nil(reg[key]) end
  end)

  it("make the module's loading raise an error or succeed, never crash", function()
    local open = module_entry()
    local hits, armed, active, value = 0, false, true, nil
    -- A chain of finalizers, each leaving its successor as garbage; they act while armed.
    local function arm()
      compat.finalized(function()
        local info = debug.getinfo(2, "S")
        if armed and info and info.what == "C" then
          hits = hits + 1
          for slot = 1, 8 do
            if not pcall(debug.setlocal, 3, slot, value) then break end
          end
        end
        if active then arm() end
      end)
    end
    local restore_gc = compat.incremental_gc()
    arm()
    local reg = debug.getregistry()
    local loaded = reg._LOADED
    collectgarbage("setpause", 0)
    collectgarbage("setstepmul", 1000000)
    -- A full cycle, so that the new pause applies from now on.
    collectgarbage()
    for round = 1, 2000 do
      if round > 100 and hits > 0 then break end
      value = ({ 7, "x", {}, io.stdout, compat.userdata() })[round % 5 + 1]
      -- Every other round the module is loaded afresh: no environment, no _LOADED entry.
      if round % 2 == 0 then
        reg["zivade.environment"] = nil
        loaded.zivade = nil
      end
      armed = true
      local ok, result = pcall(open)
      armed = false
      assert.is_true(ok and type(result) == "table" or not ok)
      reg._LOADED = loaded
      rawset(_G, "zivade", zivade)
      loaded.zivade = zivade
    end
    active = false
    collectgarbage("setpause", 200)
    collectgarbage("setstepmul", 200)
    collectgarbage()
    restore_gc()
    assert.is_true(hits > 0)
    for _, kind in ipairs(kinds.all) do assert.is_number(kinds.fed(kind, 40):next(1)) end
  end)
end)

describe("a table at a dead object's address", function()
  it("never takes that object's record, even given its rawdata", function()
    for _, kind in ipairs(kinds.all) do
      local o = kinds.fed(kind, 40)
      local address, data, method = tostring(o), o.rawdata, o.next
      o = nil -- luacheck: ignore 311 (the object must die for its address to come back)
      collectgarbage()
      collectgarbage()
      local reused = false
      for _ = 1, 20000 do
        local t = { rawdata = data }
        if tostring(t) == address then
          reused = true
          assert.is_nil(method(t, 1))
          break
        end
      end
      if not reused then return pending("the allocator gave no table the dead object's address") end
    end
  end)
end)
