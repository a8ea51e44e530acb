local kinds = require "kinds"
local absent = kinds.without("the module's entry point, global and file"); if absent then return pending(absent) end

local module_path = require("module_file").path

describe("the module", function()
  it("is a table holding exactly its constructors and its math mode, also as the global zivade", function()
    local zivade = require "zivade"
    assert.are.equal(zivade, _G.zivade)
    local keys = {}
    for k, v in pairs(zivade) do
      if k ~= "math" then
        assert.are.equal("function", type(v))
        keys[#keys + 1] = k
      end
    end
    table.sort(keys)
    local expected = {}
    for _, kind in ipairs(kinds.all) do expected[#expected + 1] = kind.name end
    table.sort(expected)
    assert.are.same(expected, keys)
    assert.is_true(#keys >= 1)
  end)

  it("says which pow and log it was built with, as the build was configured", function()
    local zivade = require "zivade"
    local configured = os.getenv("ZIVADE_MATH")
    if not configured then return pending("ZIVADE_MATH is not set (CTest sets it)") end
    assert.are.equal("string", type(zivade.math))
    assert.are.equal(configured, zivade.math)
  end)

  it("returns the same table when its entry point runs again, and old objects keep working", function()
    local zivade = require "zivade"
    local old = {}
    for _, kind in ipairs(kinds.all) do old[kind.name] = kinds.fed(kind, 40) end
    zivade.extra = 1
    local open = assert(package.loadlib(module_path(), "luaopen_zivade"))
    assert.are.equal(zivade, open())
    assert.are.equal(1, zivade.extra)
    zivade.extra = nil
    for _, kind in ipairs(kinds.all) do
      local twin = kind.new()
      twin:init()
      -- Objects from before and after the second load still recognise each other.
      old[kind.name]:save(twin)
      assert.are.equal(old[kind.name]:next(7), twin:next(7))
    end
  end)

  it("returns the table it registered when the global is another table", function()
    local zivade = require "zivade"
    local open = assert(package.loadlib(module_path(), "luaopen_zivade"))
    local other = {}
    _G.zivade = other
    local ok, got = pcall(open)
    _G.zivade = zivade
    assert.is_true(ok, got)
    assert.are.equal(zivade, got)
    assert.are.equal(package.loaded.zivade, got)
    assert.is_function(got.vak)
    assert.is_nil(next(other))
  end)

  it("refuses a copy of itself from another file, and the first copy goes on as before", function()
    local zivade = require "zivade"
    local path = module_path()
    local copy = os.tmpname()
    local from, to = assert(io.open(path, "rb")), assert(io.open(copy, "wb"))
    to:write(from:read("*a"))
    from:close()
    to:close()
    local old = {}
    for _, kind in ipairs(kinds.all) do old[kind.name] = kinds.fed(kind, 40) end
    local open_copy = assert(package.loadlib(copy, "luaopen_zivade"))
    os.remove(copy)
    local ok, err = pcall(open_copy)
    assert.is_false(ok)
    assert.are.equal("zivade: another copy of the module, from another file, is loaded in this Lua state", err)
    assert.are.equal(zivade, package.loaded.zivade)
    assert.are.equal(zivade, _G.zivade)
    -- A later load of the first file shares its tables with the objects made before.
    assert.are.equal(zivade, assert(package.loadlib(path, "luaopen_zivade"))())
    for _, kind in ipairs(kinds.all) do
      local twin = zivade[kind.name]()
      twin:init()
      old[kind.name]:save(twin)
      assert.are.equal(old[kind.name]:next(7), twin:next(7))
    end
  end)

  it("raises its error when the global module table is gone or not a table", function()
    local zivade = require "zivade"
    local open = assert(package.loadlib(module_path(), "luaopen_zivade"))
    for _, replacement in ipairs({ false, 5, "zivade" }) do
      _G.zivade = replacement
      local ok, err = pcall(open)
      assert.is_false(ok)
      assert.are.equal("the vaklua library is not registered", err)
    end
    _G.zivade = nil
    local ok, err = pcall(open)
    assert.is_false(ok)
    assert.are.equal("the vaklua library is not registered", err)
    _G.zivade = zivade
  end)
end)
