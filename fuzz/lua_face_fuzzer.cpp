// libFuzzer target of the module's Lua face: entry, objects and both kinds' methods.
//
// Each input is decoded into a sequence of script actions run in a fresh Lua 5.1 state with the
// module opened in it: build objects of both kinds, call every method of either kind with every
// kind of argument, tamper with "rawdata", call the free function directly, swap metatables the
// way the debug library can (getmetatable, setmetatable, getregistry), drop references, collect
// garbage, reopen the module, and fail an allocation at a chosen point. The actions drive the Lua
// API from C++ (no Lua source is generated), which is what a script does through the base and
// debug libraries.
//
// Besides the sanitizers, the target checks the behaviour itself against a model that knows each
// object only by identity (a weak table from Lua value to object number), never through the
// module's cookies:
//  - an object is intact for kind K when argument 1 is the table a K constructor returned, its
//    "rawdata" is that constructor's userdata, and the free function has not been called on it;
//  - every intact object has a shadow record, driven by the same core operations; `next` on an
//    intact object returns the shadow's result bit for bit, and `next` on anything else returns
//    exactly one nil; the other methods return nothing;
//  - after every action, every live userdata of the module holds its own record, byte-identical
//    to the shadow (or null once freed): no method ever wrote a record it must not reach;
//  - save/snapshot actions check directly that a twin fed the same values stays bit-identical and
//    that restoring a snapshot replays the same outputs;
//  - a new object's record equals a reset record; objects carry exactly the six fields, the five
//    methods are the kind's shared closures, the "rawdata" metatable's "__gc" is the module's free
//    function; the module table holds exactly "vak" and "tov";
//  - every protected call either succeeds or fails with "not enough memory" after an injected
//    allocation failure; reopening fails exactly when the global "zivade" is not a table;
//  - at lua_close every block the Lua state allocated has been freed (no leak), unless the input
//    itself stripped the free function from a live record's userdata (debug.setmetatable to a
//    table without "__gc"), which leaks by Lua's rules whatever the module does.
//
// Left out on purpose: debug.setfenv/getfenv on the module's functions and userdata, and handing
// the module's userdata to another library's finalizer. With those the debug library can already
// crash stock Lua's own io library; see fuzz/README.md.
//
// Built with FUZZ_HOST_COOKIES the target provides luax_setcookie/luax_getcookie itself (as a
// host application would) and checks the tag and stack index of every call.
#include <cmath>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include <lua.hpp>

#include "tov/tov_state.h"
#include "vak/vak_state.h"

extern "C" int luaopen_zivade(lua_State *L);

namespace {

[[noreturn]] void finding(const char *format, ...) {
  std::va_list args;
  va_start(args, format);
  std::fputs("lua_face_fuzzer: ", stderr);
  std::vfprintf(stderr, format, args);
  std::fputc('\n', stderr);
  va_end(args);
  std::abort();
}

// ---------------------------------------------------------------------------------------------
// Input

struct reader {
  const std::uint8_t *data;
  std::size_t size;
  std::size_t pos;
  bool done() const { return pos >= size; }
  std::uint8_t byte() { return pos < size ? data[pos++] : 0; }
  double raw_double() {
    std::uint64_t bits = 0;
    for (int k = 0; k < 8; ++k) bits |= static_cast<std::uint64_t>(byte()) << (8 * k);
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
  }
};

const double inf = std::numeric_limits<double>::infinity();
const double nan = std::numeric_limits<double>::quiet_NaN();

// Numbers a script may pass: parameter limits, the 32-bit edges, extremes and non-finite values.
const double pool[] = {0.0, -0.0, 1.0, -1.0, 0.5, 2.9, -2.9, 14.7, 2.0, 5.0, 6.0, 14.0, 50.0, 88.0, 200.0,
                       100.0, -100.0, 150.0, -150.0, 10.0, 1e6, 1e15, 1e20, 1e300, -1e300,
                       std::numeric_limits<double>::max(), -std::numeric_limits<double>::max(),
                       std::numeric_limits<double>::min(), std::numeric_limits<double>::denorm_min(),
                       -std::numeric_limits<double>::denorm_min(), 1e-300, nan, -nan, inf, -inf,
                       2147483647.0, 2147483648.0, -2147483648.0, -2147483649.0, 4294967296.0,
                       2147483647.5, -2147483648.5, 9007199254740993.0, 1e-10, 3.0, 31.0, 127.0, 1e308,
                       -1e308, 12345.678, 1e-5};
constexpr int pool_size = sizeof pool / sizeof pool[0];

const char *const strings[] = {"", "abc", " 0x10 ", "1e999", "  12  ", "-inf", "nan", "0x", "12abc",
                               "14.7", "-2.9", "1e308", "2147483648", "rawdata"};
constexpr int string_count = sizeof strings / sizeof strings[0];

// ---------------------------------------------------------------------------------------------
// Allocator: counts live blocks, fails one chosen growth, and keeps every block on a list so that
// what an input leaks on purpose (a stripped finalizer) can be released without LeakSanitizer
// reporting it; any other leak is a finding.

struct block {
  block *prev;
  block *next;
};
static_assert(sizeof(block) == 16, "the header keeps blocks 16-byte aligned");

struct allocator {
  long live;
  long count;    // growths seen
  long fail_at;  // the growth that fails; 0 = none
  bool failed;
  block head;    // list of live blocks
  // FUZZ_REUSE=1: freed blocks are parked and handed back to the next allocation of their size.
  bool reuse;
  int parked_count;
  block *parked[16];
  std::size_t parked_size[16];
};
constexpr int max_parked = 16;

allocator heap;

void unlink_block(block *b) {
  b->prev->next = b->next;
  b->next->prev = b->prev;
}

void link_block(allocator *a, block *b) {
  b->prev = &a->head;
  b->next = a->head.next;
  a->head.next->prev = b;
  a->head.next = b;
}

void *fuzz_alloc(void *ud, void *ptr, std::size_t osize, std::size_t nsize) {
  auto *a = static_cast<allocator *>(ud);
  block *old = ptr != nullptr ? static_cast<block *>(ptr) - 1 : nullptr;
  if (nsize == 0) {
    if (old != nullptr) {
      unlink_block(old);
      --a->live;
      if (a->reuse && a->parked_count < max_parked) {
        a->parked[a->parked_count] = old;
        a->parked_size[a->parked_count++] = osize;
      } else {
        std::free(old);
      }
    }
    return nullptr;
  }
  // Lua 5.1 relies on shrinking never failing.
  if (ptr == nullptr || nsize > osize) {
    if (++a->count == a->fail_at) {
      a->failed = true;
      return nullptr;
    }
  }
  if (old == nullptr && a->reuse) {
    // As glibc's caches do, and ASan's quarantine never: a block of the same size freed last
    // comes back at once, so that a new record can take a freed record's address.
    for (int k = a->parked_count - 1; k >= 0; --k) {
      if (a->parked_size[k] != nsize) continue;
      block *b = a->parked[k];
      a->parked[k] = a->parked[--a->parked_count];
      a->parked_size[k] = a->parked_size[a->parked_count];
      link_block(a, b);
      ++a->live;
      return b + 1;
    }
  }
  if (old != nullptr) unlink_block(old);
  auto *b = static_cast<block *>(std::realloc(old, sizeof(block) + nsize));
  if (b == nullptr) {
    if (old != nullptr) link_block(a, old);
    return nullptr;
  }
  link_block(a, b);
  if (old == nullptr) ++a->live;
  return b + 1;
}

void release_leftovers(allocator *a) {
  while (a->parked_count > 0) std::free(a->parked[--a->parked_count]);
  while (a->head.next != &a->head) {
    block *b = a->head.next;
    unlink_block(b);
    std::free(b);
  }
}

// ---------------------------------------------------------------------------------------------
// Model

constexpr int kind_vak = 0;
constexpr int kind_tov = 1;
const char *const kind_names[2] = {"vak", "tov"};
const char *const metatable_names[2] = {"__vak_metatableregc", "__tov_metatableregc"};
const std::size_t record_sizes[2] = {sizeof(vak_state), sizeof(tov_state)};
const char *const method_names[5] = {"init", "prepare", "save", "restore", "next"};
constexpr int m_init = 0, m_prepare = 1, m_save = 2, m_restore = 3, m_next = 4;

constexpr int max_objects = 64;
constexpr int slot_count = 8;
constexpr long next_budget = 40000;  // `next` calls per input
constexpr int max_feed = 256;

struct object_model {
  int kind;
  bool freed;  // the free function has been called on its userdata
  void *record;
  union {
    vak_state vak;
    tov_state tov;
  } shadow;
};

struct context {
  reader in;
  int object_count;
  bool methods_captured[2];
  bool free_captured;
  bool leak_allowed;
  bool stopped;  // an injected allocation failure ended the run
  long nexts;
  double values[max_feed];
  double outputs[max_feed];
  object_model objects[max_objects];
};

context ctx;

// FUZZ_VERBOSE=1 prints what each input did, to check that seeds do what they say.
struct statistics {
  long intact_nexts;
  long stateless_nexts;
  long frees;
} stats;
// FUZZ_REUSE=1 makes freed blocks come back at once (see the allocator), so that a record freed
// by a direct call of the free function has its address taken by a newer object's record; CI
// sets it for the host-cookie run (see fuzz/README.md).
const bool reuse_freed_blocks = std::getenv("FUZZ_REUSE") != nullptr && std::atoi(std::getenv("FUZZ_REUSE")) != 0;
const char *const verbose_env = std::getenv("FUZZ_VERBOSE");
const int verbose = verbose_env ? std::atoi(verbose_env) : 0;
const char *const action_names[] = {"new", "call", "feed", "rawdata_remove", "rawdata_set", "rawdata_swap", "free",
                                    "setmetatable", "registry", "drop", "copy", "put", "gc", "twin", "snapshot",
                                    "graft", "table_metatable", "reopen", "fail", "foreign_table"};

// Independent of the module's own conversion: truncation toward zero, INT32_MIN outside.
std::int32_t to_int32(double d) {
  if (std::isnan(d)) return INT32_MIN;
  const double t = std::trunc(d);
  if (t < -2147483648.0 || t > 2147483647.0) return INT32_MIN;
  return static_cast<std::int32_t>(t);
}

bool same_number(double a, double b) {
  if (std::isnan(a) && std::isnan(b)) return true;
  return std::memcmp(&a, &b, sizeof a) == 0;
}

void shadow_init(object_model &o) {
  if (o.kind == kind_vak)
    vak_init(&o.shadow.vak);
  else
    tov_init(&o.shadow.tov);
}

// Stack layout of the run.
constexpr int idx_slots = 2;    // slot table: what the "script" holds
constexpr int idx_ident = 3;    // weak keys: value -> 4 * object + 1 (table) or + 2 (userdata)
constexpr int idx_objud = 4;    // weak values: object + 1 -> its userdata
constexpr int idx_module = 5;   // the table luaopen_zivade returned
constexpr int idx_methods = 6;  // kind * 5 + method + 1 -> the kind's closures; 11 -> free function
constexpr int idx_ctors = 7;    // 1 -> vak, 2 -> tov (as first registered)
constexpr int idx_extra = 8;    // 1 -> io.stdout, 2 -> newproxy(true)
constexpr int idx_base = 8;
constexpr int free_slot = 11;

void check_memory_error(lua_State *L, int status) {
  const char *message = lua_isstring(L, -1) ? lua_tostring(L, -1) : "(not a string)";
  // Lua's own failures raise LUA_ERRMEM; the module's record allocation raises the same message
  // with lua_error (LUA_ERRRUN), since the Lua 5.1 API has no way to raise LUA_ERRMEM.
  if ((status != LUA_ERRMEM && status != LUA_ERRRUN) || std::strcmp(message, "not enough memory") != 0 || !heap.failed)
    finding("unexpected error (status %d): %s (allocator: growth %ld, failing at %ld, failed %d)", status, message,
            heap.count, heap.fail_at, (int)heap.failed);
  ctx.stopped = true;
}

int ident_of(lua_State *L, int idx) {
  const int t = lua_type(L, idx);
  if (t != LUA_TTABLE && t != LUA_TUSERDATA) return -1;
  lua_pushvalue(L, idx);
  lua_rawget(L, idx_ident);
  const int id = lua_isnumber(L, -1) ? static_cast<int>(lua_tonumber(L, -1)) : -1;
  lua_pop(L, 1);
  return id;
}

// The model object that the value at `idx` is, as an intact object of `kind`; -1 when none.
int object_of(lua_State *L, int idx, int kind) {
  if (lua_type(L, idx) != LUA_TTABLE) return -1;
  const int id = ident_of(L, idx);
  if (id < 0 || id % 4 != 1) return -1;
  const int o = id / 4;
  if (ctx.objects[o].kind != kind || ctx.objects[o].freed) return -1;
  lua_pushliteral(L, "rawdata");
  lua_rawget(L, idx);
  const int ud = ident_of(L, -1);
  lua_pop(L, 1);
  return ud == 4 * o + 2 ? o : -1;
}

// The object whose userdata is at `idx`, whatever its state; -1 for any other value.
int userdata_object(lua_State *L, int idx) {
  if (lua_type(L, idx) != LUA_TUSERDATA) return -1;
  const int id = ident_of(L, idx);
  return id >= 0 && id % 4 == 2 ? id / 4 : -1;
}

// Any kind the value at `idx` is an object of (its constructor's kind), or -1.
int table_kind(lua_State *L, int idx) {
  if (lua_type(L, idx) != LUA_TTABLE) return -1;
  const int id = ident_of(L, idx);
  return id >= 0 && id % 4 == 1 ? ctx.objects[id / 4].kind : -1;
}

void push_method(lua_State *L, int kind, int m) { lua_rawgeti(L, idx_methods, kind * 5 + m + 1); }

bool is_free_function(lua_State *L, int idx) {
  if (!ctx.free_captured) return false;
  lua_rawgeti(L, idx_methods, free_slot);
  const bool same = lua_rawequal(L, idx, -1) != 0;
  lua_pop(L, 1);
  return same;
}

// Calls the method of `kind` at stack position f with the nargs values after it and checks what
// it returns and does. Returns false when an injected allocation failure stopped the run; on
// success the stack is back at f - 1 and *result holds `next`'s number (or *nil_result is set).
bool call_method(lua_State *L, int kind, int m, int f, int nargs, double *result, bool *nil_result) {
  const int o1 = nargs >= 1 ? object_of(L, f + 1, kind) : -1;
  const int o2 = nargs >= 2 ? object_of(L, f + 2, kind) : -1;
  const double n2 = nargs >= 2 ? lua_tonumber(L, f + 2) : 0.0;
  const double n3 = nargs >= 3 ? lua_tonumber(L, f + 3) : 0.0;
  const int status = lua_pcall(L, nargs, LUA_MULTRET, 0);
  if (status != 0) {
    check_memory_error(L, status);
    return false;
  }
  const int results = lua_gettop(L) - f + 1;
  if (m == m_next) {
    if (results != 1) finding("%s next returned %d values", kind_names[kind], results);
    if (o1 < 0) {
      if (!lua_isnil(L, f)) finding("%s next without state returned a %s", kind_names[kind], luaL_typename(L, f));
      if (nil_result) *nil_result = true;
      ++stats.stateless_nexts;
    } else {
      ++stats.intact_nexts;
      object_model &o = ctx.objects[o1];
      const double expected = kind == kind_vak ? vak_next(&o.shadow.vak, n2) : tov_next(&o.shadow.tov, n2);
      if (lua_type(L, f) != LUA_TNUMBER) finding("%s next on object %d returned a %s", kind_names[kind], o1, luaL_typename(L, f));
      const double got = lua_tonumber(L, f);
      if (!same_number(got, expected))
        finding("%s next(%.17g) on object %d: got %.17g, expected %.17g", kind_names[kind], n2, o1, got, expected);
      if (result) *result = got;
      if (nil_result) *nil_result = false;
    }
  } else {
    if (results != 0) finding("%s %s returned %d values", kind_names[kind], method_names[m], results);
    if (o1 >= 0) {
      object_model &o = ctx.objects[o1];
      switch (m) {
        case m_init:
          shadow_init(o);
          break;
        case m_prepare:
          if (kind == kind_vak)
            vak_prepare(&o.shadow.vak, to_int32(n2), to_int32(n3));
          else
            tov_prepare(&o.shadow.tov, to_int32(n2));
          break;
        case m_save:
          if (o2 >= 0 && o2 != o1) std::memcpy(&ctx.objects[o2].shadow, &o.shadow, record_sizes[kind]);
          break;
        case m_restore:
          if (o2 >= 0 && o2 != o1) std::memcpy(&o.shadow, &ctx.objects[o2].shadow, record_sizes[kind]);
          break;
      }
    }
  }
  lua_settop(L, f - 1);
  return true;
}

// `next` of `kind` on the value at `self` with the number x. False when the run stopped.
bool call_next(lua_State *L, int kind, int self, double x, double *result, bool *nil_result) {
  ++ctx.nexts;
  push_method(L, kind, m_next);
  const int f = lua_gettop(L);
  lua_pushvalue(L, self);
  lua_pushnumber(L, x);
  return call_method(L, kind, m_next, f, 2, result, nil_result);
}

// Two-argument method (save/restore) on the values at a and b.
bool call_pair(lua_State *L, int kind, int m, int a, int b) {
  push_method(L, kind, m);
  const int f = lua_gettop(L);
  lua_pushvalue(L, a);
  lua_pushvalue(L, b);
  return call_method(L, kind, m, f, 2, nullptr, nullptr);
}

// Every live userdata of the module holds its own record, equal to the shadow, or null once freed.
void verify_records(lua_State *L) {
  for (int k = 0; k < ctx.object_count; ++k) {
    lua_rawgeti(L, idx_objud, k + 1);
    if (lua_type(L, -1) == LUA_TUSERDATA) {
      const object_model &o = ctx.objects[k];
      if (lua_objlen(L, -1) != sizeof(void *)) finding("object %d: rawdata of size %d", k, (int)lua_objlen(L, -1));
      void *p;
      std::memcpy(&p, lua_touserdata(L, -1), sizeof p);
      if (o.freed) {
        if (p != nullptr) finding("object %d: freed userdata still holds %p", k, p);
      } else if (p != o.record) {
        finding("object %d: userdata holds %p instead of its record %p", k, p, o.record);
      } else if (std::memcmp(p, &o.shadow, record_sizes[o.kind]) != 0) {
        finding("object %d (%s): record differs from its shadow", k, kind_names[o.kind]);
      }
    }
    lua_pop(L, 1);
  }
}

// ---------------------------------------------------------------------------------------------
// Values

void push_slot(lua_State *L, int slot) { lua_rawgeti(L, idx_slots, slot + 1); }

void push_rawdata_of(lua_State *L, int slot) {
  push_slot(L, slot);
  if (lua_type(L, -1) == LUA_TTABLE) {
    lua_pushliteral(L, "rawdata");
    lua_rawget(L, -2);
    lua_remove(L, -2);
  } else {
    lua_pop(L, 1);
    lua_pushnil(L);
  }
}

void push_registry_metatable(lua_State *L, int kind) { lua_getfield(L, LUA_REGISTRYINDEX, metatable_names[kind]); }

// The __gc of the table at idx is absent or the module's free function: safe to give our userdata.
bool metatable_safe(lua_State *L, int idx, bool *has_free) {
  if (lua_type(L, idx) != LUA_TTABLE) return false;
  lua_pushliteral(L, "__gc");
  lua_rawget(L, idx);
  const bool none = lua_isnil(L, -1);
  const bool ours = is_free_function(L, lua_gettop(L));
  lua_pop(L, 1);
  if (has_free) *has_free = ours;
  return none || ours;
}

// Pushes one value chosen by the input: objects, their parts, foreign values, numbers, strings.
void push_value(lua_State *L) {
  const int type = ctx.in.byte() % 15;
  switch (type) {
    case 0:
    case 1:
      push_slot(L, ctx.in.byte() % slot_count);
      break;
    case 2:
      push_rawdata_of(L, ctx.in.byte() % slot_count);
      break;
    case 3:
      lua_pushnumber(L, pool[ctx.in.byte() % pool_size]);
      break;
    case 4:
      lua_pushnumber(L, ctx.in.raw_double());
      break;
    case 5: {
      char text[64];
      std::snprintf(text, sizeof text, "%.17g", pool[ctx.in.byte() % pool_size]);
      lua_pushstring(L, text);
      break;
    }
    case 6:
      lua_pushstring(L, strings[ctx.in.byte() % string_count]);
      break;
    case 7:
      lua_pushnil(L);
      break;
    case 8:
      lua_pushboolean(L, ctx.in.byte() & 1);
      break;
    case 9:
      lua_rawgeti(L, idx_extra, 1 + ctx.in.byte() % 2);  // io.stdout, newproxy(true)
      break;
    case 10:
      lua_newtable(L);
      break;
    case 11: {
      const int which = ctx.in.byte() % 12;
      lua_rawgeti(L, idx_methods, which + 1);  // a method, the free function, or nil
      break;
    }
    case 12: {
      // Another library's userdata of pointer size, holding a record's address and, if it likes,
      // the module's metatable.
      const std::uint8_t b = ctx.in.byte();
      void *forged = reinterpret_cast<void *>(static_cast<std::uintptr_t>(0x1000 + b));
      push_rawdata_of(L, b % slot_count);
      if (lua_type(L, -1) == LUA_TUSERDATA && lua_objlen(L, -1) >= sizeof(void *))
        std::memcpy(&forged, lua_touserdata(L, -1), sizeof forged);
      lua_pop(L, 1);
      std::memcpy(lua_newuserdata(L, sizeof forged), &forged, sizeof forged);
      if (b & 0x80) {
        push_registry_metatable(L, (b >> 6) & 1);
        if (metatable_safe(L, lua_gettop(L), nullptr))
          lua_setmetatable(L, -2);
        else
          lua_pop(L, 1);
      }
      break;
    }
    case 13:
      lua_pushnumber(L, static_cast<std::int8_t>(ctx.in.byte()));
      break;
    default:
      lua_pushvalue(L, idx_module);
      break;
  }
}

// A run of values for `next`, chosen by the input.
int make_values() {
  const int count = 1 + ctx.in.byte();
  const int mode = ctx.in.byte() % 7;
  const double scale = pool[ctx.in.byte() % pool_size];
  const std::uint8_t param = ctx.in.byte();
  std::uint32_t seed = 0x9e3779b9u * (param + 1u);
  double walk = 100.0;
  for (int i = 0; i < count; ++i) {
    double x;
    switch (mode) {
      case 0:  // a wavy series
        x = 100.0 + 10.0 * std::sin(i / 3.0 + param);
        break;
      case 1:  // the wavy series scaled
        x = (100.0 + 10.0 * std::sin(i / 3.0)) * scale;
        break;
      case 2:  // the wavy series with one bad tick
        x = i == param % count ? scale : 100.0 + 10.0 * std::sin(i / 3.0);
        break;
      case 3:  // a constant
        x = scale;
        break;
      case 4:  // one pool value per byte
        x = pool[ctx.in.byte() % pool_size];
        break;
      case 5:  // a random walk of the given size
        seed = seed * 1664525u + 1013904223u;
        walk += (static_cast<double>(seed >> 8) / 16777216.0 - 0.5) * scale;
        x = walk;
        break;
      default:  // growing magnitudes, through overflow
        x = std::ldexp(1.0 + (i % 7), (i * (param % 16 + 1)) % 1100 - 60) * (i & 1 ? -1.0 : 1.0);
        break;
    }
    ctx.values[i] = x;
  }
  return count;
}

// ---------------------------------------------------------------------------------------------
// Actions

enum action {
  a_new,
  a_call,
  a_feed,
  a_rawdata_remove,
  a_rawdata_set,
  a_rawdata_swap,
  a_free,
  a_setmetatable,
  a_registry,
  a_drop,
  a_copy,
  a_put,
  a_gc,
  a_twin,
  a_snapshot,
  a_graft,
  a_table_metatable,
  a_reopen,
  a_fail,
  a_foreign_table,
  action_count
};

void register_object(lua_State *L, int kind, int table, int data) {
  const int o = ctx.object_count++;
  object_model &m = ctx.objects[o];
  m.kind = kind;
  m.freed = false;
  std::memcpy(&m.record, lua_touserdata(L, data), sizeof m.record);
  shadow_init(m);
  // A new object's record is in its reset state before any init.
  if (m.record == nullptr || std::memcmp(m.record, &m.shadow, record_sizes[kind]) != 0)
    finding("new %s object: record is not in its reset state", kind_names[kind]);
  lua_pushvalue(L, table);
  lua_pushinteger(L, 4 * o + 1);
  lua_rawset(L, idx_ident);
  lua_pushvalue(L, data);
  lua_pushinteger(L, 4 * o + 2);
  lua_rawset(L, idx_ident);
  lua_pushvalue(L, data);
  lua_rawseti(L, idx_objud, o + 1);
}

// Checks a constructor's result at `table` and captures the kind's methods and the free function.
void check_new_object(lua_State *L, int kind, int table) {
  if (lua_type(L, table) != LUA_TTABLE) finding("%s constructor returned a %s", kind_names[kind], luaL_typename(L, table));
  if (lua_getmetatable(L, table)) finding("%s object has a metatable", kind_names[kind]);
  int fields = 0;
  lua_pushnil(L);
  while (lua_next(L, table) != 0) {
    ++fields;
    lua_pop(L, 1);
  }
  if (fields != 6) finding("%s object has %d fields", kind_names[kind], fields);
  for (int m = 0; m < 5; ++m) {
    lua_getfield(L, table, method_names[m]);
    if (!lua_iscfunction(L, -1)) finding("%s object: %s is not a C function", kind_names[kind], method_names[m]);
    if (ctx.methods_captured[kind]) {
      push_method(L, kind, m);
      if (!lua_rawequal(L, -1, -2)) finding("%s object: %s is not the kind's shared method", kind_names[kind], method_names[m]);
      lua_pop(L, 2);
    } else {
      lua_rawseti(L, idx_methods, kind * 5 + m + 1);
    }
  }
  ctx.methods_captured[kind] = true;
  lua_getfield(L, table, "rawdata");
  const int data = lua_gettop(L);
  if (lua_type(L, data) != LUA_TUSERDATA || lua_objlen(L, data) != sizeof(void *))
    finding("%s object: rawdata is not a pointer-sized userdata", kind_names[kind]);
  if (!lua_getmetatable(L, data)) finding("%s rawdata has no metatable", kind_names[kind]);
  lua_pushliteral(L, "__gc");
  lua_rawget(L, -2);
  if (!lua_iscfunction(L, -1)) finding("%s rawdata metatable has no C __gc", kind_names[kind]);
  if (ctx.free_captured) {
    if (!is_free_function(L, lua_gettop(L))) finding("%s rawdata metatable: __gc is not the free function", kind_names[kind]);
    lua_pop(L, 1);
  } else {
    lua_rawseti(L, idx_methods, free_slot);
    ctx.free_captured = true;
  }
  lua_pop(L, 1);
  register_object(L, kind, table, data);
  lua_pop(L, 1);
}

void act_new(lua_State *L) {
  const int kind = ctx.in.byte() & 1;
  const int slot = ctx.in.byte() % slot_count;
  const std::uint8_t how = ctx.in.byte();
  if (ctx.object_count >= max_objects) return;
  if (how & 1) {
    lua_pushstring(L, kind_names[kind]);  // whatever the module table holds now
    lua_rawget(L, idx_module);
    if (!lua_iscfunction(L, -1)) {
      lua_pop(L, 1);
      lua_rawgeti(L, idx_ctors, kind + 1);
    }
  } else {
    lua_rawgeti(L, idx_ctors, kind + 1);
  }
  const int f = lua_gettop(L);
  const int nargs = (how >> 1) % 3;  // constructors ignore their arguments
  for (int k = 0; k < nargs; ++k) push_value(L);
  const int status = lua_pcall(L, nargs, LUA_MULTRET, 0);
  if (status != 0) {
    check_memory_error(L, status);
    return;
  }
  if (lua_gettop(L) != f) finding("%s constructor returned %d values", kind_names[kind], lua_gettop(L) - f + 1);
  check_new_object(L, kind, f);
  lua_rawseti(L, idx_slots, slot + 1);
}

void act_call(lua_State *L) {
  int kind = ctx.in.byte() & 1;
  const int m = ctx.in.byte() % 5;
  const std::uint8_t how = ctx.in.byte();
  const int nargs = how % 4;
  const int first = lua_gettop(L) + 1;
  for (int k = 0; k < nargs; ++k) push_value(L);
  // The method: the kind's, or the one stored in argument 1's own field (a table of either kind,
  // or a foreign table with grafted methods).
  if ((how & 4) && nargs >= 1 && lua_type(L, first) == LUA_TTABLE) {
    lua_pushstring(L, method_names[m]);
    lua_rawget(L, first);
    int found = -1;
    for (int k = 0; k < 2 && found < 0; ++k) {
      if (!ctx.methods_captured[k]) continue;
      push_method(L, k, m);
      if (lua_rawequal(L, -1, -2)) found = k;
      lua_pop(L, 1);
    }
    lua_pop(L, 1);
    if (found >= 0) kind = found;
  }
  if (!ctx.methods_captured[kind]) return;
  push_method(L, kind, m);
  const int f = lua_gettop(L);
  for (int k = 0; k < nargs; ++k) lua_pushvalue(L, first + k);
  call_method(L, kind, m, f, nargs, nullptr, nullptr);
}

int kind_for(lua_State *L, int self, std::uint8_t choice) {
  const int own = table_kind(L, self);
  if (choice % 3 == 0 && own >= 0) return own;
  return choice % 3 == 2 ? kind_tov : kind_vak;
}

void act_feed(lua_State *L) {
  push_value(L);
  const int self = lua_gettop(L);
  const int kind = kind_for(L, self, ctx.in.byte());
  const int count = make_values();
  if (!ctx.methods_captured[kind]) return;
  for (int i = 0; i < count && ctx.nexts < next_budget; ++i)
    if (!call_next(L, kind, self, ctx.values[i], nullptr, nullptr)) return;
}

void set_rawdata(lua_State *L, int table, int value) {
  lua_pushliteral(L, "rawdata");
  lua_pushvalue(L, value);
  lua_rawset(L, table);
}

void act_rawdata_remove(lua_State *L) {
  push_slot(L, ctx.in.byte() % slot_count);
  if (lua_type(L, -1) != LUA_TTABLE) return;
  lua_pushnil(L);
  set_rawdata(L, lua_gettop(L) - 1, lua_gettop(L));
}

void act_rawdata_set(lua_State *L) {
  push_slot(L, ctx.in.byte() % slot_count);
  const int table = lua_gettop(L);
  push_value(L);
  if (lua_type(L, table) != LUA_TTABLE) return;
  set_rawdata(L, table, table + 1);
}

void act_rawdata_swap(lua_State *L) {
  push_slot(L, ctx.in.byte() % slot_count);
  const int a = lua_gettop(L);
  push_slot(L, ctx.in.byte() % slot_count);
  const int b = a + 1;
  if (lua_type(L, a) != LUA_TTABLE || lua_type(L, b) != LUA_TTABLE) return;
  lua_pushliteral(L, "rawdata");
  lua_rawget(L, a);
  lua_pushliteral(L, "rawdata");
  lua_rawget(L, b);
  set_rawdata(L, a, b + 2);
  set_rawdata(L, b, b + 1);
}

// getmetatable(x).__gc(y): the free function on anything, once or twice.
void act_free(lua_State *L) {
  const std::uint8_t how = ctx.in.byte();
  const int nargs = (how & 3) % 3;
  const int first = lua_gettop(L) + 1;
  for (int k = 0; k < nargs; ++k) push_value(L);
  if (!ctx.free_captured) return;
  const int repeats = 1 + ((how >> 2) & 1);
  for (int r = 0; r < repeats; ++r) {
    bool through_metatable = false;
    if ((how & 8) && nargs >= 1 && lua_getmetatable(L, first)) {
      lua_pushliteral(L, "__gc");
      lua_rawget(L, -2);
      lua_remove(L, -2);
      through_metatable = is_free_function(L, lua_gettop(L));
      if (!through_metatable) lua_pop(L, 1);
    }
    if (!through_metatable) lua_rawgeti(L, idx_methods, free_slot);
    const int f = lua_gettop(L);
    for (int k = 0; k < nargs; ++k) lua_pushvalue(L, first + k);
    const int o = nargs >= 1 ? userdata_object(L, first) : -1;
    const int status = lua_pcall(L, nargs, LUA_MULTRET, 0);
    if (status != 0) {
      check_memory_error(L, status);
      return;
    }
    if (lua_gettop(L) != f - 1) finding("the free function returned values");
    if (o >= 0 && !ctx.objects[o].freed) {
      ctx.objects[o].freed = true;
      ++stats.frees;
    }
  }
}

// debug.setmetatable on a value: the module's metatables swapped, removed or replaced.
void act_setmetatable(lua_State *L) {
  push_value(L);
  const int target = lua_gettop(L);
  const std::uint8_t choice = ctx.in.byte();
  const int t = lua_type(L, target);
  if (t != LUA_TUSERDATA && t != LUA_TTABLE) return;
  switch (choice % 6) {
    case 0:
    case 1:
      push_registry_metatable(L, choice % 2);
      break;
    case 2:
      lua_pushnil(L);
      break;
    case 3:
      lua_newtable(L);
      break;
    case 4:
      lua_newtable(L);
      if (ctx.free_captured) {
        lua_rawgeti(L, idx_methods, free_slot);
        lua_setfield(L, -2, "__gc");
      }
      break;
    default:
      push_value(L);
      if (!lua_getmetatable(L, -1)) lua_pushnil(L);
      lua_remove(L, -2);
      break;
  }
  const int mt = lua_gettop(L);
  bool has_free = false;
  if (!lua_isnil(L, mt) && !metatable_safe(L, mt, &has_free)) return;
  const int o = userdata_object(L, target);
  if (o >= 0 && !ctx.objects[o].freed && !has_free) ctx.leak_allowed = true;
  lua_setmetatable(L, target);
}

// debug.getregistry() and the kinds' metatables in it.
void act_registry(lua_State *L) {
  const int kind = ctx.in.byte() & 1;
  const int choice = ctx.in.byte() % 8;
  const char *name = metatable_names[kind];
  switch (choice) {
    case 0:  // swap the two kinds' metatables
      push_registry_metatable(L, 0);
      push_registry_metatable(L, 1);
      lua_setfield(L, LUA_REGISTRYINDEX, metatable_names[0]);
      lua_setfield(L, LUA_REGISTRYINDEX, metatable_names[1]);
      break;
    case 1:
      lua_pushnil(L);
      lua_setfield(L, LUA_REGISTRYINDEX, name);
      break;
    case 2:
      lua_newtable(L);
      lua_setfield(L, LUA_REGISTRYINDEX, name);
      break;
    case 3:  // remove the free function: records collected meanwhile leak, by Lua's rules
      push_registry_metatable(L, kind);
      if (lua_type(L, -1) == LUA_TTABLE) {
        lua_pushnil(L);
        lua_setfield(L, -2, "__gc");
        ctx.leak_allowed = true;
      }
      break;
    case 4:
      lua_pushnumber(L, 12345);
      lua_setfield(L, LUA_REGISTRYINDEX, name);
      break;
    case 5:
      lua_pushliteral(L, "not a metatable");
      lua_setfield(L, LUA_REGISTRYINDEX, name);
      break;
    case 6:
      lua_getfield(L, LUA_REGISTRYINDEX, "FILE*");
      lua_setfield(L, LUA_REGISTRYINDEX, name);
      break;
    default:  // put the free function back
      push_registry_metatable(L, kind);
      if (lua_type(L, -1) == LUA_TTABLE && ctx.free_captured) {
        lua_rawgeti(L, idx_methods, free_slot);
        lua_setfield(L, -2, "__gc");
      }
      break;
  }
}

void act_drop(lua_State *L) {
  lua_pushnil(L);
  lua_rawseti(L, idx_slots, ctx.in.byte() % slot_count + 1);
}

void act_copy(lua_State *L) {
  const int to = ctx.in.byte() % slot_count;
  push_slot(L, ctx.in.byte() % slot_count);
  lua_rawseti(L, idx_slots, to + 1);
}

void act_put(lua_State *L) {
  const int to = ctx.in.byte() % slot_count;
  push_value(L);
  lua_rawseti(L, idx_slots, to + 1);
}

void act_gc(lua_State *L) {
  const std::uint8_t mode = ctx.in.byte();
  if (mode % 3 == 0)
    lua_gc(L, LUA_GCCOLLECT, 0);
  else if (mode % 3 == 1)
    lua_gc(L, LUA_GCSTEP, mode >> 2);
  else {
    lua_gc(L, LUA_GCCOLLECT, 0);
    lua_gc(L, LUA_GCCOLLECT, 0);
  }
}

// a:save(b), then both fed the same values: while both are intact objects of the kind they stay
// bit-identical.
void act_twin(lua_State *L) {
  push_slot(L, ctx.in.byte() % slot_count);
  const int a = lua_gettop(L);
  push_slot(L, ctx.in.byte() % slot_count);
  const int b = a + 1;
  const int kind = kind_for(L, a, ctx.in.byte());
  const int count = make_values();
  if (!ctx.methods_captured[kind]) return;
  if (!call_pair(L, kind, m_save, a, b)) return;
  const int oa = object_of(L, a, kind), ob = object_of(L, b, kind);
  const bool twins = oa >= 0 && ob >= 0 && oa != ob;
  for (int i = 0; i < count && ctx.nexts < next_budget; ++i) {
    double ra = 0, rb = 0;
    bool na = false, nb = false;
    if (!call_next(L, kind, a, ctx.values[i], &ra, &na)) return;
    if (!call_next(L, kind, b, ctx.values[i], &rb, &nb)) return;
    if (twins && (na || nb || !same_number(ra, rb)))
      finding("%s twin %d: %.17g != %.17g", kind_names[kind], i, ra, rb);
  }
}

// a:save(b), feed a, a:restore(b), feed a the same values: the same outputs, bit for bit.
void act_snapshot(lua_State *L) {
  push_slot(L, ctx.in.byte() % slot_count);
  const int a = lua_gettop(L);
  push_slot(L, ctx.in.byte() % slot_count);
  const int b = a + 1;
  const int kind = kind_for(L, a, ctx.in.byte());
  const int count = make_values();
  if (!ctx.methods_captured[kind]) return;
  if (!call_pair(L, kind, m_save, a, b)) return;
  const bool snapshot = object_of(L, a, kind) >= 0 && object_of(L, b, kind) >= 0 && !lua_rawequal(L, a, b);
  int fed = 0;
  for (; fed < count && ctx.nexts < next_budget; ++fed) {
    bool nil_result = false;
    if (!call_next(L, kind, a, ctx.values[fed], &ctx.outputs[fed], &nil_result)) return;
  }
  if (!call_pair(L, kind, m_restore, a, b)) return;
  for (int i = 0; i < fed; ++i) {
    double r = 0;
    bool nil_result = false;
    if (!call_next(L, kind, a, ctx.values[i], &r, &nil_result)) return;
    if (snapshot && (nil_result || !same_number(r, ctx.outputs[i])))
      finding("%s snapshot replay %d: %.17g != %.17g", kind_names[kind], i, r, ctx.outputs[i]);
  }
}

// One kind's five methods put into a table (an object of either kind or a foreign table).
void act_graft(lua_State *L) {
  push_slot(L, ctx.in.byte() % slot_count);
  const int table = lua_gettop(L);
  const int kind = ctx.in.byte() & 1;
  if (lua_type(L, table) != LUA_TTABLE || !ctx.methods_captured[kind]) return;
  for (int m = 0; m < 5; ++m) {
    push_method(L, kind, m);
    lua_setfield(L, table, method_names[m]);
  }
}

void act_table_metatable(lua_State *L) {
  push_slot(L, ctx.in.byte() % slot_count);
  const int table = lua_gettop(L);
  const int choice = ctx.in.byte() % 5;
  if (lua_type(L, table) != LUA_TTABLE) return;
  if (choice == 0) {
    lua_pushnil(L);
  } else if (choice <= 3) {
    lua_newtable(L);
    lua_pushstring(L, choice == 1 ? "v" : choice == 2 ? "k" : "kv");  // weak "rawdata" when "v"
    lua_setfield(L, -2, "__mode");
  } else {
    // A table only: an __index function would run the module's methods behind the model's back.
    lua_newtable(L);
    push_slot(L, ctx.in.byte() % slot_count);
    if (lua_type(L, -1) != LUA_TTABLE) return;
    lua_setfield(L, -2, "__index");
  }
  lua_setmetatable(L, table);
}

// luaopen_zivade again, with the global "zivade" kept, removed, or replaced.
void act_reopen(lua_State *L) {
  const int choice = ctx.in.byte() % 5;
  if (choice == 1)
    lua_pushnil(L);
  else if (choice == 2)
    lua_pushnumber(L, 5);
  else if (choice == 3)
    lua_newtable(L);
  else if (choice == 4)
    lua_pushvalue(L, idx_module);
  if (choice != 0) lua_setglobal(L, "zivade");
  lua_getglobal(L, "zivade");
  const int global = lua_gettop(L);
  const bool table = lua_type(L, global) == LUA_TTABLE;
  lua_pushcfunction(L, luaopen_zivade);
  const int status = lua_pcall(L, 0, 1, 0);
  if (status != 0) {
    const char *message = lua_tostring(L, -1);
    if (status == LUA_ERRMEM || !message || std::strcmp(message, "the vaklua library is not registered") != 0 || table) {
      check_memory_error(L, status);
      return;
    }
    return;
  }
  if (!table) finding("reopening with a global zivade that is not a table succeeded");
  if (!lua_rawequal(L, -1, global)) finding("reopening returned another table than the global");
  // The constructors are registered into the loaded table again.
  for (int k = 0; k < 2; ++k) {
    lua_pushstring(L, kind_names[k]);
    lua_rawget(L, idx_module);
    if (!lua_iscfunction(L, -1)) finding("after reopening, module table: %s is not a C function", kind_names[k]);
    lua_pop(L, 1);
  }
}

void act_fail(lua_State *) {
  const long n = 1 + ctx.in.byte() + 256L * (ctx.in.byte() % 8);
  heap.fail_at = heap.count + n;
}

void act_foreign_table(lua_State *L) {
  const int slot = ctx.in.byte() % slot_count;
  const std::uint8_t how = ctx.in.byte();
  lua_newtable(L);
  const int table = lua_gettop(L);
  push_value(L);
  set_rawdata(L, table, table + 1);
  lua_pop(L, 1);
  if ((how & 2) && ctx.methods_captured[how & 1]) {
    for (int m = 0; m < 5; ++m) {
      push_method(L, how & 1, m);
      lua_setfield(L, table, method_names[m]);
    }
  }
  lua_rawseti(L, idx_slots, slot + 1);
}

void (*const actions[action_count])(lua_State *) = {
    act_new,   act_call,     act_feed,  act_rawdata_remove, act_rawdata_set, act_rawdata_swap, act_free,
    act_setmetatable, act_registry, act_drop, act_copy, act_put, act_gc, act_twin, act_snapshot, act_graft,
    act_table_metatable, act_reopen, act_fail, act_foreign_table};

void check_module_table(lua_State *L) {
  if (lua_type(L, idx_module) != LUA_TTABLE) finding("luaopen_zivade returned a %s", luaL_typename(L, idx_module));
  int keys = 0;
  lua_pushnil(L);
  while (lua_next(L, idx_module) != 0) {
    ++keys;
    lua_pop(L, 1);
  }
  if (keys != 2) finding("module table holds %d keys", keys);
  for (int k = 0; k < 2; ++k) {
    lua_getfield(L, idx_module, kind_names[k]);
    if (!lua_iscfunction(L, -1)) finding("module table: %s is not a C function", kind_names[k]);
    lua_rawseti(L, idx_ctors, k + 1);
  }
  lua_getglobal(L, "zivade");
  if (!lua_rawequal(L, -1, idx_module)) finding("the global zivade is not the module table");
  lua_pop(L, 1);
}

// Runs inside lua_cpcall: an allocation failure anywhere ends the run with LUA_ERRMEM. No local
// here or below has a destructor, so Lua's longjmp may cross every frame.
int run(lua_State *L) {
  lua_settop(L, 1);
  if (!lua_checkstack(L, 64)) finding("no stack");
  lua_newtable(L);  // idx_slots
  lua_newtable(L);  // idx_ident
  lua_createtable(L, 0, 1);
  lua_pushliteral(L, "k");
  lua_setfield(L, -2, "__mode");
  lua_setmetatable(L, idx_ident);
  lua_newtable(L);  // idx_objud
  lua_createtable(L, 0, 1);
  lua_pushliteral(L, "v");
  lua_setfield(L, -2, "__mode");
  lua_setmetatable(L, idx_objud);
  lua_pushcfunction(L, luaopen_zivade);
  lua_call(L, 0, 1);  // idx_module
  lua_newtable(L);    // idx_methods
  lua_newtable(L);    // idx_ctors
  lua_newtable(L);    // idx_extra
  lua_getglobal(L, "io");
  lua_getfield(L, -1, "stdout");
  lua_rawseti(L, idx_extra, 1);
  lua_pop(L, 1);
  lua_getglobal(L, "newproxy");
  lua_pushboolean(L, 1);
  lua_call(L, 1, 1);
  lua_rawseti(L, idx_extra, 2);
  check_module_table(L);

  while (!ctx.in.done() && !ctx.stopped) {
    const int a = ctx.in.byte() % action_count;
    const long intact = stats.intact_nexts, stateless = stats.stateless_nexts;
    actions[a](L);
    if (verbose >= 2)
      std::fprintf(stderr, "  %-16s next on objects +%ld, without state +%ld, objects %d\n", action_names[a],
                   stats.intact_nexts - intact, stats.stateless_nexts - stateless, ctx.object_count);
    if (ctx.stopped) break;
    lua_settop(L, idx_base);
    verify_records(L);
  }
  return 0;
}

}  // namespace

#ifdef FUZZ_HOST_COOKIES
// The host's cookie pair: a registry table with weak keys. Checks every call's tag and index.
namespace {
char cookie_store_key;

void push_cookie_store(lua_State *L) {
  lua_pushlightuserdata(L, &cookie_store_key);
  lua_rawget(L, LUA_REGISTRYINDEX);
  if (lua_type(L, -1) == LUA_TTABLE) return;
  lua_pop(L, 1);
  lua_newtable(L);
  lua_createtable(L, 0, 1);
  lua_pushliteral(L, "k");
  lua_setfield(L, -2, "__mode");
  lua_setmetatable(L, -2);
  lua_pushlightuserdata(L, &cookie_store_key);
  lua_pushvalue(L, -2);
  lua_rawset(L, LUA_REGISTRYINDEX);
}
}  // namespace

extern "C" void luax_setcookie(lua_State *L, int index, void *cookie, std::uint32_t tag) {
  if (tag != 0x60000001u) finding("luax_setcookie with tag %#x", tag);
  if (index != -1) finding("luax_setcookie with index %d", index);
  if (lua_type(L, index) != LUA_TTABLE) finding("luax_setcookie on a %s", luaL_typename(L, index));
  const int table = lua_gettop(L);
  push_cookie_store(L);
  lua_pushvalue(L, table);
  lua_pushlightuserdata(L, cookie);
  lua_rawset(L, -3);
  lua_pop(L, 1);
}

extern "C" void *luax_getcookie(lua_State *L, int index, std::uint32_t tag) {
  if (tag != 0x60000001u) finding("luax_getcookie with tag %#x", tag);
  if (index != 1 && index != 2) finding("luax_getcookie with index %d", index);
  if (lua_type(L, index) != LUA_TTABLE) return nullptr;
  push_cookie_store(L);
  lua_pushvalue(L, index);
  lua_rawget(L, -2);
  void *cookie = lua_type(L, -1) == LUA_TLIGHTUSERDATA ? lua_touserdata(L, -1) : nullptr;
  lua_pop(L, 2);
  return cookie;
}
#endif

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  ctx.in = reader{data, size, 0};
  ctx.object_count = 0;
  ctx.methods_captured[0] = ctx.methods_captured[1] = false;
  ctx.free_captured = false;
  ctx.leak_allowed = false;
  ctx.stopped = false;
  ctx.nexts = 0;
  stats = statistics{};
  heap.live = heap.count = heap.fail_at = 0;
  heap.failed = false;
  heap.head.prev = heap.head.next = &heap.head;
  heap.reuse = reuse_freed_blocks;
  heap.parked_count = 0;

  lua_State *L = lua_newstate(fuzz_alloc, &heap);
  if (L == nullptr) finding("lua_newstate failed");
  luaL_openlibs(L);
  const int status = lua_cpcall(L, run, nullptr);
  if (status != 0) check_memory_error(L, status);
  heap.fail_at = 0;
  lua_close(L);
  if (heap.live != 0 && !ctx.leak_allowed) finding("%ld blocks outlived lua_close", heap.live);
  release_leftovers(&heap);
  if (verbose) {
    std::fprintf(stderr, "objects %d, next on objects %ld, next without state %ld, frees %ld, leaked %ld%s%s\n",
                 ctx.object_count, stats.intact_nexts, stats.stateless_nexts, stats.frees, heap.live,
                 ctx.leak_allowed ? " (allowed)" : "", ctx.stopped ? ", stopped by allocation failure" : "");
  }
  return 0;
}
