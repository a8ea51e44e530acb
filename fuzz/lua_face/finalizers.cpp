#include "fuzz/lua_face/finalizers.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "fuzz/lua_face/allocator.h"
#include "fuzz/lua_face/context.h"
#include "fuzz/lua_face/report.h"
#include "fuzz/lua_face/values.h"

namespace lua_face {

namespace {

constexpr std::uint32_t finalizer_magic = 0xf17a112eu;
constexpr int fin_renew = 1;     // makes its successor: one runs at every collection cycle
constexpr int fin_setlocal = 2;  // writes its values into the module frame it interrupts
constexpr int fin_free = 4;      // calls the free function on an object's "rawdata"
constexpr int fin_edit = 8;      // takes the record out of its "rawdata" userdata's environment
constexpr int fin_raise = 16;    // raises an error out of the module function it interrupts
constexpr int fin_anywhere = 32; // frees and edits also outside the module's functions
constexpr int fin_rotate = 64;   // each run takes the next object
constexpr int fin_outer = 128;   // also writes into the module frame below (open, under luaopen)
// In the slot byte, whose high bits finalizers ignored before: also swaps proxies into the slots.
constexpr int fin_proxy = 16;

struct finalizer_config {
  std::uint32_t magic;
  std::uint8_t mode;
  std::uint8_t slot;    // the stack slot written, 1 to 15; 0 writes every slot; fin_proxy
  std::uint8_t target;  // the object freed or edited
  std::uint8_t value;   // which of its values it writes first
  // Longer than a pointer, so that the renewals inside a collection never take the blocks of
  // the module's 8-byte userdata, which a proxy swap waits for.
  std::uint8_t spare[8];
};

// The function at stack level `level` is one of the module's: a C function that is neither
// the run nor a finalizer (the target calls no other C function through Lua).
bool module_frame(lua_State *L, int level, lua_Debug *ar) {
  if (lua_getstack(L, level, ar) == 0) return false;
  lua_getinfo(L, "f", ar);
  const lua_CFunction f = lua_tocfunction(L, -1);
  lua_pop(L, 1);
  return f != nullptr && f != run && f != fuzz_finalizer;
}

// debug.setlocal on the slots ("(*temporary)", in 5.4 "(C temporary)") of a module frame.
void write_slots(lua_State *L, lua_Debug *ar, const finalizer_config &cfg, long serial) {
  const int values = static_cast<int>(raw_length(L, 2));
  if (values == 0) return;
  const int first = cfg.slot & 15 ? cfg.slot & 15 : 1;
  const int last = cfg.slot & 15 ? first : 15;
  lua_rawgeti(L, lua_upvalueindex(3), 2);
  const int written = lua_gettop(L);
  for (int n = first; n <= last; ++n) {
    const int count = static_cast<int>(raw_length(L, written));
    if (count >= max_written) break;
    const int v = 1 + (cfg.value + serial + n) % values;
    lua_rawgeti(L, 2, v);
    const char *name = lua_setlocal(L, ar, n);
    if (name == nullptr) break;
    if (std::strcmp(name, c_temporary) != 0) finding("a module frame has a local named %s", name);
    lua_rawgeti(L, 2, v);
    if (verbose >= 4) std::fprintf(stderr, "    slot %d of a module frame := %s\n", n, luaL_typename(L, -1));
    lua_rawseti(L, written, count + 1);
    ++ctx.events;
    ++stats.slot_writes;
    // What the module does with a replaced slot may last: a host's cookie set on another table,
    // the module's functions registered into one.
    ctx.tampered = true;
  }
  lua_settop(L, written - 1);
}

// What a script with newproxy() can do where the allocator hands a freed block to a smaller
// request of its size class: empty a slot that holds a userdata of some bytes, collect that, make
// 0-byte userdata until one has its address (or give up, leaving false), and put that in the slot.
void swap_in_proxies(lua_State *L, lua_Debug *ar, const finalizer_config &cfg) {
  const int first = cfg.slot & 15 ? cfg.slot & 15 : 1;
  const int last = cfg.slot & 15 ? first : 15;
  lua_rawgeti(L, lua_upvalueindex(3), 2);
  const int written = lua_gettop(L);
  for (int n = first; n <= last && ctx.proxy_swaps < max_proxy_swaps; ++n) {
    if (lua_getlocal(L, ar, n) == nullptr) break;
    const void *address = lua_type(L, -1) == LUA_TUSERDATA && raw_length(L, -1) > 0 ? lua_touserdata(L, -1) : nullptr;
    lua_pop(L, 1);
    if (address == nullptr) continue;
    // Every value a swap puts in the slot is listed before it lands there: a write the model
    // cannot see would be taken for the module's own result.
    const int count = static_cast<int>(raw_length(L, written));
    if (count + 2 > max_written) break;
    ++ctx.proxy_swaps;
    lua_pushboolean(L, 0);
    lua_rawseti(L, written, count + 1);
    lua_pushboolean(L, 0);
    lua_setlocal(L, ar, n);
    // Counted at once: the allocations below may fail and end the finalizer, the slot left false.
    ++ctx.events;
    ++stats.slot_writes;
    ctx.tampered = true;
    // Refused inside a finalizer from 5.4 on: there only an emergency collection frees the block.
    lua_gc(L, LUA_GCCOLLECT, 0);
    // The misses stay alive, so that each new one takes the next parked block of the class.
    lua_createtable(L, max_proxies, 0);
    const int misses = lua_gettop(L);
    bool landed = false;
    for (int k = 1; k <= max_proxies && !landed; ++k) {
      // In 5.4 with one user value, which puts it in the size class of the 8-byte "rawdata".
      landed = new_userdata(L, 0, 1) == address;
      if (!landed) lua_rawseti(L, misses, k);
    }
    if (!landed) lua_pushboolean(L, 0);
    lua_pushvalue(L, -1);
    lua_rawseti(L, written, count + 2);
    lua_setlocal(L, ar, n);
    if (verbose >= 4) std::fprintf(stderr, "    slot %d of a module frame := %s\n", n, landed ? "a proxy at its userdata's address" : "false");
    lua_settop(L, written);
    if (landed) ++stats.proxies;
  }
  lua_settop(L, written - 1);
}

int finalizer_object(const finalizer_config &cfg, long serial) {
  if (ctx.object_count == 0) return -1;
  return static_cast<int>((cfg.target + (cfg.mode & fin_rotate ? serial : 0)) % ctx.object_count);
}

}  // namespace

// Upvalues: 1 idx_objud, 2 idx_methods, 3 idx_fin, 4 idx_private (the run's stack slots are
// out of reach from the finalizer's own frame). Its environment holds the values it writes.
int fuzz_finalizer(lua_State *L) {
  finalizer_config cfg;
  if (!ctx.running || lua_type(L, 1) != LUA_TUSERDATA || raw_length(L, 1) != sizeof cfg) return 0;
  std::memcpy(&cfg, lua_touserdata(L, 1), sizeof cfg);
  if (cfg.magic != finalizer_magic || ctx.finalizer_runs >= finalizer_budget) return 0;
  const long serial = ctx.finalizer_runs++;
  lua_settop(L, 1);
  push_env(L, 1);
  if (!lua_istable(L, 2)) return 0;
  if (cfg.mode & fin_renew) {
    std::memcpy(new_userdata(L, sizeof cfg, 1), &cfg, sizeof cfg);
    lua_getmetatable(L, 1);
    lua_setmetatable(L, -2);
    lua_pushvalue(L, 2);
    set_env(L, -2);
    lua_pop(L, 1);
  }
  lua_Debug ar;
  const bool inside = module_frame(L, 1, &ar);
  if (verbose >= 4) std::fprintf(stderr, "    finalizer run %ld, mode %#x, inside a module function %d\n", serial, cfg.mode, (int)inside);
  if (!inside && !(cfg.mode & fin_anywhere)) return 0;
  if (inside && (cfg.mode & fin_setlocal)) {
    write_slots(L, &ar, cfg, serial);
    if ((cfg.mode & fin_outer) && module_frame(L, 2, &ar)) write_slots(L, &ar, cfg, serial);
  }
  if (inside && (cfg.slot & fin_proxy) && module_frame(L, 1, &ar)) {
    swap_in_proxies(L, &ar, cfg);
    if ((cfg.mode & fin_outer) && module_frame(L, 2, &ar)) swap_in_proxies(L, &ar, cfg);
  }
  const int o = finalizer_object(cfg, serial);
  if (o >= 0 && (cfg.mode & (fin_free | fin_edit))) {
    lua_rawgeti(L, lua_upvalueindex(1), o + 1);
    const int data = lua_gettop(L);
    if (lua_type(L, data) == LUA_TUSERDATA) {
      if (cfg.mode & fin_free) {
        lua_rawgeti(L, lua_upvalueindex(2), free_slot);
        lua_pushvalue(L, data);
        lua_call(L, 1, 0);
        ctx.objects[o].freed = true;
        ++stats.frees;
        ++ctx.events;
      }
      if (cfg.mode & fin_edit) {
        // The userdata's environment is what holds the record.
        lua_newtable(L);
        set_env(L, data);
        ctx.tampered = true;
        ++ctx.events;
      }
    }
    lua_settop(L, 2);
  }
  if (inside && (cfg.mode & fin_raise) && ctx.raised < 4) {
    ++ctx.raised;
    ++ctx.events;
    lua_pushstring(L, finalizer_message);
    return lua_error(L);
  }
  return 0;
}

void act_finalizer(lua_State *L) {
  finalizer_config cfg{};
  cfg.magic = finalizer_magic;
  cfg.mode = ctx.in.byte();
  cfg.slot = ctx.in.byte();
  cfg.target = ctx.in.byte();
  cfg.value = 0;
  const int count = 1 + ctx.in.byte() % 3;
  const int values = 1 + ctx.in.byte() % 3;
  lua_newtable(L);
  const int env = lua_gettop(L);
  for (int k = 1; k <= values; ++k) {
    push_value(L);
    lua_rawseti(L, env, k);
  }
  for (int k = 0; k < count && ctx.finalizer_count < max_finalizers; ++k, ++ctx.finalizer_count) {
    cfg.value = static_cast<std::uint8_t>(k);
    std::memcpy(new_userdata(L, sizeof cfg, 1), &cfg, sizeof cfg);
    lua_rawgeti(L, idx_fin, 1);
    lua_setmetatable(L, -2);
    lua_pushvalue(L, env);
    set_env(L, -2);
    lua_pop(L, 1);
  }
}

#if LUA_VERSION_NUM >= 504
void fuzz_warning(void *, const char *piece, int tocont) {
  static char text[1024];
  static std::size_t used;
  const std::size_t length = std::strlen(piece);
  // Control messages ("@on", "@off") come in one piece; none is a finalizer's.
  if (used == 0 && !tocont && piece[0] == '@') return;
  const std::size_t room = sizeof text - 1 - used;
  std::memcpy(text + used, piece, length < room ? length : room);
  used += length < room ? length : room;
  text[used] = '\0';
  if (tocont) return;
  used = 0;
  ++ctx.warnings;
  if (verbose >= 4) std::fprintf(stderr, "    warning: %s\n", text);
  if (std::strncmp(text, "error in __gc", 13) != 0) finding("a warning that is no finalizer's error: %s", text);
  const bool own = std::strstr(text, finalizer_message) != nullptr && ctx.raised > 0;
  const bool memory = std::strstr(text, "not enough memory") != nullptr && heap.failed;
  const bool tamper = std::strstr(text, tamper_message) != nullptr && ctx.tampered;
  if (!own && !memory && !tamper) finding("a finalizer raised: %s", text);
}
#endif

void act_gc_pace(lua_State *L) {
  static const int pauses[] = {0, 1, 10, 50, 100, 200};
  static const int multipliers[] = {1, 50, 200, 1000, 100000, 1000000};
  const std::uint8_t b = ctx.in.byte();
#if LUA_VERSION_NUM == 501
  lua_gc(L, LUA_GCSETPAUSE, pauses[b % 6]);
  lua_gc(L, LUA_GCSETSTEPMUL, multipliers[(b / 6) % 6]);
  ctx.heavy_gc = pauses[b % 6] < 100;
#else
  // 5.4 keeps each parameter / 4 in a byte (0 leaves one as it is), and may run generational:
  // the byte's high bits, which the 5.1 target ignores, choose the mode.
  if ((b / 36) & 1) {
    static const int minors[] = {1, 2, 5, 10, 20, 100};
    static const int majors[] = {1, 10, 50, 100, 200, 1000};
    lua_gc(L, LUA_GCGEN, minors[b % 6], majors[(b / 6) % 6]);
    if (verbose >= 4) std::fprintf(stderr, "    generational, minor %d, major %d\n", minors[b % 6], majors[(b / 6) % 6]);
    ctx.heavy_gc = minors[b % 6] <= 10;
  } else {
    const int pause = pauses[b % 6] > 0 ? pauses[b % 6] : 1;
    const int stepmul = multipliers[(b / 6) % 6] < 1000 ? multipliers[(b / 6) % 6] : 1000;
    lua_gc(L, LUA_GCINC, pause, stepmul, 0);
    if (verbose >= 4) std::fprintf(stderr, "    incremental, pause %d, step multiplier %d\n", pause, stepmul);
    ctx.heavy_gc = pauses[b % 6] < 100;
  }
#endif
}

}  // namespace lua_face
