-- The release rockspec is the scm one with a version: its name and version are the project's
-- (CMakeLists.txt), its source the archive that scripts/dist.sh writes beside it, and everything
-- else equal to zivade-scm-1.rockspec's; no rockspec of another version is left beside them.
--   lua5.1 check_rockspecs.lua SOURCE_DIR VERSION
local root, version = arg[1], arg[2]
local failures = 0
local function check(ok, message)
  if not ok then
    io.stderr:write("check_rockspecs: ", message, "\n")
    failures = failures + 1
  end
end

-- A rockspec is Lua that sets globals; LuaRocks runs it in an empty environment too.
local function load(name)
  local chunk, err = loadfile(root .. "/" .. name)
  if not chunk then
    io.stderr:write("check_rockspecs: ", err, "\n")
    os.exit(1)
  end
  local fields = {}
  setfenv(chunk, fields)
  chunk()
  return fields
end

local function same(a, b)
  if type(a) ~= "table" or type(b) ~= "table" then return a == b end
  for k, v in pairs(a) do
    if not same(v, b[k]) then return false end
  end
  for k in pairs(b) do
    if a[k] == nil then return false end
  end
  return true
end

local release_name = ("zivade-%s-1.rockspec"):format(version)
local scm, release = load("zivade-scm-1.rockspec"), load(release_name)
check(release.package == "zivade", "package: " .. tostring(release.package))
check(release.version == version .. "-1", ("%s: version %s"):format(release_name, tostring(release.version)))
local source = release.source or {}
check(source.url == ("zivade-%s.tar.gz"):format(version) and source.dir == "zivade-" .. version,
  ("%s: source %s in %s, expected zivade-%s.tar.gz in zivade-%s"):format(
    release_name, tostring(source.url), tostring(source.dir), version, version))
for key, value in pairs(scm) do
  if key ~= "version" and key ~= "source" then
    check(same(value, release[key]), ("%s differs from zivade-scm-1.rockspec in %s"):format(release_name, key))
  end
end
for key in pairs(release) do
  check(scm[key] ~= nil, ("%s has %s, which zivade-scm-1.rockspec has not"):format(release_name, key))
end

local listing = assert(io.popen(("ls -1 '%s'"):format(root:gsub("'", "'\\''"))))
for name in listing:lines() do
  if name:match("%.rockspec$") then
    check(name == release_name or name == "zivade-scm-1.rockspec", name .. " is left from another version")
  end
end
listing:close()

if failures > 0 then os.exit(1) end
print(("check_rockspecs: %s and zivade-scm-1.rockspec agree, version %s"):format(release_name, version))
