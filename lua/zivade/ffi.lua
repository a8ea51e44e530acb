-- require "zivade.ffi": the two smoothers for LuaJIT, over libzivade (include/zivade.h) through
-- the FFI. The same constructors, methods, results and dump bytes as the module zivade.so; each
-- method is one call into the library, which the JIT compiles inline. Records are cdata that the
-- collector frees with their object; no field or method hands one to a script.
local ok, ffi = pcall(require, "ffi")
if not ok or type(ffi) ~= "table" or type(ffi.cdef) ~= "function" then
  error("zivade.ffi needs LuaJIT's FFI (require \"ffi\" failed in " .. _VERSION
    .. "); other Lua interpreters use the module: require \"zivade\"", 2)
end

-- The header's declarations; a second cdef of the same ones is harmless.
ffi.cdef [[
typedef struct zivade_vak zivade_vak;
typedef struct zivade_tov zivade_tov;
const char *zivade_version(void);
const char *zivade_message(int code);
size_t zivade_vak_size(void);
size_t zivade_vak_align(void);
void zivade_vak_init(zivade_vak *state);
void zivade_vak_prepare(zivade_vak *state, int phase, int length);
double zivade_vak_next(zivade_vak *state, double x);
double zivade_vak_peek(const zivade_vak *state, double x);
double zivade_vak_run(zivade_vak *state, const double *in, double *out, size_t n);
size_t zivade_vak_dump(const zivade_vak *state, unsigned char *buffer, size_t capacity);
int zivade_vak_load(zivade_vak *state, const unsigned char *bytes, size_t length);
size_t zivade_tov_size(void);
size_t zivade_tov_align(void);
void zivade_tov_init(zivade_tov *state);
void zivade_tov_prepare(zivade_tov *state, int length);
double zivade_tov_next(zivade_tov *state, double x);
double zivade_tov_peek(const zivade_tov *state, double x);
double zivade_tov_run(zivade_tov *state, const double *in, double *out, size_t n);
size_t zivade_tov_dump(const zivade_tov *state, unsigned char *buffer, size_t capacity);
int zivade_tov_load(zivade_tov *state, const unsigned char *bytes, size_t length);
]]

-- The library: libzivade on package.cpath (installed beside zivade.so), else the system's search.
local function load_library()
  local tried = {}
  local path = package.searchpath and package.searchpath("libzivade", package.cpath)
  if path then
    local found, lib = pcall(ffi.load, path)
    if found then return lib end
    tried[#tried + 1] = lib
  else
    tried[#tried + 1] = "no libzivade on package.cpath"
  end
  local found, lib = pcall(ffi.load, "zivade")
  if found then return lib end
  tried[#tried + 1] = lib
  error("zivade.ffi: cannot load libzivade (" .. table.concat(tried, "; ") .. ")", 3)
end
local C = load_library()

-- The opaque records completed with the library's own size and alignment, so that ffi.new makes
-- one where the collector owns it and passes it as the pointer the functions take.
local function complete(struct, size, align)
  local defined, have = pcall(ffi.sizeof, "struct " .. struct)
  if defined and have then
    if have ~= size or ffi.alignof("struct " .. struct) ~= align then
      error("zivade.ffi: struct " .. struct .. " is already defined with another layout", 3)
    end
  else
    ffi.cdef(("struct %s { uint8_t bytes[%d]; } __attribute__((aligned(%d)));"):format(struct, size, align))
  end
  return ffi.typeof("struct " .. struct)
end

local type, tonumber, tostring, rawget, rawset, setmetatable = type, tonumber, tostring, rawget, rawset, setmetatable
local floor = math.floor

-- A value as the module reads one: a number, a numeric string converted, anything else 0.
local function number(x)
  if type(x) == "number" then return x end
  return type(x) == "string" and tonumber(x) or 0
end

-- A parameter: truncated toward zero; NaN and numbers outside 32 bits give -2147483648. The FFI
-- truncates a number passed for an int as a C cast does.
local function int32(x)
  x = number(x)
  if not (x > -2147483649 and x < 2147483648) then return -2147483648 end
  return x
end

-- A bound of values[1..length]: `fallback` when nil; the number truncated toward zero when that
-- lies in 1..length; else 0, nothing to feed.
local function bound(x, fallback, length)
  if x == nil then return fallback end
  x = number(x)
  if not (x >= 1 and x < 0x1p63) then return 0 end
  x = floor(x)
  return x <= length and x or 0
end

-- What an FFI argument of run may be, per ctype id: "array" for a double array (its size bounds
-- the count), "pointer" for a pointer to doubles (the caller vouches for the count), false else;
-- `writable` when it is not const, as out must be.
local shapes = {}
local function shape(x)
  local id = tonumber(ffi.typeof(x))
  local s = shapes[id]
  if s == nil then
    local name = tostring(ffi.typeof(x))
    local suffix = name:match("^ctype<double (%S+)>$")
    local writable = suffix ~= nil
    suffix = suffix or name:match("^ctype<const double (%S+)>$")
    if suffix == "*" then
      s = { kind = "pointer", writable = writable }
    elseif suffix and suffix:match("^%[[%d?]+%]$") then
      s = { kind = "array", writable = writable }
    else
      s = false
    end
    shapes[id] = s
  end
  return s
end

-- Room for `count` doubles; true when it may be written.
local function holds(x, count, write)
  local s = shape(x)
  if not s or (write and not s.writable) then return false end
  return s.kind == "pointer" or count <= ffi.sizeof(x) / 8
end

-- Table batches go through this buffer a chunk at a time. A call that finds it in use (should a
-- finalizer run inside a write into out and call run, or a call have raised out of memory halfway)
-- puts a fresh one in its place: each call keeps the one it started with.
local chunk = 1024
local shared_buffer = ffi.new("double[?]", chunk)
local buffer_busy = false

local dump_buffer = ffi.new("unsigned char[?]", 4096)

-- One kind's constructor, from its functions in the library.
local function kind(name, prepare_count)
  local ctype = complete("zivade_" .. name, tonumber(C["zivade_" .. name .. "_size"]()),
    tonumber(C["zivade_" .. name .. "_align"]()))
  local c_init, c_prepare = C["zivade_" .. name .. "_init"], C["zivade_" .. name .. "_prepare"]
  local c_next, c_peek, c_run = C["zivade_" .. name .. "_next"], C["zivade_" .. name .. "_peek"], C["zivade_" .. name .. "_run"]
  local c_dump, c_load = C["zivade_" .. name .. "_dump"], C["zivade_" .. name .. "_load"]
  local size = ffi.sizeof(ctype)

  -- Each object's record, by its table: only this face's methods see it. Weak keys: the record
  -- goes with its table.
  local records = setmetatable({}, { __mode = "k" })

  local methods = {}
  function methods.init(self)
    local r = records[self]
    if r then c_init(r) end
  end
  if prepare_count == 2 then
    function methods.prepare(self, phase, length)
      local r = records[self]
      if r then c_prepare(r, int32(phase), int32(length)) end
    end
  else
    function methods.prepare(self, length)
      local r = records[self]
      if r then c_prepare(r, int32(length)) end
    end
  end
  function methods.save(self, other)
    local r, o = records[self], records[other]
    if r and o and r ~= o then ffi.copy(o, r, size) end
  end
  function methods.restore(self, other)
    local r, o = records[self], records[other]
    if r and o and r ~= o then ffi.copy(r, o, size) end
  end
  function methods.next(self, x)
    local r = records[self]
    if r == nil then return nil end
    if type(x) ~= "number" then x = number(x) end
    return c_next(r, x)
  end
  function methods.peek(self, x)
    local r = records[self]
    if r == nil then return nil end
    if type(x) ~= "number" then x = number(x) end
    return c_peek(r, x)
  end

  -- run over an FFI array: values[0..count-1] in, out[0..count-1] out when out is cdata (it
  -- must hold count writable doubles); any other out is ignored, as the table form ignores one.
  local function run_cdata(r, values, out, count)
    count = number(count)
    if not (count >= 1 and count < 0x1p53) then return nil end
    count = floor(count)
    if not holds(values, count, false) then return nil end
    if type(out) ~= "cdata" then
      out = nil
    elseif not holds(out, count, true) then
      return nil
    end
    return c_run(r, values, out, count)
  end

  function methods.run(self, values, out, first, last)
    local r = records[self]
    if r == nil then return nil end
    if type(values) == "cdata" then return run_cdata(r, values, out, first) end
    if type(values) ~= "table" then return nil end
    local length = #values
    first, last = bound(first, 1, length), bound(last, length, length)
    if first == 0 or last == 0 or first > last then return nil end
    if type(out) ~= "table" then out = nil end
    if buffer_busy then shared_buffer = ffi.new("double[?]", chunk) end
    local buffer = shared_buffer
    buffer_busy = true
    local y
    local i = first
    while i <= last do
      local n = last - i + 1
      if n > chunk then n = chunk end
      for k = 0, n - 1 do
        local x = rawget(values, i + k)
        if type(x) ~= "number" then x = number(x) end
        buffer[k] = x
      end
      y = c_run(r, buffer, buffer, n)
      if out then
        for k = 0, n - 1 do rawset(out, i + k, buffer[k]) end
      end
      i = i + n
    end
    buffer_busy = false
    return y
  end

  function methods.dump(self)
    local r = records[self]
    if r == nil then return nil end
    local n = tonumber(c_dump(r, dump_buffer, 4096))
    if n > 4096 then
      local bytes = ffi.new("unsigned char[?]", n)
      return ffi.string(bytes, tonumber(c_dump(r, bytes, n)))
    end
    return ffi.string(dump_buffer, n)
  end
  function methods.load(self, s)
    local r = records[self]
    if r == nil then return nil, "zivade: the object has no state" end
    if type(s) ~= "string" then return nil, "zivade: not a string" end
    local code = c_load(r, s, #s)
    if code == 0 then return true end
    return nil, ffi.string(C.zivade_message(code))
  end

  local init, prepare, save, restore = methods.init, methods.prepare, methods.save, methods.restore
  local next_, run, dump, load, peek = methods.next, methods.run, methods.dump, methods.load, methods.peek
  -- The constructor ignores its arguments; a new object is reset and unprepared.
  return function()
    local o = { init = init, prepare = prepare, save = save, restore = restore, next = next_,
      run = run, dump = dump, load = load, peek = peek }
    local r = ctype()
    c_init(r)
    records[o] = r
    return o
  end
end

return { vak = kind("vak", 2), tov = kind("tov", 1) }
