local kinds = require "kinds"

local function module_path()
  return package.searchpath and package.searchpath("zivade", package.cpath)
    or (function()
      for pattern in package.cpath:gmatch("[^;]+") do
        local path = pattern:gsub("%?", "zivade")
        local f = io.open(path)
        if f then f:close() return path end
      end
    end)()
end

describe("the module", function()
  it("is a table holding exactly its constructors, also as the global zivade", function()
    local zivade = require "zivade"
    assert.are.equal(zivade, _G.zivade)
    local keys = {}
    for k, v in pairs(zivade) do
      assert.are.equal("function", type(v))
      keys[#keys + 1] = k
    end
    table.sort(keys)
    local expected = {}
    for _, kind in ipairs(kinds.all) do expected[#expected + 1] = kind.name end
    table.sort(expected)
    assert.are.same(expected, keys)
    assert.is_true(#keys >= 1)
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
