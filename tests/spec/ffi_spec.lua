-- What zivade.ffi has of its own: run over FFI double arrays, records that the collector frees,
-- and, where there is no FFI, a clear refusal to load.
local kinds = require "kinds"

local here = debug.getinfo(1, "S").source:match("^@(.*)/[^/]*$") or "."
local has_ffi = pcall(require, "ffi")

describe("require \"zivade.ffi\" without LuaJIT's FFI", function()
  it("fails with a message that names the FFI and the module to use instead", function()
    if has_ffi then return pending("this Lua has the FFI") end
    local saved = package.path
    package.path = here .. "/../../lua/?.lua;" .. saved
    local ok, err = pcall(require, "zivade.ffi")
    package.path = saved
    assert.is_false(ok)
    assert.matches("zivade.ffi needs LuaJIT's FFI", err, 1, true)
    assert.matches("require \"zivade\"", err, 1, true)
  end)
end)

if kinds.face ~= "ffi" then return end
local ffi = require "ffi"
local dax = kinds.bundled("eustockmarkets.csv")[1]

local function doubles(values)
  local a = ffi.new("double[?]", #values)
  for i = 1, #values do a[i - 1] = values[i] end
  return a
end

for _, kind in ipairs(kinds.all) do
  describe(kind.name .. ":run over FFI double arrays", function()
    it("gives every value next gives, into out, in place and without out", function()
      local n = 500
      local by_next, expected = kinds.fed(kind, 0), {}
      for i = 1, n do expected[i] = by_next:next(dax[i]) end
      local cases = {
        { "out apart", function(o, a) local out = ffi.new("double[?]", n); return o:run(a, out, n), out end },
        { "in place", function(o, a) return o:run(a, a, n), a end },
        { "through pointers", function(o, a)
          local out = ffi.new("double[?]", n)
          return o:run(ffi.cast("const double *", a), ffi.cast("double *", out), n), out
        end },
        { "a fixed-size array", function(o)
          local a, out = ffi.new("double[500]"), ffi.new("double[500]")
          for i = 1, n do a[i - 1] = dax[i] end
          return o:run(a, out, n), out
        end },
        { "without out", function(o, a) return o:run(a, nil, n), nil end },
      }
      for _, case in ipairs(cases) do
        local o = kinds.fed(kind, 0)
        local last, out = case[2](o, doubles({ unpack(dax, 1, n) }))
        assert.is_true(kinds.same_bits(expected[n], last), case[1])
        for i = 1, out and n or 0 do assert.is_true(kinds.same_bits(expected[i], out[i - 1]), case[1]) end
        assert.are.equal(by_next:dump(), o:dump(), case[1])
      end
    end)

    it("feeds nothing and returns nil for a count that is no length of the arrays, or other cdata", function()
      local a = doubles({ 1, 2, 3, 4 })
      for _, case in ipairs({
        { a, nil, 5 }, { a, nil, 0 }, { a, nil, -1 }, { a, nil, 0 / 0 }, { a, nil, 1 / 0 }, { a, nil, nil },
        { a, nil, "x" }, { a, ffi.new("double[2]"), 3 }, { a, ffi.new("const double[4]"), 3 },
        { a, ffi.new("float[4]"), 3 }, { ffi.new("float[4]"), nil, 4 }, { ffi.new("int[4]"), nil, 4 },
        { ffi.new("double *"), nil, 0 },
      }) do
        local o = kinds.fed(kind, 40)
        local before = o:dump()
        local out_before = case[2] and case[2][0]
        assert.is_nil(o:run(case[1], case[2], case[3]))
        assert.are.equal(before, o:dump())
        if case[2] then assert.are.equal(out_before, case[2][0]) end
      end
    end)

    it("truncates the count, converts it as next converts a value, and ignores an out that is no cdata", function()
      local a, twin = doubles({ 10, 20, 30, 40 }), kinds.fed(kind, 40)
      twin:next(10)
      twin:next(20)
      local expected = twin:next(30)
      for _, case in ipairs({ { nil, 3.9 }, { {}, 3 }, { "out", "3" } }) do
        local o = kinds.fed(kind, 40)
        assert.is_true(kinds.same_bits(expected, o:run(a, case[1], case[2])))
        assert.are.equal(twin:dump(), o:dump())
      end
    end)
  end)

  describe(kind.name .. ":run over tables under zivade.ffi", function()
    it("writes every result next gives while finalizers run batches of their own", function()
      local compat = require "lua_compat"
      local n = #dax
      local values, expected, by_next = { unpack(dax, 1, n) }, {}, kinds.fed(kind, 0)
      for i = 1, n do expected[i] = by_next:next(values[i]) end
      local inner, inside, running = kinds.fed(kind, 0), 0, false
      local noise = {}
      for i = 1, 1500 do noise[i] = -values[i] end
      for _ = 1, 400 do
        compat.finalized(function()
          inner:run(noise, {})
          if running then inside = inside + 1 end
        end)
      end
      local o, out = kinds.fed(kind, 0), {}
      -- A growing out allocates as run writes it, and the collector finalizes inside those writes.
      local pause, stepmul = collectgarbage("setpause", 0), collectgarbage("setstepmul", 100000)
      running = true
      o:run(values, out)
      running = false
      collectgarbage("setpause", pause)
      collectgarbage("setstepmul", stepmul)
      collectgarbage()
      if inside == 0 then return pending("no finalizer ran inside run") end
      for i = 1, n do assert.is_true(kinds.same_bits(expected[i], out[i]), "value " .. i) end
    end)
  end)

  describe(kind.name .. " under zivade.ffi in another rounding mode", function()
    it("gives the bits of the standard state and hands the mode back", function()
      if ffi.arch ~= "x64" and ffi.arch ~= "x86" then return pending("FE_UPWARD's value is x86's here") end
      ffi.cdef "int fesetround(int mode); int fegetround(void);"
      local FE_UPWARD, C = 0x800, ffi.C
      local n = 300
      local values, a, out = { unpack(dax, 1, n) }, doubles({ unpack(dax, 1, n) }), ffi.new("double[?]", n)
      local function course(o, from_run)
        local got = { o:peek(dax[1]) }
        for i = 1, n do got[#got + 1] = o:next(values[i]) end
        got[#got + 1] = from_run:run(a, out, n)
        for i = 1, n, 37 do got[#got + 1] = out[i - 1] end
        got[#got + 1] = from_run:run(values, {}, 2, 250)
        return got, o:dump()
      end
      local standard, standard_dump = course(kinds.fed(kind, 40), kinds.fed(kind, 40))
      local o, r = kinds.fed(kind, 40), kinds.fed(kind, 40)
      local before = C.fegetround()
      C.fesetround(FE_UPWARD)
      local ok, upward, upward_dump = pcall(course, o, r)
      local mode = C.fegetround()
      C.fesetround(before)
      assert.is_true(ok, upward)
      assert.are.equal(FE_UPWARD, mode)
      for i = 1, #standard do assert.is_true(kinds.same_bits(standard[i], upward[i]), "result " .. i) end
      assert.are.equal(standard_dump, upward_dump)
    end)
  end)

  describe(kind.name .. " records under zivade.ffi", function()
    it("are counted and freed by the collector with their objects", function()
      local size = ffi.sizeof("struct zivade_" .. kind.name)
      collectgarbage()
      collectgarbage()
      local before = collectgarbage("count") * 1024
      local held = {} -- luacheck: ignore 241 (it keeps the objects alive while the heap is counted)
      for i = 1, 2000 do held[i] = kind.new() end
      collectgarbage()
      local live = collectgarbage("count") * 1024 - before
      held = nil -- luacheck: ignore 311 (dropped for the collector)
      collectgarbage()
      collectgarbage()
      local after = collectgarbage("count") * 1024 - before
      assert.is_true(live >= 2000 * size, ("%d bytes for 2000 records of %d"):format(live, size))
      assert.is_true(after < 2000 * 64, ("%d bytes left after collection"):format(after))
    end)

    it("never come out of a method", function()
      local o, other = kinds.fed(kind, 40), kinds.fed(kind, 40)
      local calls = {
        { "init" }, { "prepare", 3, 4 }, { "save", other }, { "restore", other }, { "next", 1 }, { "peek", 1 },
        { "run", { 1, 2 }, {} }, { "run", doubles({ 1, 2 }), ffi.new("double[2]"), 2 }, { "dump" }, { "load", o:dump() },
        { "load", "x" },
      }
      for _, call in ipairs(calls) do
        local results = { o[call[1]](o, unpack(call, 2)) }
        for _, r in ipairs(results) do assert.are_not.equal("cdata", type(r), call[1]) end
      end
    end)
  end)
end
