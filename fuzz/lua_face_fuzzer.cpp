// libFuzzer target of the module's Lua face: entry, objects and both kinds' methods.
//
// Each input is decoded into a sequence of script actions run in a fresh Lua 5.1 state with the
// module opened in it: build objects of both kinds, call every method of either kind with every
// kind of argument, run batches, tamper with "rawdata", call the free function directly, swap
// metatables (getmetatable, setmetatable, getregistry), drop references, collect garbage, reopen
// the module, and fail an allocation at a chosen point; and with the rest of the debug library:
// debug.getfenv/setfenv on every function and userdata of the module (constructors, methods, the
// free function, "rawdata", the record blocks, anything found in the private tables), edits of
// the private tables (integer slots, the weak entries from object tables to record blocks, the
// weak metatables), pairs() over them for arguments, unsealed blocks of a record's size, the
// registry anchor of the module environment, and finalizers (a "__gc" of the input's) that,
// inside a module function (debug.getinfo(level, "f")), rewrite its stack slots with
// debug.setlocal (also with a 0-byte userdata made at the address of the collected userdata a
// slot held), free an object, take its record out of its "rawdata" environment, or raise,
// with the collector set to run at nearly every allocation; the host target's cookie pair may
// allocate and step the collector on every call.
// The actions drive the Lua API from C++ (no Lua source is generated), which is what a script
// does through the base and debug libraries.
//
// Besides the sanitizers, the target checks the behaviour itself against a model that knows each
// object only by identity (a weak table from Lua value to object number), never through the
// module's cookies:
//  - an object is intact for kind K when argument 1 is the table a K constructor returned, the
//    "rawdata" userdata that constructor made is alive (wherever the script moved it), and the
//    free function has not been called on it;
//  - every object has a shadow record, driven by the same core operations; `next` (and `run`)
//    on an intact object returns the shadow's result bit for bit, and on anything else exactly
//    one nil; the other methods return nothing;
//  - once the input has changed the module's private values (or while finalizers act inside a
//    call), an object may also be without state: a call then either does nothing (nil from
//    `next`) or does exactly what the method does to one object of its kind among its arguments
//    (or among the values finalizers wrote into its frame), bit for bit;
//  - after every action, every live record block holds its header as built (its seal may be
//    cleared once released) and a record byte-identical to its shadow, and every live "rawdata" its own record's address or null:
//    a record changes only through its own object;
//  - save/snapshot actions check directly that a twin fed the same values stays bit-identical and
//    that restoring a snapshot replays the same outputs;
//  - a new object's record equals a reset record; before any tampering, objects carry exactly the
//    seven fields, the six methods are the kind's shared closures, the "rawdata" metatable's
//    "__gc" is the module's free function; the module table holds exactly "vak" and "tov";
//  - the module writes into no foreign table (the globals, io's metatable, and the tables the
//    input handed it as environments stay as they were), and the registry holds its tables only
//    as the kinds' metatables under their names;
//  - every protected call either succeeds or fails with "not enough memory" after an injected
//    allocation failure, with the module's tamper error (or Lua's own "table index is nil") once
//    the input changed the module's values, with a finalizer's own error, or with any clean error
//    once finalizers rewrote the call's slots; reopening fails exactly when the global "zivade"
//    is not a table, and builds a new environment only after the old one was changed;
//  - at lua_close every block the Lua state allocated has been freed: records are Lua's, so no
//    input leaks.
//
// Left out on purpose: handing the module's userdata to another library's finalizer (io's
// "FILE*" metatable on "rawdata" or a record block), and debug.setfenv on other libraries'
// values. io then closes the block as a file, or calls a null close function; the debug library
// crashes stock Lua's io the same way without the module; see fuzz/README.md.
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
#include <sanitizer/asan_interface.h>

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

// FUZZ_VERBOSE=1 prints what each input did, 2 each action, 3 each action before it runs, 4 the
// addresses of new tables and freed blocks (to follow a reused address) and the finalizers'
// runs and writes, 5 the records that differ after a loosely judged call.
const char *const verbose_env = std::getenv("FUZZ_VERBOSE");
const int verbose = verbose_env ? std::atoi(verbose_env) : 0;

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
// reporting it; any other leak is a finding. Blocks up to class_limit bytes take the next
// multiple of class_step, the slack after the bytes requested poisoned, so that a write past
// them is a finding even where a parked block of the class serves a smaller request.

struct block {
  block *prev;
  block *next;  // also the next parked block of its class
};
static_assert(sizeof(block) == 16, "the header keeps blocks 16-byte aligned");

constexpr std::size_t class_step = 16;
constexpr std::size_t class_limit = 1024;
constexpr int max_parked = 256;

struct allocator {
  long live;
  long count;    // growths seen
  long fail_at;  // the growth that fails; 0 = none
  bool failed;
  block head;    // list of live blocks
  // FUZZ_REUSE=1: freed blocks are parked and handed back to the next allocation of their size
  // class (LIFO), larger ones to the next of their exact size.
  bool reuse;
  block *classes[class_limit / class_step + 1];
  int parked_count;
  block *parked[max_parked];
  std::size_t parked_size[max_parked];
};

allocator heap;

// The bytes a block of `size` requested bytes has.
std::size_t capacity_of(std::size_t size) {
  return size <= class_limit ? (size + class_step - 1) / class_step * class_step : size;
}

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

// Hands a block of `size` bytes to the allocator: parked (poisoned whole) or freed.
void park(allocator *a, block *b, std::size_t size) {
  const std::size_t capacity = capacity_of(size);
  if (a->reuse && capacity <= class_limit) {
    ASAN_POISON_MEMORY_REGION(b + 1, capacity);
    b->next = a->classes[capacity / class_step];
    a->classes[capacity / class_step] = b;
  } else if (a->reuse && a->parked_count < max_parked) {
    ASAN_POISON_MEMORY_REGION(b + 1, capacity);
    a->parked[a->parked_count] = b;
    a->parked_size[a->parked_count++] = size;
  } else {
    ASAN_UNPOISON_MEMORY_REGION(b + 1, capacity);
    std::free(b);
  }
}

// A parked block for a request of `size` bytes, its slack still poisoned; or null.
block *unpark(allocator *a, std::size_t size) {
  const std::size_t capacity = capacity_of(size);
  block *b = nullptr;
  if (capacity <= class_limit) {
    b = a->classes[capacity / class_step];
    if (b != nullptr) a->classes[capacity / class_step] = b->next;
  } else {
    for (int k = a->parked_count - 1; k >= 0 && b == nullptr; --k) {
      if (a->parked_size[k] != size) continue;
      b = a->parked[k];
      a->parked[k] = a->parked[--a->parked_count];
      a->parked_size[k] = a->parked_size[a->parked_count];
    }
  }
  if (b != nullptr) ASAN_UNPOISON_MEMORY_REGION(b + 1, size);
  return b;
}

void *fuzz_alloc(void *ud, void *ptr, std::size_t osize, std::size_t nsize) {
  auto *a = static_cast<allocator *>(ud);
  block *old = ptr != nullptr ? static_cast<block *>(ptr) - 1 : nullptr;
  if (nsize == 0) {
    if (old != nullptr) {
      unlink_block(old);
      --a->live;
      if (verbose >= 4) std::fprintf(stderr, "free %p size %zu\n", (void *)(old + 1), osize);
      park(a, old, osize);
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
    // As many allocators' caches do, and ASan's quarantine never: the block of the class freed
    // last comes back at once, so that a new record can take a freed record's address, and a
    // 0-byte userdata a freed 8-byte one's.
    block *b = unpark(a, nsize);
    if (b != nullptr) {
      link_block(a, b);
      ++a->live;
      return b + 1;
    }
  }
  if (old != nullptr) {
    unlink_block(old);
    ASAN_UNPOISON_MEMORY_REGION(old + 1, capacity_of(osize));
  }
  auto *b = static_cast<block *>(std::realloc(old, sizeof(block) + capacity_of(nsize)));
  if (b == nullptr) {
    if (old != nullptr) {
      link_block(a, old);
      ASAN_POISON_MEMORY_REGION(reinterpret_cast<char *>(old + 1) + osize, capacity_of(osize) - osize);
    }
    return nullptr;
  }
  link_block(a, b);
  ASAN_POISON_MEMORY_REGION(reinterpret_cast<char *>(b + 1) + nsize, capacity_of(nsize) - nsize);
  if (old == nullptr) ++a->live;
  return b + 1;
}

void release_leftovers(allocator *a) {
  for (block *&list : a->classes) {
    while (list != nullptr) {
      block *b = list;
      list = b->next;
      std::free(b);
    }
  }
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
const char *const method_names[6] = {"init", "prepare", "save", "restore", "next", "run"};
constexpr int m_init = 0, m_prepare = 1, m_save = 2, m_restore = 3, m_next = 4, m_run = 5;
constexpr int method_count = 6;
// A record block starts with a header (its seal first, then what names its object), then the
// record: the header's length is learnt from the first block, as the distance from the block to
// the record its "rawdata" holds.
constexpr std::size_t max_header = 8 * sizeof(void *);
std::size_t header_size = 2 * sizeof(void *);
const unsigned char zero_word[sizeof(void *)] = {};
const char *const anchor_name = "zivade.environment";
const char *const tamper_message = "zivade: a script replaced the module's own values";
const char *const finalizer_message = "fuzz: a finalizer raised";

constexpr int max_objects = 64;
constexpr int slot_count = 8;
constexpr long next_budget = 40000;  // cost of `next` calls per input (see call_next)
constexpr int max_feed = 256;
constexpr long finalizer_budget = 20000;  // finalizer runs per input
constexpr int max_finalizers = 12;
constexpr int max_proxy_swaps = 32;  // per input: each collects fully inside a module call
constexpr int max_proxies = 256;     // 0-byte userdata made per swap, looking for the address
constexpr int max_pool = 48;     // values collected from the module's private tables
constexpr int max_written = 32;  // values finalizers write into one call's frame
constexpr int max_candidates = 40;

struct object_model {
  int kind;
  bool freed;  // the free function has been called on its userdata
  void *record;
  void *block;  // the record block, valid while idx_objrec still holds it
  unsigned char header[max_header];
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
  bool stopped;  // an injected allocation failure ended the run
  bool running;  // inside run(): finalizers may use the model
  // The input has changed the module's private tables, environments or registry anchor: from
  // now on an object may be without state although the model knows it as intact.
  bool tampered;
  long events;   // what finalizers did inside the module's calls (writes, frees, edits, errors)
  long raised;   // errors raised by finalizers
  long finalizer_runs;
  int finalizer_count;
  int proxy_swaps;
  int pool_count;
  int host_alloc;  // the host cookie pair: 0 plain, 1 allocates, 2 allocates and steps the collector
  bool heavy_gc;   // a pause or step setting that collects at nearly every allocation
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
  long loose_calls;
  long slot_writes;
  long tamper_errors;
  long proxies;  // proxies swapped into a slot at the address of the userdata it held
} stats;
// FUZZ_REUSE=1 makes freed blocks come back at once (see the allocator), so that a record freed
// by a direct call of the free function has its address taken by a newer object's record, and a
// 0-byte userdata a freed 8-byte one's; CI sets it for the host-cookie run (see fuzz/README.md).
// The action "reuse" turns it on too.
const bool reuse_freed_blocks = std::getenv("FUZZ_REUSE") != nullptr && std::atoi(std::getenv("FUZZ_REUSE")) != 0;
const char *const action_names[] = {"new", "call", "feed", "rawdata_remove", "rawdata_set", "rawdata_swap", "free",
                                    "setmetatable", "registry", "drop", "copy", "put", "gc", "twin", "snapshot",
                                    "graft", "table_metatable", "reopen", "fail", "foreign_table",
                                    "setfenv", "private", "collect", "finalizer", "gc_pace", "anchor", "host_alloc",
                                    "reuse", "run"};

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
constexpr int idx_slots = 2;     // slot table: what the "script" holds
constexpr int idx_ident = 3;     // weak keys: value -> 4 * object + 1 (table) or + 2 (userdata)
constexpr int idx_objud = 4;     // weak values: object + 1 -> its userdata
constexpr int idx_module = 5;    // the table luaopen_zivade returned
constexpr int idx_methods = 6;   // kind * 5 + method + 1 -> the kind's closures; 11 -> free function
constexpr int idx_ctors = 7;     // 1 -> vak, 2 -> tov (as first registered)
constexpr int idx_extra = 8;     // 1 -> io.stdout, 2 -> newproxy(true)
constexpr int idx_private = 9;   // the module's private values as first loaded (private_* below)
constexpr int idx_pool = 10;     // values collected from private tables and environments
constexpr int idx_objrec = 11;   // weak values: object + 1 -> its record block
constexpr int idx_funcs = 12;    // every module function of every load -> its code (func_*)
constexpr int idx_fin = 13;      // 1 -> the finalizers' metatable, 2 -> what they wrote in this call
constexpr int idx_watch = 14;    // weak keys: a foreign table the module must never write -> its copy
constexpr int idx_modvals = 15;  // weak keys: the module's own tables of every load -> true
constexpr int idx_base = 15;
constexpr int free_slot = 11;
constexpr int run_slot = 12;  // + kind, in idx_methods

// idx_private: the module environment, both kind tables, both "rawdata" metatables, both weak
// metatables of the records tables (the tables, 1 to 7), the registry anchor, both kind seals and
// both records tables (the methods' environments, from object tables to record blocks).
constexpr int private_env = 1;
constexpr int private_kind_table = 2;  // + kind
constexpr int private_metatable = 4;   // + kind
constexpr int private_weak = 6;        // + kind
constexpr int private_tables = 7;
constexpr int private_anchor = 8;
constexpr int private_seal = 9;  // + kind
constexpr int private_records = 11;  // + kind
constexpr int private_count = 12;
// The kind table's slot of the records table.
constexpr int kind_records_slot = 4 + 2 * 6;
// idx_funcs codes: kind * 5 + method + 1 for methods, free_slot, func_ctor + kind, func_anchor.
constexpr int func_ctor = 12;
constexpr int func_anchor = 14;
constexpr int func_run = 15;  // + kind

// What a protected call of the module may raise besides Lua's own memory error: the tamper error
// once the input or a finalizer has changed the module's values, and a finalizer's own error.
void check_error(lua_State *L, int status, bool tamper_allowed, long raised_before, bool slots_written = false) {
  const char *message = lua_isstring(L, -1) ? lua_tostring(L, -1) : "(not a string)";
  // A finalizer that rewrote a frame's slots may leave Lua's own functions, called from that
  // frame, with a wrong value where they keep a table: they raise, which is a clean error.
  if (status == LUA_ERRRUN && slots_written) {
    ++stats.tamper_errors;
    lua_pop(L, 1);
    return;
  }
  // A constructor copies method names out of the kind table as keys: once a script has put nil
  // or NaN there, Lua's own rawset raises (the module checks the tables, not every slot).
  const bool tamper = std::strcmp(message, tamper_message) == 0 || std::strcmp(message, "table index is nil") == 0 ||
                      std::strcmp(message, "table index is NaN") == 0;
  if (status == LUA_ERRRUN && tamper_allowed && tamper) {
    ++stats.tamper_errors;
    lua_pop(L, 1);
    return;
  }
  if (status == LUA_ERRRUN && ctx.raised != raised_before && std::strcmp(message, finalizer_message) == 0) {
    lua_pop(L, 1);
    return;
  }
  // Lua's own failures raise LUA_ERRMEM; the module's record allocation raises the same message
  // with lua_error (LUA_ERRRUN), since the Lua 5.1 API has no way to raise LUA_ERRMEM.
  if ((status != LUA_ERRMEM && status != LUA_ERRRUN) || std::strcmp(message, "not enough memory") != 0 || !heap.failed)
    finding("unexpected error (status %d): %s (allocator: growth %ld, failing at %ld, failed %d)", status, message,
            heap.count, heap.fail_at, (int)heap.failed);
  ctx.stopped = true;
}

void check_memory_error(lua_State *L, int status) { check_error(L, status, false, ctx.raised); }

int ident_of(lua_State *L, int idx) {
  const int t = lua_type(L, idx);
  if (t != LUA_TTABLE && t != LUA_TUSERDATA) return -1;
  lua_pushvalue(L, idx);
  lua_rawget(L, idx_ident);
  const int id = lua_isnumber(L, -1) ? static_cast<int>(lua_tonumber(L, -1)) : -1;
  lua_pop(L, 1);
  return id;
}

// Object o's own "rawdata" userdata is alive (idx_objud drops it once it is collected, or taken
// for finalization).
bool data_alive(lua_State *L, int o) {
  lua_rawgeti(L, idx_objud, o + 1);
  const bool alive = lua_type(L, -1) == LUA_TUSERDATA;
  lua_pop(L, 1);
  return alive;
}

// The model object that the value at `idx` is, as an intact object of `kind`; -1 when none. The
// record lives as long as the object's own "rawdata" userdata, wherever a script moved it: it is
// intact while that userdata lives and the free function was never called on it. Between the
// collector taking the userdata and its finalizer (the free function) running, the object may
// still act: *unsure is then set, and the call is judged loosely.
int object_of(lua_State *L, int idx, int kind, bool *unsure = nullptr) {
  if (lua_type(L, idx) != LUA_TTABLE) return -1;
  // Pushing a string may step the collector (and run a finalizer that frees an object): first.
  lua_pushliteral(L, "rawdata");
  lua_pop(L, 1);
  const int id = ident_of(L, idx);
  if (id < 0 || id % 4 != 1 || ctx.objects[id / 4].kind != kind || ctx.objects[id / 4].freed) return -1;
  const int o = id / 4;
  if (data_alive(L, o)) return o;
  if (unsure) *unsure = true;
  return -1;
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

// "run" sits after the free function, so that older inputs name the same functions.
int method_slot(int kind, int m) { return m == m_run ? run_slot + kind : kind * 5 + m + 1; }

void push_method(lua_State *L, int kind, int m) { lua_rawgeti(L, idx_methods, method_slot(kind, m)); }

bool is_free_function(lua_State *L, int idx) {
  if (!ctx.free_captured) return false;
  lua_rawgeti(L, idx_methods, free_slot);
  const bool same = lua_rawequal(L, idx, -1) != 0;
  lua_pop(L, 1);
  return same;
}

// The object whose table is the value at `idx`, if of `kind`, whatever its state; -1 otherwise.
int table_object(lua_State *L, int idx, int kind) {
  if (lua_type(L, idx) != LUA_TTABLE) return -1;
  const int id = ident_of(L, idx);
  if (id < 0 || id % 4 != 1 || ctx.objects[id / 4].kind != kind) return -1;
  return id / 4;
}

// Object o's "rawdata" is still alive and was never freed: a collection step inside a call (the
// host's lookup may allocate) can take a weak "rawdata" (its table's own __mode).
bool still_intact(lua_State *L, int o) {
  if (o < 0) return true;
  lua_rawgeti(L, idx_objud, o + 1);
  const bool alive = lua_type(L, -1) == LUA_TUSERDATA;
  lua_pop(L, 1);
  return alive && !ctx.objects[o].freed;
}

// The record block of object o is still alive (idx_objrec holds it only until it is collected).
bool record_alive(lua_State *L, int o) {
  lua_rawgeti(L, idx_objrec, o + 1);
  const bool alive = ctx.objects[o].block != nullptr && lua_touserdata(L, -1) == ctx.objects[o].block;
  lua_pop(L, 1);
  return alive;
}

// What a call may legitimately act on once the module's values have been changed: the objects
// of its kind among its arguments, or among the values finalizers wrote into its frame, with
// the numbers any of those read as.
struct candidates {
  int self[max_candidates];
  int other[max_candidates];
  double x2[max_candidates];
  double x3[max_candidates];
  int nself, nother, nx2, nx3;
};

void add_object(int *list, int *n, int o) {
  if (o < 0) return;
  for (int k = 0; k < *n; ++k)
    if (list[k] == o) return;
  if (*n < max_candidates) list[(*n)++] = o;
}

void add_number(double *list, int *n, double x) {
  for (int k = 0; k < *n; ++k)
    if (same_number(list[k], x)) return;
  if (*n < max_candidates) list[(*n)++] = x;
}

void add_value(lua_State *L, int idx, int kind, candidates *c, bool self, bool other, bool numbers) {
  if (self) add_object(c->self, &c->nself, table_object(L, idx, kind));
  if (other) add_object(c->other, &c->nother, table_object(L, idx, kind));
  if (numbers) {
    add_number(c->x2, &c->nx2, lua_tonumber(L, idx));
    add_number(c->x3, &c->nx3, lua_tonumber(L, idx));
  }
}

// With the private tables edited, a table that the allocator placed at a dead object's table
// address can be handed that object's record: the module ties a record to its table by address.
// No memory is at stake (the record is alive and of the kind), so such a record is a candidate.
int reused_address_object(lua_State *L, int idx, int kind) {
  if (!ctx.tampered || lua_type(L, idx) != LUA_TTABLE || table_object(L, idx, kind) >= 0) return -1;
  const void *table = lua_topointer(L, idx);
  for (int o = 0; o < ctx.object_count; ++o) {
    if (ctx.objects[o].kind != kind || !record_alive(L, o)) continue;
    for (std::size_t w = sizeof(void *); w + sizeof(void *) <= header_size; w += sizeof(void *)) {
      const void *word;
      std::memcpy(&word, ctx.objects[o].header + w, sizeof word);
      if (word == table) return o;
    }
  }
  return -1;
}

// A fresh list for what finalizers write into the frames of the call about to start.
void clear_written(lua_State *L) {
  lua_newtable(L);
  lua_rawseti(L, idx_fin, 2);
}

int written_count(lua_State *L) {
  lua_rawgeti(L, idx_fin, 2);
  const int n = static_cast<int>(lua_objlen(L, -1));
  lua_pop(L, 1);
  return n;
}

std::size_t record_size(int o) { return record_sizes[ctx.objects[o].kind]; }

bool record_is(int o, const void *bytes) { return std::memcmp(ctx.objects[o].record, bytes, record_size(o)) == 0; }

// The record of o after `m` with the candidate numbers, into *after, when it equals the real one.
bool explains(int kind, int m, int o, const candidates &c) {
  object_model &ob = ctx.objects[o];
  decltype(ob.shadow) after;
  if (m == m_init) {
    if (kind == kind_vak)
      vak_init(&after.vak);
    else
      tov_init(&after.tov);
    if (!record_is(o, &after)) return false;
  } else {
    bool found = false;
    for (int i = 0; i < c.nx2 && !found; ++i) {
      for (int j = 0; j < (kind == kind_vak ? c.nx3 : 1) && !found; ++j) {
        std::memcpy(&after, &ob.shadow, record_size(o));
        if (kind == kind_vak)
          vak_prepare(&after.vak, to_int32(c.x2[i]), to_int32(c.x3[j]));
        else
          tov_prepare(&after.tov, to_int32(c.x2[i]));
        found = record_is(o, &after);
      }
    }
    if (!found) return false;
  }
  std::memcpy(&ob.shadow, &after, record_size(o));
  return true;
}

int alive_candidates(lua_State *L, const candidates &c) {
  int n = 0;
  for (int k = 0; k < c.nself; ++k) n += record_alive(L, c.self[k]);
  for (int k = 0; k < c.nother; ++k) n += record_alive(L, c.other[k]);
  return n;
}

// The candidates' shadows taken from their records as they are now.
void resync(lua_State *L, const candidates &c) {
  for (int k = 0; k < c.nself + c.nother; ++k) {
    const int o = k < c.nself ? c.self[k] : c.other[k - c.nself];
    if (record_alive(L, o)) std::memcpy(&ctx.objects[o].shadow, ctx.objects[o].record, record_size(o));
  }
}

// The one candidate whose record differs from its shadow after the call, or -1 when none does.
int changed_candidate(lua_State *L, const candidates &c, int kind, int m) {
  int changed = -1, count = 0;
  for (int k = 0; k < c.nself; ++k) {
    const int o = c.self[k];
    if (record_alive(L, o) && !record_is(o, &ctx.objects[o].shadow)) {
      changed = o;
      ++count;
    }
  }
  if (count > 1) finding("%s %s changed %d records", kind_names[kind], method_names[m], count);
  return changed;
}

// A call judged against the candidates: it may have done nothing, or acted on one candidate
// exactly as the method does; every other record is checked unchanged by verify_records.
void judge_loose(lua_State *L, int kind, int m, int f, const candidates &c, double *result, bool *nil_result) {
  ++stats.loose_calls;
  if (m == m_next) {
    if (lua_isnil(L, f)) {
      ++stats.stateless_nexts;
      if (nil_result) *nil_result = true;
      return;
    }
    if (lua_type(L, f) != LUA_TNUMBER) finding("%s next returned a %s", kind_names[kind], luaL_typename(L, f));
    const double got = lua_tonumber(L, f);
    // A record that changed is the one that was stepped (a non-finite value leaves a record as
    // it is, so an unchanged one could explain the result too).
    const int stepped = changed_candidate(L, c, kind, m);
    for (int k = 0; k < c.nself; ++k) {
      const int o = c.self[k];
      if (!record_alive(L, o) || (stepped >= 0 && o != stepped)) continue;
      object_model &ob = ctx.objects[o];
      for (int i = 0; i < c.nx2; ++i) {
        decltype(ob.shadow) after;
        std::memcpy(&after, &ob.shadow, record_size(o));
        const double y = kind == kind_vak ? vak_next(&after.vak, c.x2[i]) : tov_next(&after.tov, c.x2[i]);
        if (same_number(y, got) && record_is(o, &after)) {
          std::memcpy(&ob.shadow, &after, record_size(o));
          ++stats.intact_nexts;
          if (result) *result = got;
          if (nil_result) *nil_result = false;
          return;
        }
      }
    }
    finding("%s next returned %.17g, which no object of its kind among its arguments gives (%d candidates, first %d%s)",
            kind_names[kind], got, c.nself, c.nself > 0 ? c.self[0] : -1,
            c.nself > 0 && !record_alive(L, c.self[0]) ? ", its record collected" : "");
  }
  int changed = 0;
  const int *list = m == m_save ? c.other : c.self;
  const int n = m == m_save ? c.nother : c.nself;
  for (int k = 0; k < n; ++k) {
    const int o = list[k];
    if (!record_alive(L, o) || record_is(o, &ctx.objects[o].shadow)) continue;
    ++changed;
    bool ok = false;
    if (m == m_init || m == m_prepare) {
      ok = explains(kind, m, o, c);
    } else {
      // save copies the first argument's record over the second's, restore the reverse.
      const int *from = m == m_save ? c.self : c.other;
      const int nfrom = m == m_save ? c.nself : c.nother;
      for (int j = 0; j < nfrom && !ok; ++j) {
        const int src = from[j];
        if (src == o || !record_alive(L, src) || !record_is(o, &ctx.objects[src].shadow)) continue;
        std::memcpy(&ctx.objects[o].shadow, &ctx.objects[src].shadow, record_size(o));
        ok = true;
      }
    }
    if (!ok) finding("%s %s changed object %d's record in a way no argument explains", kind_names[kind], method_names[m], o);
  }
  if (changed > 1) finding("%s %s changed %d records", kind_names[kind], method_names[m], changed);
}

// Calls the method of `kind` at stack position f with the nargs values after it and checks what
// it returns and does. Returns false when an injected allocation failure stopped the run; on
// success the stack is back at f - 1 and *result holds `next`'s number (or *nil_result is set).
// A call that the model cannot judge exactly (after tampering, or with finalizers acting inside
// it) counts in ctx.loose_calls, so that twin and snapshot checks stop relying on it.
bool call_method(lua_State *L, int kind, int m, int f, int nargs, double *result, bool *nil_result) {
  // First what allocates: a collection step may take a weak "rawdata" (the table's own __mode).
  clear_written(L);
  bool unsure = false;
  const int o1 = nargs >= 1 ? object_of(L, f + 1, kind, &unsure) : -1;
  const int o2 = nargs >= 2 ? object_of(L, f + 2, kind, &unsure) : -1;
  const double n2 = nargs >= 2 ? lua_tonumber(L, f + 2) : 0.0;
  const double n3 = nargs >= 3 ? lua_tonumber(L, f + 3) : 0.0;
  candidates c;
  c.nself = c.nother = c.nx2 = c.nx3 = 0;
  if (nargs >= 1) add_value(L, f + 1, kind, &c, true, false, false);
  if (nargs >= 2) add_value(L, f + 2, kind, &c, false, true, false);
  if (nargs >= 1) add_object(c.self, &c.nself, reused_address_object(L, f + 1, kind));
  if (nargs >= 2) add_object(c.other, &c.nother, reused_address_object(L, f + 2, kind));
  add_number(c.x2, &c.nx2, n2);
  add_number(c.x3, &c.nx3, n3);
  add_number(c.x2, &c.nx2, 0.0);
  add_number(c.x3, &c.nx3, 0.0);
  const long events = ctx.events, raised = ctx.raised;
  if (nil_result) *nil_result = true;
  const int alive = alive_candidates(L, c);
  const int status = lua_pcall(L, nargs, LUA_MULTRET, 0);
  if (status != 0) {
    // A finalizer's error comes out of a lookup, before the method has touched any record.
    check_error(L, status, false, raised, written_count(L) > 0);
    ++stats.loose_calls;
    return !ctx.stopped;
  }
  const int results = lua_gettop(L) - f + 1;
  if (m == m_next && results != 1) finding("%s next returned %d values", kind_names[kind], results);
  if (m != m_next && results != 0) finding("%s %s returned %d values", kind_names[kind], method_names[m], results);
  const int written = written_count(L);
  bool died = alive_candidates(L, c) < alive;
  if (ctx.tampered || ctx.events != events || written > 0 || unsure || !still_intact(L, o1) || !still_intact(L, o2)) {
    const int listed = c.nself + c.nother, alive_listed = alive_candidates(L, c);
    lua_rawgeti(L, idx_fin, 2);
    for (int k = 1; k <= written; ++k) {
      lua_rawgeti(L, -1, k);
      add_value(L, lua_gettop(L), kind, &c, true, true, true);
      lua_pop(L, 1);
    }
    lua_pop(L, 1);
    // So may a record of an object that finalizers wrote into the frame.
    if (alive_candidates(L, c) - alive_listed < c.nself + c.nother - listed) died = true;
    // Lua steps the collector as a C function returns: a record left without its holder
    // may go just after the call that used it, and what that call did can no longer be seen.
    if (died) {
      ++stats.loose_calls;
      resync(L, c);
    } else {
      judge_loose(L, kind, m, f, c, result, nil_result);
    }
    if (verbose >= 5) {
      for (int k = 0; k < ctx.object_count; ++k)
        if (record_alive(L, k) && !record_is(k, &ctx.objects[k].shadow))
          std::fprintf(stderr, "    after loose %s %s: object %d differs (self %d, other %d, written %d, died %d)\n",
                       kind_names[kind], method_names[m], k, c.nself, c.nother, written, (int)died);
    }
    lua_settop(L, f - 1);
    return true;
  }
  if (m == m_next) {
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
  } else if (o1 >= 0) {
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
  lua_settop(L, f - 1);
  return true;
}

// `next` of `kind` on the value at `self` with the number x. False when the run stopped.
bool call_next(lua_State *L, int kind, int self, double x, double *result, bool *nil_result) {
  // With the collector running at nearly every allocation, or the host's lookup stepping it,
  // each call costs a collection.
  ctx.nexts += ctx.heavy_gc || ctx.host_alloc == 2 ? 20 : 1;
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

// Every record block still alive holds its header as built and a record equal to the shadow;
// every live userdata of the module holds its own record's address, or null once freed.
void verify_records(lua_State *L) {
  for (int k = 0; k < ctx.object_count; ++k) {
    const object_model &o = ctx.objects[k];
    lua_rawgeti(L, idx_objud, k + 1);
    const bool data_alive = lua_type(L, -1) == LUA_TUSERDATA;
    lua_pop(L, 1);
    if (record_alive(L, k)) {
      // The free function (called directly, or by the collector on a "rawdata" gone) may mark
      // the block it released by clearing the seal; the rest stays.
      const bool released = (o.freed || ctx.tampered || !data_alive) &&
                            std::memcmp(o.block, zero_word, sizeof zero_word) == 0;
      const std::size_t from = released ? sizeof zero_word : 0;
      if (std::memcmp(static_cast<char *>(o.block) + from, o.header + from, header_size - from) != 0)
        finding("object %d: record header changed", k);
      if (std::memcmp(o.record, &o.shadow, record_sizes[o.kind]) != 0)
        finding("object %d (%s): record differs from its shadow", k, kind_names[o.kind]);
    }
    lua_rawgeti(L, idx_objud, k + 1);
    if (lua_type(L, -1) == LUA_TUSERDATA) {
      if (lua_objlen(L, -1) != sizeof(void *)) finding("object %d: rawdata of size %d", k, (int)lua_objlen(L, -1));
      void *p;
      std::memcpy(&p, lua_touserdata(L, -1), sizeof p);
      if (p != nullptr && p != o.record) finding("object %d: userdata holds %p instead of its record %p", k, p, o.record);
      // Once the input has edited the kind tables, the free function may refuse a userdata.
      if (!ctx.tampered && o.freed != (p == nullptr))
        finding("object %d: userdata holds %p although %s", k, p, o.freed ? "freed" : "never freed");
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

// A value into the pool of collected values, replacing the oldest once it is full.
void pool_add(lua_State *L, int idx) {
  idx = idx < 0 ? lua_gettop(L) + idx + 1 : idx;
  if (lua_isnil(L, idx)) return;
  lua_pushvalue(L, idx);
  lua_rawseti(L, idx_pool, ctx.pool_count++ % max_pool + 1);
}

void push_pool(lua_State *L, std::uint8_t b) {
  const int n = ctx.pool_count < max_pool ? ctx.pool_count : max_pool;
  if (n == 0)
    lua_pushnil(L);
  else
    lua_rawgeti(L, idx_pool, b % n + 1);
}

// The record block of the object whose table is in the slot, while it is alive; else nil.
void push_record_block(lua_State *L, int slot) {
  push_slot(L, slot);
  const int id = ident_of(L, -1);
  lua_pop(L, 1);
  if (id < 0 || id % 4 != 1)
    lua_pushnil(L);
  else
    lua_rawgeti(L, idx_objrec, id / 4 + 1);
}

// A table of the input's with the current entries of one of the module's private tables: the
// module must never take it for its own, nor write into it.
void push_private_copy(lua_State *L, std::uint8_t b) {
  lua_newtable(L);
  const int copy = lua_gettop(L);
  lua_rawgeti(L, idx_private, 1 + b % private_tables);
  const int from = copy + 1;
  lua_pushnil(L);
  while (lua_next(L, from) != 0) {
    lua_pushvalue(L, -2);
    lua_insert(L, -2);
    lua_rawset(L, copy);
  }
  lua_pop(L, 1);
}

// Remembers the table at `idx` as it is now; check_foreign fails if the module ever writes it.
void watch(lua_State *L, int idx) {
  idx = idx < 0 ? lua_gettop(L) + idx + 1 : idx;
  if (!lua_istable(L, idx)) return;
  lua_pushvalue(L, idx);
  lua_newtable(L);
  const int copy = lua_gettop(L);
  lua_pushnil(L);
  while (lua_next(L, idx) != 0) {
    lua_pushvalue(L, -2);
    lua_insert(L, -2);
    lua_rawset(L, copy);
  }
  lua_rawset(L, idx_watch);
}

// The fuzzer itself writes into the table at `idx`: no longer watched.
void unwatch(lua_State *L, int idx) {
  lua_pushvalue(L, idx);
  lua_pushnil(L);
  lua_rawset(L, idx_watch);
}

// Another library's userdata of a record block's size: the header and record of the object in
// the slot copied (its seal names the original block's address), or zeros, and as owner, if the
// input likes, that object's table (a script learns the address from tostring).
void push_forged_block(lua_State *L, std::uint8_t b) {
  const int kind = b & 1;
  const std::size_t size = header_size + record_sizes[kind];
  push_slot(L, (b >> 1) % slot_count);
  const int table = lua_gettop(L);
  const int id = ident_of(L, table);
  unsigned char *forged = static_cast<unsigned char *>(lua_newuserdata(L, size));
  std::memset(forged, 0, size);
  if (id >= 0 && id % 4 == 1 && ctx.objects[id / 4].kind == kind && record_alive(L, id / 4))
    std::memcpy(forged, ctx.objects[id / 4].block, size);
  if (b & 0x40) {  // every word after the seal
    const void *owner = lua_topointer(L, table);
    for (std::size_t at = sizeof(void *); at + sizeof owner <= header_size; at += sizeof owner)
      std::memcpy(forged + at, &owner, sizeof owner);
  }
  lua_remove(L, table);
}

// Values that only the module's private tables hold, for push_value's codes from 200 up.
void push_private_value(lua_State *L, int type) {
  const std::uint8_t b = ctx.in.byte();
  switch (type % 6) {
    case 5:
      push_forged_block(L, b);
      break;
    case 0:
      push_pool(L, b);
      break;
    case 1:
      lua_rawgeti(L, idx_private, 1 + b % private_count);
      break;
    case 2:
      push_record_block(L, b % slot_count);
      break;
    case 3:
      if (b % 3 == 2)
        lua_rawgeti(L, idx_private, private_anchor);
      else
        lua_rawgeti(L, idx_ctors, 1 + b % 3);
      break;
    default:
      push_private_copy(L, b);
      break;
  }
}

// Pushes one value chosen by the input: objects, their parts, foreign values, numbers, strings.
void push_value(lua_State *L) {
  const std::uint8_t code = ctx.in.byte();
  if (code >= 200) {
    push_private_value(L, code - 200);
    return;
  }
  const int type = code % 15;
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

// ---------------------------------------------------------------------------------------------
// The module's private values

void set_func(lua_State *L, int idx, int code) {
  if (!lua_isfunction(L, idx)) return;
  lua_pushvalue(L, idx);
  lua_pushinteger(L, code);
  lua_rawset(L, idx_funcs);
}

// The idx_funcs code of the value at `idx`, or 0.
int func_code(lua_State *L, int idx) {
  if (!lua_isfunction(L, idx)) return 0;
  lua_pushvalue(L, idx);
  lua_rawget(L, idx_funcs);
  const int code = static_cast<int>(lua_tointeger(L, -1));
  lua_pop(L, 1);
  return code;
}

void set_modval(lua_State *L, int idx, int code) {
  if (!lua_istable(L, idx)) return;
  lua_pushvalue(L, idx);
  lua_pushinteger(L, code);
  lua_rawset(L, idx_modvals);
}

// Takes in the private values of the load whose constructors the module table holds, found as a
// script finds them with debug.getfenv; the first load's also into idx_private and idx_methods.
// Returns false when its environment is the one already known.
bool capture_load(lua_State *L, bool first) {
  const int base = lua_gettop(L);
  lua_getfield(L, idx_module, "vak");
  const int vak = base + 1;
  lua_getfield(L, idx_module, "tov");
  lua_getfenv(L, vak);
  const int env = base + 3;
  lua_rawgeti(L, idx_private, private_env);
  const bool known = lua_rawequal(L, env, -1) != 0;
  lua_pop(L, 1);
  if (!lua_istable(L, env) || (known && !first)) {
    lua_settop(L, base);
    return false;
  }
  set_func(L, vak, func_ctor);
  set_func(L, vak + 1, func_ctor + 1);
  set_modval(L, env, 2);
  lua_rawgeti(L, env, 1);
  set_func(L, -1, free_slot);
  if (first) lua_rawseti(L, idx_methods, free_slot); else lua_pop(L, 1);
  if (first) {
    lua_pushvalue(L, env);
    lua_rawseti(L, idx_private, private_env);
    lua_getfield(L, LUA_REGISTRYINDEX, anchor_name);
    set_func(L, -1, func_anchor);
    lua_rawseti(L, idx_private, private_anchor);
  }
  for (int k = 0; k < 2; ++k) {
    lua_rawgeti(L, env, 2 + k);
    const int kt = lua_gettop(L);
    if (!lua_istable(L, kt)) finding("load: the module environment has no %s kind table", kind_names[k]);
    set_modval(L, kt, 2);
    lua_rawgeti(L, kt, 3);
    set_modval(L, -1, 1);
    if (first) lua_rawseti(L, idx_private, private_metatable + k); else lua_pop(L, 1);
    for (int m = 0; m < method_count; ++m) {
      lua_rawgeti(L, kt, 4 + m);
      set_func(L, -1, m == m_run ? func_run + k : k * 5 + m + 1);
      if (first) lua_rawseti(L, idx_methods, method_slot(k, m)); else lua_pop(L, 1);
    }
    lua_rawgeti(L, kt, kind_records_slot);
    const int records = lua_gettop(L);
    if (!lua_istable(L, records)) finding("load: the %s kind table has no records table", kind_names[k]);
    set_modval(L, records, 2);
    if (first) {
      lua_pushvalue(L, kt);
      lua_rawseti(L, idx_private, private_kind_table + k);
      lua_rawgeti(L, kt, 2);
      lua_rawseti(L, idx_private, private_seal + k);
      lua_pushvalue(L, records);
      lua_rawseti(L, idx_private, private_records + k);
      if (!lua_getmetatable(L, records)) finding("load: the %s records table has no metatable", kind_names[k]);
      lua_rawseti(L, idx_private, private_weak + k);
    }
    lua_settop(L, env);
  }
  lua_settop(L, base);
  return true;
}

bool is_io_metatable(lua_State *L, int idx) {
  lua_getfield(L, LUA_REGISTRYINDEX, "FILE*");
  const bool same = lua_rawequal(L, idx, -1) != 0;
  lua_pop(L, 1);
  return same;
}

// The module wrote only into its own tables: no foreign table it was handed as an environment
// (or the globals, or io's metatable) changed, and the registry holds its tables only under the
// kinds' metatable names (its metatables; the kind tables and environment never).
void check_foreign(lua_State *L) {
  lua_pushnil(L);
  while (lua_next(L, LUA_REGISTRYINDEX) != 0) {
    if (lua_istable(L, -1)) {
      lua_pushvalue(L, -1);
      lua_rawget(L, idx_modvals);
      const int code = static_cast<int>(lua_tointeger(L, -1));
      lua_pop(L, 1);
      const char *key = lua_type(L, -2) == LUA_TSTRING ? lua_tostring(L, -2) : nullptr;
      const bool named = key != nullptr && (std::strcmp(key, metatable_names[0]) == 0 || std::strcmp(key, metatable_names[1]) == 0);
      if (code == 2 || (code == 1 && !named))
        finding("the registry holds the module's own %s under %s (a %s%s)", code == 1 ? "metatable" : "table",
                key ? key : "a non-string key", luaL_typename(L, -2),
                lua_type(L, -2) == LUA_TNUMBER ? (lua_tonumber(L, -2) == 1 ? " 1" : " other than 1") : "");
    }
    lua_pop(L, 1);
  }
  lua_pushnil(L);
  while (lua_next(L, idx_watch) != 0) {
    const int table = lua_gettop(L) - 1, copy = lua_gettop(L);
    int entries = 0, copied = 0;
    lua_pushnil(L);
    while (lua_next(L, table) != 0) {
      const bool skipped = lua_type(L, -2) == LUA_TSTRING && std::strcmp(lua_tostring(L, -2), "zivade") == 0;
      if (!skipped) {
        ++entries;
        lua_pushvalue(L, -2);
        lua_rawget(L, copy);
        // NaN, which a script may store as a value, equals nothing, itself included.
        const bool nans = lua_type(L, -1) == LUA_TNUMBER && lua_type(L, -2) == LUA_TNUMBER &&
                          std::isnan(lua_tonumber(L, -1)) && std::isnan(lua_tonumber(L, -2));
        if (!nans && !lua_rawequal(L, -1, -2))
          finding("the module wrote into a foreign table %s(key %s)",
                  lua_rawequal(L, table, LUA_GLOBALSINDEX) ? "(the globals) " : is_io_metatable(L, table) ? "(io's metatable) " : "",
                  lua_type(L, -3) == LUA_TSTRING ? lua_tostring(L, -3) : luaL_typename(L, -3));
        lua_pop(L, 1);
      }
      lua_pop(L, 1);
    }
    lua_pushnil(L);
    while (lua_next(L, copy) != 0) {
      if (!(lua_type(L, -2) == LUA_TSTRING && std::strcmp(lua_tostring(L, -2), "zivade") == 0)) ++copied;
      lua_pop(L, 1);
    }
    if (entries != copied) finding("the module removed entries from a foreign table");
    lua_pop(L, 1);
  }
}

// ---------------------------------------------------------------------------------------------
// The debug library on the module's private values

// A function or userdata of the module chosen by the input (or nil).
void push_module_thing(lua_State *L, std::uint8_t what, std::uint8_t which) {
  switch (what % 8) {
    case 0:
      lua_rawgeti(L, idx_ctors, 1 + (which & 1));
      break;
    case 1:
      lua_rawgeti(L, idx_methods, 1 + which % 10);
      break;
    case 2:
      lua_rawgeti(L, idx_methods, free_slot);
      break;
    case 3:
      push_rawdata_of(L, which % slot_count);
      break;
    case 4:
      push_record_block(L, which % slot_count);
      break;
    case 5:
      push_pool(L, which);
      break;
    case 6:
      lua_rawgeti(L, idx_private, private_anchor);
      break;
    default:  // the constructor the module table holds now, of whichever load
      lua_pushstring(L, kind_names[which & 1]);
      lua_rawget(L, idx_module);
      break;
  }
}

// A replacement environment chosen by the input.
void push_environment(lua_State *L, std::uint8_t b) {
  switch (b % 10) {
    case 0:
      lua_newtable(L);
      watch(L, -1);
      break;
    case 1:
    case 2:
      lua_rawgeti(L, idx_private, (b & 0x80 ? private_records : private_kind_table) + b % 10 - 1);
      break;
    case 3:
      lua_rawgeti(L, idx_private, private_env);
      break;
    case 4:
      lua_pushvalue(L, LUA_GLOBALSINDEX);
      break;
    case 5:
      lua_getfield(L, LUA_REGISTRYINDEX, "FILE*");
      break;
    case 6:
      push_slot(L, ctx.in.byte() % slot_count);
      break;
    case 7:
      push_private_copy(L, ctx.in.byte());
      watch(L, -1);
      break;
    case 8:
      push_pool(L, ctx.in.byte());
      break;
    default:
      lua_rawgeti(L, idx_private, private_metatable + ((b >> 4) & 1));
      break;
  }
}

// The value at `idx` is one of the module's functions (of any load) or userdata ("rawdata", a
// record block, a kind seal). Other libraries' values are left alone: io reads its close
// function from its userdata's environment, so debug.setfenv(io.stdout, {}) crashes stock Lua.
bool module_value(lua_State *L, int idx) {
  if (lua_isfunction(L, idx)) return func_code(L, idx) != 0;
  if (lua_type(L, idx) != LUA_TUSERDATA) return false;
  if (userdata_object(L, idx) >= 0) return true;
  for (int k = 0; k < 2; ++k) {
    lua_rawgeti(L, idx_private, private_seal + k);
    const bool seal = lua_rawequal(L, idx, -1) != 0;
    lua_pop(L, 1);
    if (seal) return true;
  }
  for (int k = 0; k < ctx.object_count; ++k)
    if (record_alive(L, k) && lua_touserdata(L, idx) == ctx.objects[k].block) return true;
  return false;
}

// debug.getfenv on a function or userdata of the module, its result collected; then, unless
// the input only looks, debug.setfenv with another table.
void act_setfenv(lua_State *L) {
  const std::uint8_t what = ctx.in.byte(), which = ctx.in.byte(), env = ctx.in.byte();
  push_module_thing(L, what, which);
  const int target = lua_gettop(L);
  lua_getfenv(L, target);
  pool_add(L, -1);
  lua_pop(L, 1);
  if (env & 0x80) return;
  push_environment(L, env);
  if (!lua_istable(L, -1) || !module_value(L, target)) return;
  // A function's environment leads it to records; a "rawdata" userdata's holds its record.
  if (lua_setfenv(L, target)) ctx.tampered = true;
}

// A value at `idx` that Lua takes as a table key (neither nil nor NaN).
bool usable_key(lua_State *L, int idx) {
  if (lua_isnil(L, idx)) return false;
  return lua_type(L, idx) != LUA_TNUMBER || !std::isnan(lua_tonumber(L, idx));
}

// The key of an object's weak entry in its records table: its table, or with 0x40 its "rawdata"
// (which is no key there: the entry is then a stray one).
void push_entry_key(lua_State *L, std::uint8_t b) {
  if (b & 0x40)
    push_rawdata_of(L, b % slot_count);
  else
    push_slot(L, b % slot_count);
}

// Edits of the module's private tables, as reached through debug.getfenv.
void act_private(lua_State *L) {
  const std::uint8_t which = ctx.in.byte(), edit = ctx.in.byte(), a = ctx.in.byte(), b = ctx.in.byte();
  const int kind = which & 1;
  lua_rawgeti(L, idx_private, 1 + which % private_tables);
  const int p = lua_gettop(L);
  lua_rawgeti(L, idx_private, private_records + kind);
  const int kt = p + 1;
  ctx.tampered = true;
  switch (edit % 10) {
    case 0:  // an integer slot removed
      lua_pushnil(L);
      lua_rawseti(L, p, 1 + a % 16);
      break;
    case 1:  // replaced
      push_value(L);
      lua_rawseti(L, p, 1 + a % 16);
      break;
    case 2:  // two slots swapped
      lua_rawgeti(L, p, 1 + a % 16);
      lua_rawgeti(L, p, 1 + b % 16);
      lua_rawseti(L, p, 1 + a % 16);
      lua_rawseti(L, p, 1 + b % 16);
      break;
    case 3:  // one slot of the other kind's table (or of the environment) moved here
      lua_rawgeti(L, idx_private, 1 + b % private_tables);
      lua_rawgeti(L, -1, 1 + a % 16);
      lua_rawseti(L, p, 1 + a % 16);
      break;
    case 4:  // a weak entry removed
      push_entry_key(L, a);
      lua_pushnil(L);
      if (usable_key(L, -2)) lua_rawset(L, kt);
      break;
    case 5:  // a record block moved (or copied) to another object's table or "rawdata"
      push_entry_key(L, b);
      push_entry_key(L, a);
      lua_rawget(L, kt);
      if (usable_key(L, -2)) lua_rawset(L, kt);
      if (b & 0x80) {
        push_entry_key(L, a);
        lua_pushnil(L);
        if (usable_key(L, -2)) lua_rawset(L, kt);
      }
      break;
    case 6:  // a weak entry set to a value of the input's
      push_entry_key(L, a);
      push_value(L);
      if (usable_key(L, -2)) lua_rawset(L, kt);
      break;
    case 7: {  // the records table's weak metatable replaced
      const int m = a % 5;
      if (m == 0) {
        lua_pushnil(L);
      } else if (m == 4) {
        lua_rawgeti(L, idx_private, private_weak + kind);
      } else {
        lua_newtable(L);
        lua_pushstring(L, m == 1 ? "v" : m == 2 ? "kv" : "");
        lua_setfield(L, -2, "__mode");
      }
      lua_setmetatable(L, kt);
      break;
    }
    case 8: {  // its mode changed in place
      lua_rawgeti(L, idx_private, private_weak + kind);
      const int m = a % 4;
      if (m == 3)
        lua_pushnil(L);
      else
        lua_pushstring(L, m == 0 ? "k" : m == 1 ? "v" : "kv");
      lua_setfield(L, -2, "__mode");
      break;
    }
    default:  // an entry moved to the other kind's records table
      lua_rawgeti(L, idx_private, private_records + 1 - kind);
      push_entry_key(L, a);
      lua_pushvalue(L, -1);
      lua_rawget(L, kt);
      if (usable_key(L, -2)) lua_rawset(L, -3);
      break;
  }
}

// pairs() over a private table, or over the environment of a function or userdata of the
// module: keys and values join the pool, for use as arguments.
void act_collect(lua_State *L) {
  const std::uint8_t which = ctx.in.byte(), b = ctx.in.byte();
  if (which & 0x80) {
    push_module_thing(L, which, b);
    lua_getfenv(L, -1);
  } else {
    lua_rawgeti(L, idx_private, 1 + which % private_tables);
  }
  const int t = lua_gettop(L);
  if (!lua_istable(L, t)) return;
  int taken = 0;
  lua_pushnil(L);
  while (taken < 24 && lua_next(L, t) != 0) {
    pool_add(L, -2);
    pool_add(L, -1);
    lua_pop(L, 1);
    ++taken;
  }
}

// ---------------------------------------------------------------------------------------------
// Finalizers made by the input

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

int run(lua_State *L);
int fuzz_finalizer(lua_State *L);

// The function at stack level `level` is one of the module's: a C function that is neither
// the run nor a finalizer (the target calls no other C function through Lua).
bool module_frame(lua_State *L, int level, lua_Debug *ar) {
  if (lua_getstack(L, level, ar) == 0) return false;
  lua_getinfo(L, "f", ar);
  const lua_CFunction f = lua_tocfunction(L, -1);
  lua_pop(L, 1);
  return f != nullptr && f != run && f != fuzz_finalizer;
}

// debug.setlocal on the slots ("(*temporary)") of a module frame.
void write_slots(lua_State *L, lua_Debug *ar, const finalizer_config &cfg, long serial) {
  const int values = static_cast<int>(lua_objlen(L, 2));
  if (values == 0) return;
  const int first = cfg.slot & 15 ? cfg.slot & 15 : 1;
  const int last = cfg.slot & 15 ? first : 15;
  lua_rawgeti(L, lua_upvalueindex(3), 2);
  const int written = lua_gettop(L);
  for (int n = first; n <= last; ++n) {
    const int count = static_cast<int>(lua_objlen(L, written));
    if (count >= max_written) break;
    const int v = 1 + (cfg.value + serial + n) % values;
    lua_rawgeti(L, 2, v);
    const char *name = lua_setlocal(L, ar, n);
    if (name == nullptr) break;
    if (std::strcmp(name, "(*temporary)") != 0) finding("a module frame has a local named %s", name);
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
    const void *address = lua_type(L, -1) == LUA_TUSERDATA && lua_objlen(L, -1) > 0 ? lua_touserdata(L, -1) : nullptr;
    lua_pop(L, 1);
    if (address == nullptr) continue;
    ++ctx.proxy_swaps;
    lua_pushboolean(L, 0);
    lua_setlocal(L, ar, n);
    lua_gc(L, LUA_GCCOLLECT, 0);
    // The misses stay alive, so that each new one takes the next parked block of the class.
    lua_createtable(L, max_proxies, 0);
    const int misses = lua_gettop(L);
    bool landed = false;
    for (int k = 1; k <= max_proxies && !landed; ++k) {
      landed = lua_newuserdata(L, 0) == address;
      if (!landed) lua_rawseti(L, misses, k);
    }
    if (!landed) lua_pushboolean(L, 0);
    lua_pushvalue(L, -1);
    lua_setlocal(L, ar, n);
    if (verbose >= 4) std::fprintf(stderr, "    slot %d of a module frame := %s\n", n, landed ? "a proxy at its userdata's address" : "false");
    const int count = static_cast<int>(lua_objlen(L, written));
    if (count < max_written) lua_rawseti(L, written, count + 1);
    lua_settop(L, written);
    if (landed) ++stats.proxies;
    ++ctx.events;
    ++stats.slot_writes;
    ctx.tampered = true;
  }
  lua_settop(L, written - 1);
}

int finalizer_object(const finalizer_config &cfg, long serial) {
  if (ctx.object_count == 0) return -1;
  return static_cast<int>((cfg.target + (cfg.mode & fin_rotate ? serial : 0)) % ctx.object_count);
}

// Upvalues: 1 idx_objud, 2 idx_methods, 3 idx_fin, 4 idx_private (the run's stack slots are
// out of reach from the finalizer's own frame). Its environment holds the values it writes.
int fuzz_finalizer(lua_State *L) {
  finalizer_config cfg;
  if (!ctx.running || lua_type(L, 1) != LUA_TUSERDATA || lua_objlen(L, 1) != sizeof cfg) return 0;
  std::memcpy(&cfg, lua_touserdata(L, 1), sizeof cfg);
  if (cfg.magic != finalizer_magic || ctx.finalizer_runs >= finalizer_budget) return 0;
  const long serial = ctx.finalizer_runs++;
  lua_settop(L, 1);
  lua_getfenv(L, 1);
  if (!lua_istable(L, 2)) return 0;
  if (cfg.mode & fin_renew) {
    std::memcpy(lua_newuserdata(L, sizeof cfg), &cfg, sizeof cfg);
    lua_getmetatable(L, 1);
    lua_setmetatable(L, -2);
    lua_pushvalue(L, 2);
    lua_setfenv(L, -2);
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
        lua_setfenv(L, data);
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

// Finalizers (newproxy(true) with a "__gc"), dropped at once: each runs at the next cycle, and
// with fin_renew at every cycle after.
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
    std::memcpy(lua_newuserdata(L, sizeof cfg), &cfg, sizeof cfg);
    lua_rawgeti(L, idx_fin, 1);
    lua_setmetatable(L, -2);
    lua_pushvalue(L, env);
    lua_setfenv(L, -2);
    lua_pop(L, 1);
  }
}

// collectgarbage("setpause"/"setstepmul"): a collection at nearly every allocation.
void act_gc_pace(lua_State *L) {
  static const int pauses[] = {0, 1, 10, 50, 100, 200};
  static const int multipliers[] = {1, 50, 200, 1000, 100000, 1000000};
  const std::uint8_t b = ctx.in.byte();
  lua_gc(L, LUA_GCSETPAUSE, pauses[b % 6]);
  lua_gc(L, LUA_GCSETSTEPMUL, multipliers[(b / 6) % 6]);
  ctx.heavy_gc = pauses[b % 6] < 100;
}

void act_host_alloc(lua_State *) { ctx.host_alloc = ctx.in.byte() % 3; }

// From now on freed blocks come back at once, as with FUZZ_REUSE=1, so that the input itself
// can make a table or record take a freed one's address.
void act_reuse(lua_State *) { heap.reuse = true; }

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
  old_action_count,
  // Reached by opcodes from 200 up, so that the older inputs keep their meaning.
  a_setfenv = old_action_count,
  a_private,
  a_collect,
  a_finalizer,
  a_gc_pace,
  a_anchor,
  a_host_alloc,
  a_reuse,
  a_run,
  action_count
};
constexpr int first_new_opcode = 200;

void register_object(lua_State *L, int kind, int table, int data, int block) {
  const int o = ctx.object_count++;
  object_model &m = ctx.objects[o];
  m.kind = kind;
  m.freed = false;
  std::memcpy(&m.record, lua_touserdata(L, data), sizeof m.record);
  m.block = block != 0 ? lua_touserdata(L, block) : nullptr;
  if (m.block != nullptr) std::memcpy(m.header, m.block, header_size);
  shadow_init(m);
  // A new object's record is in its reset state before any init.
  if (m.record == nullptr || (m.block != nullptr && std::memcmp(m.record, &m.shadow, record_sizes[kind]) != 0))
    finding("new %s object: record is not in its reset state", kind_names[kind]);
  lua_pushvalue(L, table);
  lua_pushinteger(L, 4 * o + 1);
  lua_rawset(L, idx_ident);
  lua_pushvalue(L, data);
  lua_pushinteger(L, 4 * o + 2);
  lua_rawset(L, idx_ident);
  lua_pushvalue(L, data);
  lua_rawseti(L, idx_objud, o + 1);
  if (block == 0) return;
  lua_pushvalue(L, block);
  lua_rawseti(L, idx_objrec, o + 1);
}

// Finds a new object's parts as a script would, through the environment `env` its constructor
// had: the kind table, the field it names "rawdata" in, and the block that userdata's
// environment holds.
// Pushes the userdata and the block and returns true when they fit: a pointer-sized userdata
// holding the address of the record that follows the block's header.
bool find_parts(lua_State *L, int env, int kind, int table) {
  const int base = lua_gettop(L);
  if (lua_istable(L, env)) {
    lua_rawgeti(L, env, 2 + kind);
    const int kt = base + 1;
    if (lua_istable(L, kt)) {
      lua_rawgeti(L, kt, 1);
      lua_rawget(L, table);
      const int data = base + 2;
      // The record block is the first entry of the userdata's environment.
      if (lua_type(L, data) == LUA_TUSERDATA) {
        lua_getfenv(L, data);
        lua_rawgeti(L, -1, 1);
        lua_remove(L, -2);
      } else {
        lua_pushnil(L);
      }
      const int block = base + 3;
      if (lua_type(L, data) == LUA_TUSERDATA && lua_objlen(L, data) == sizeof(void *) &&
          lua_type(L, block) == LUA_TUSERDATA && lua_objlen(L, block) > record_sizes[kind] &&
          lua_objlen(L, block) - record_sizes[kind] <= max_header) {
        void *held;
        std::memcpy(&held, lua_touserdata(L, data), sizeof held);
        const std::size_t header = lua_objlen(L, block) - record_sizes[kind];
        if (held == static_cast<char *>(lua_touserdata(L, block)) + header) {
          header_size = header;
          lua_remove(L, kt);
          return true;
        }
      }
    }
  }
  lua_settop(L, base);
  return false;
}

// Checks a constructor's result at `table`, built with the environment at `env`. Before any
// tampering: exactly the six fields, the kind's shared methods, and the free function as the
// "__gc" of the userdata's metatable.
void check_new_object(lua_State *L, int kind, int table, int env, bool exact) {
  if (lua_type(L, table) != LUA_TTABLE) finding("%s constructor returned a %s", kind_names[kind], luaL_typename(L, table));
  if (exact) {
    if (lua_getmetatable(L, table)) finding("%s object has a metatable", kind_names[kind]);
    int fields = 0;
    lua_pushnil(L);
    while (lua_next(L, table) != 0) {
      ++fields;
      lua_pop(L, 1);
    }
    if (fields != 1 + method_count) finding("%s object has %d fields", kind_names[kind], fields);
    for (int m = 0; m < method_count; ++m) {
      lua_getfield(L, table, method_names[m]);
      push_method(L, kind, m);
      if (!lua_rawequal(L, -1, -2)) finding("%s object: %s is not the kind's shared method", kind_names[kind], method_names[m]);
      lua_pop(L, 2);
    }
    lua_getfield(L, table, "rawdata");
    const int data = lua_gettop(L);
    if (lua_type(L, data) != LUA_TUSERDATA || lua_objlen(L, data) != sizeof(void *))
      finding("%s object: rawdata is not a pointer-sized userdata", kind_names[kind]);
    if (!lua_getmetatable(L, data)) finding("%s rawdata has no metatable", kind_names[kind]);
    lua_pushliteral(L, "__gc");
    lua_rawget(L, -2);
    if (!is_free_function(L, lua_gettop(L))) finding("%s rawdata metatable: __gc is not the free function", kind_names[kind]);
    lua_settop(L, data - 1);
  }
  if (find_parts(L, env, kind, table)) {
    register_object(L, kind, table, lua_gettop(L) - 1, lua_gettop(L));
    lua_pop(L, 2);
    return;
  }
  // After tampering, the collector (stepped as the constructor returns) may already have taken
  // a record whose holder is gone; the object then has no state the model can see.
  if (exact) finding("new %s object: no record block found for its rawdata", kind_names[kind]);
  if (!lua_istable(L, env)) return;
  lua_rawgeti(L, env, 2 + kind);
  lua_istable(L, -1) ? lua_rawgeti(L, -1, 1) : lua_pushliteral(L, "rawdata");
  lua_rawget(L, table);
  if (lua_type(L, -1) != LUA_TUSERDATA || lua_objlen(L, -1) != sizeof(void *)) {
    lua_pop(L, 2);
    return;
  }
  register_object(L, kind, table, lua_gettop(L), 0);
  lua_pop(L, 2);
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
  lua_getfenv(L, -1);
  lua_insert(L, -2);
  const int env = lua_gettop(L) - 1;
  const int f = env + 1;
  const int nargs = (how >> 1) % 3;  // constructors ignore their arguments
  for (int k = 0; k < nargs; ++k) push_value(L);
  clear_written(L);
  const long events = ctx.events, raised = ctx.raised;
  const int status = lua_pcall(L, nargs, LUA_MULTRET, 0);
  const bool disturbed = ctx.tampered || ctx.events != events || written_count(L) > 0;
  if (status != 0) {
    check_error(L, status, disturbed, raised, written_count(L) > 0);
    return;
  }
  if (lua_gettop(L) != f) finding("%s constructor returned %d values", kind_names[kind], lua_gettop(L) - f + 1);
  if (verbose >= 4) std::fprintf(stderr, "object table %p\n", lua_topointer(L, f));
  check_new_object(L, kind, f, env, !disturbed);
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
  // or a foreign table with grafted methods), of whichever load it comes from.
  bool own = false;
  if ((how & 4) && nargs >= 1 && lua_type(L, first) == LUA_TTABLE) {
    lua_pushstring(L, method_names[m]);
    lua_rawget(L, first);
    const int code = func_code(L, -1);
    if (code >= 1 && code <= 10 && (code - 1) % 5 == m) {
      kind = (code - 1) / 5;
      own = true;
    } else {
      lua_pop(L, 1);
    }
  }
  if (!own) push_method(L, kind, m);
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

// Steps a copy of object o's shadow through xs, into *after; returns the last result.
double run_copy(int o, const double *xs, int n, decltype(object_model::shadow) *after, double *ys) {
  const object_model &ob = ctx.objects[o];
  std::memcpy(after, &ob.shadow, record_sizes[ob.kind]);
  double y = 0.0;
  for (int i = 0; i < n; ++i) {
    y = ob.kind == kind_vak ? vak_next(&after->vak, xs[i]) : tov_next(&after->tov, xs[i]);
    ys[i] = y;
  }
  return y;
}

// obj:run(values, out, first, last), the batch method: the same results as a `next` per value
// of values[first..last] (first 1 and last #values when missing; nothing unless both lie in
// 1..#values), each stored in out[i] when out is a table, and the last one returned; nil without
// state or with nothing to feed.
void act_run(lua_State *L) {
  push_value(L);
  const int self = lua_gettop(L);
  const int kind = kind_for(L, self, ctx.in.byte());
  const int count = make_values();
  const std::uint8_t how = ctx.in.byte();
  lua_createtable(L, count, 0);
  const int values = self + 1;
  for (int i = 0; i < count; ++i) {
    lua_pushnumber(L, ctx.values[i]);
    lua_rawseti(L, values, i + 1);
  }
  if (how & 1) {  // one entry of any kind: a numeric string, a table, nil (a hole)
    const int at = 1 + ctx.in.byte() % count;
    push_value(L);
    lua_rawseti(L, values, at);
  }
  switch ((how >> 1) % 4) {
    case 0:
      lua_pushnil(L);
      break;
    case 1:
      lua_newtable(L);
      break;
    case 2:
      lua_pushvalue(L, values);
      break;
    default:
      push_value(L);
      break;
  }
  const int out = values + 1;
  const std::int64_t length = static_cast<std::int64_t>(lua_objlen(L, values));
  std::int64_t range[2] = {1, length};
  bool in_range = true;
  for (int k = 0; k < 2; ++k) {
    if (how & (8 << k)) {
      const int bound = static_cast<int>(ctx.in.byte() % (count + 12)) - 4;
      lua_pushnumber(L, bound + (how & 32 ? 0.75 : 0.0));
      range[k] = to_int32(bound + (how & 32 ? 0.75 : 0.0));
      // A bound that is no index of values feeds nothing.
      if (range[k] < 1 || range[k] > length) in_range = false;
    } else {
      lua_pushnil(L);
    }
  }
  if (!ctx.methods_captured[kind]) return;
  const std::int64_t first = range[0], last = range[1];
  const int n = in_range && first <= last ? static_cast<int>(last - first + 1) : 0;
  double xs[max_feed + 32], ys[max_feed + 32];
  for (int i = 0; i < n; ++i) {
    lua_rawgeti(L, values, static_cast<int>(first + i));
    xs[i] = lua_tonumber(L, -1);
    lua_pop(L, 1);
  }
  const bool has_out = lua_istable(L, out);
  if (has_out) {
    unwatch(L, out);
    lua_pushvalue(L, out);
    lua_rawget(L, idx_modvals);
    if (!lua_isnil(L, -1)) ctx.tampered = true;  // the module's own table as "out": it writes it
    lua_pop(L, 1);
  }
  ctx.nexts += n * (ctx.heavy_gc || ctx.host_alloc == 2 ? 2 : 1) + 1;

  clear_written(L);  // before the model looks: it allocates
  const long events = ctx.events, raised = ctx.raised;
  bool unsure = false;
  const int o1 = object_of(L, self, kind, &unsure);
  candidates c;
  c.nself = c.nother = c.nx2 = c.nx3 = 0;
  add_value(L, self, kind, &c, true, false, false);
  const int alive = alive_candidates(L, c);
  push_method(L, kind, m_run);
  const int f = lua_gettop(L);
  for (int k = self; k <= out + 2; ++k) lua_pushvalue(L, k);
  const int status = lua_pcall(L, 5, LUA_MULTRET, 0);
  if (status != 0) {
    check_error(L, status, false, raised, written_count(L) > 0);
    ++stats.loose_calls;
    return;
  }
  if (lua_gettop(L) != f) finding("%s run returned %d values", kind_names[kind], lua_gettop(L) - f + 1);
  const int written = written_count(L);
  const bool loose = ctx.tampered || ctx.events != events || written > 0 || unsure || !still_intact(L, o1);
  if (loose && alive_candidates(L, c) < alive) {  // see call_method
    ++stats.loose_calls;
    resync(L, c);
    return;
  }
  int acted = -1;
  decltype(object_model::shadow) after;
  if (lua_isnil(L, f)) {
    if (!loose && o1 >= 0 && n > 0) finding("%s run on object %d returned nil", kind_names[kind], o1);
  } else {
    if (lua_type(L, f) != LUA_TNUMBER) finding("%s run returned a %s", kind_names[kind], luaL_typename(L, f));
    const double got = lua_tonumber(L, f);
    if (!loose && (o1 < 0 || n == 0)) finding("%s run without state or values returned %.17g", kind_names[kind], got);
    const int stepped = changed_candidate(L, c, kind, m_run);
    for (int k = 0; k < c.nself && acted < 0 && n > 0; ++k) {
      const int o = c.self[k];
      if ((!loose && o != o1) || !record_alive(L, o) || (stepped >= 0 && o != stepped)) continue;
      const double y = run_copy(o, xs, n, &after, ys);
      if (same_number(y, got) && record_is(o, &after)) acted = o;
    }
    if (acted < 0 && !(loose && written > 0))
      finding("%s run returned %.17g, which no object of its kind among its arguments gives", kind_names[kind], got);
  }
  if (acted >= 0) {
    std::memcpy(&ctx.objects[acted].shadow, &after, record_sizes[kind]);
    stats.intact_nexts += n;
    if (has_out && written == 0) {  // a finalizer may have put another table in out's slot
      for (int i = 0; i < n; ++i) {
        lua_rawgeti(L, out, static_cast<int>(first + i));
        if (lua_type(L, -1) != LUA_TNUMBER || !same_number(lua_tonumber(L, -1), ys[i]))
          finding("%s run: out[%d] is not the %d-th result", kind_names[kind], (int)(first + i), i + 1);
        lua_pop(L, 1);
      }
    }
  } else if (loose && written > 0) {
    // Finalizers replaced this call's arguments: the objects it may have acted on are taken
    // as they are now; every other record is still checked unchanged.
    ++stats.loose_calls;
    lua_rawgeti(L, idx_fin, 2);
    for (int k = 1; k <= written; ++k) {
      lua_rawgeti(L, -1, k);
      add_value(L, lua_gettop(L), kind, &c, true, false, false);
      lua_pop(L, 1);
    }
    for (int k = 0; k < c.nself; ++k)
      if (record_alive(L, c.self[k]))
        std::memcpy(&ctx.objects[c.self[k]].shadow, ctx.objects[c.self[k]].record, record_sizes[kind]);
  }
  if (loose) ++stats.loose_calls;
}

void set_rawdata(lua_State *L, int table, int value) {
  unwatch(L, table);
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
    case 3:  // remove the free function: the records are Lua's, so nothing leaks
      push_registry_metatable(L, kind);
      if (lua_type(L, -1) == LUA_TTABLE) {
        unwatch(L, lua_gettop(L));  // it may be io's metatable, put there by the input
        lua_pushnil(L);
        lua_setfield(L, -2, "__gc");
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
        unwatch(L, lua_gettop(L));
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
  // Only calls the model judges exactly: after tampering an object may be without state.
  const long loose = stats.loose_calls;
  if (!call_pair(L, kind, m_save, a, b)) return;
  const int oa = object_of(L, a, kind), ob = object_of(L, b, kind);
  const bool twins = oa >= 0 && ob >= 0 && oa != ob;
  for (int i = 0; i < count && ctx.nexts < next_budget; ++i) {
    double ra = 0, rb = 0;
    bool na = false, nb = false;
    // A weak "rawdata" (the table's own __mode) may go with any collection step.
    const bool before = object_of(L, a, kind) >= 0 && object_of(L, b, kind) >= 0;
    if (!call_next(L, kind, a, ctx.values[i], &ra, &na)) return;
    if (!call_next(L, kind, b, ctx.values[i], &rb, &nb)) return;
    const bool after = object_of(L, a, kind) >= 0 && object_of(L, b, kind) >= 0;
    if (twins && before && after && stats.loose_calls == loose && (na || nb || !same_number(ra, rb)))
      finding("%s twin %d: %.17g%s != %.17g%s (objects %d and %d, now %d and %d)", kind_names[kind], i, ra, na ? " (nil)" : "",
              rb, nb ? " (nil)" : "", oa, ob, object_of(L, a, kind), object_of(L, b, kind));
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
  const long loose = stats.loose_calls;
  if (!call_pair(L, kind, m_save, a, b)) return;
  bool snapshot = object_of(L, a, kind) >= 0 && object_of(L, b, kind) >= 0 && !lua_rawequal(L, a, b);
  int fed = 0;
  for (; fed < count && ctx.nexts < next_budget; ++fed) {
    bool nil_result = false;
    if (!call_next(L, kind, a, ctx.values[fed], &ctx.outputs[fed], &nil_result)) return;
    if (nil_result || object_of(L, a, kind) < 0) snapshot = false;
  }
  if (object_of(L, b, kind) < 0) snapshot = false;
  if (!call_pair(L, kind, m_restore, a, b)) return;
  if (object_of(L, a, kind) < 0 || object_of(L, b, kind) < 0) snapshot = false;
  for (int i = 0; i < fed; ++i) {
    double r = 0;
    bool nil_result = false;
    if (object_of(L, a, kind) < 0) snapshot = false;
    if (!call_next(L, kind, a, ctx.values[i], &r, &nil_result)) return;
    if (object_of(L, a, kind) < 0) snapshot = false;
    if (snapshot && stats.loose_calls == loose && (nil_result || !same_number(r, ctx.outputs[i])))
      finding("%s snapshot replay %d: %.17g != %.17g", kind_names[kind], i, r, ctx.outputs[i]);
  }
}

// One kind's five methods put into a table (an object of either kind or a foreign table).
void act_graft(lua_State *L) {
  push_slot(L, ctx.in.byte() % slot_count);
  const int table = lua_gettop(L);
  const int kind = ctx.in.byte() & 1;
  if (lua_type(L, table) != LUA_TTABLE || !ctx.methods_captured[kind]) return;
  unwatch(L, table);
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

// luaopen_zivade again, with the global "zivade" kept, removed, or replaced. A load that finds
// its earlier environment changed builds a new one, whose private values join the model.
void reopen(lua_State *L, int choice) {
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
  clear_written(L);
  const long events = ctx.events, raised = ctx.raised;
  const int status = lua_pcall(L, 0, 1, 0);
  if (status != 0) {
    const char *message = lua_tostring(L, -1);
    if (status == LUA_ERRMEM || !message || std::strcmp(message, "the vaklua library is not registered") != 0 || table)
      check_error(L, status, ctx.tampered || ctx.events != events || written_count(L) > 0, raised, written_count(L) > 0);
    return;
  }
  // Finalizers that rewrote the load's slots may have changed what it returns.
  if (written_count(L) > 0) return;
  if (!table) finding("reopening with a global zivade that is not a table succeeded");
  // The table registered: the loaded one when there is one, else the global, as luaL_register.
  const int result = lua_gettop(L);
  lua_getfield(L, LUA_REGISTRYINDEX, "_LOADED");
  if (lua_istable(L, -1)) lua_getfield(L, -1, "zivade"); else lua_pushnil(L);
  if (!lua_istable(L, -1)) lua_pushvalue(L, global);
  if (!lua_rawequal(L, result, -1)) finding("reopening returned another table than the one registered");
  lua_settop(L, result);
  // The constructors are registered into the loaded table again (unless the input gave that table
  // a metatable: weak values, say, let the collector take them at once, as with any table).
  const bool plain_module = !lua_getmetatable(L, idx_module);
  if (!plain_module) lua_pop(L, 1);
  for (int k = 0; plain_module && k < 2; ++k) {
    lua_pushstring(L, kind_names[k]);
    lua_rawget(L, idx_module);
    if (!lua_iscfunction(L, -1)) finding("after reopening, module table: %s is not a C function", kind_names[k]);
    lua_pop(L, 1);
  }
  // A new environment: only after the input changed the old one (or its registry anchor).
  if (capture_load(L, false) && !ctx.tampered) finding("reopening built a new environment for an intact one");
}

void act_reopen(lua_State *L) { reopen(L, ctx.in.byte() % 5); }

// The registry's anchor of the module environment removed, replaced, or its function's
// environment replaced; then, if the input likes, the module reopened.
void act_anchor(lua_State *L) {
  const std::uint8_t choice = ctx.in.byte(), env = ctx.in.byte(), then = ctx.in.byte();
  ctx.tampered = true;
  if (choice % 7 == 6) {
    lua_getfield(L, LUA_REGISTRYINDEX, anchor_name);
    const int anchor = lua_gettop(L);
    push_environment(L, env);
    if (lua_isfunction(L, anchor) && lua_istable(L, -1)) lua_setfenv(L, anchor);
  } else {
    lua_pushstring(L, anchor_name);
    switch (choice % 7) {
      case 0:
        lua_pushnil(L);
        break;
      case 1:
        lua_pushnumber(L, 5);
        break;
      case 2:
        lua_newtable(L);
        break;
      case 3:
        lua_rawgeti(L, idx_methods, free_slot);
        break;
      case 4:
        lua_rawgeti(L, idx_private, private_anchor);
        break;
      default:
        lua_rawgeti(L, idx_methods, 1 + env % 10);
        break;
    }
    lua_rawset(L, LUA_REGISTRYINDEX);
  }
  if (then & 1) reopen(L, (then >> 1) % 5);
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
  if (verbose >= 4) std::fprintf(stderr, "foreign table %p\n", lua_topointer(L, table));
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
    act_table_metatable, act_reopen, act_fail, act_foreign_table, act_setfenv, act_private, act_collect,
    act_finalizer, act_gc_pace, act_anchor, act_host_alloc, act_reuse, act_run};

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

#ifdef FUZZ_HOST_COOKIES
void make_cookie_store(lua_State *L);
#endif

// Runs inside lua_cpcall: an allocation failure anywhere ends the run with LUA_ERRMEM. No local
// here or below has a destructor, so Lua's longjmp may cross every frame.
int run(lua_State *L) {
  lua_settop(L, 1);
  if (!lua_checkstack(L, 64)) finding("no stack");
#ifdef FUZZ_HOST_COOKIES
  make_cookie_store(L);
#endif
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
  lua_newtable(L);  // idx_private
  lua_newtable(L);  // idx_pool
  lua_newtable(L);  // idx_objrec
  lua_createtable(L, 0, 1);
  lua_pushliteral(L, "v");
  lua_setfield(L, -2, "__mode");
  lua_setmetatable(L, idx_objrec);
  lua_newtable(L);  // idx_funcs
  lua_newtable(L);  // idx_fin
  lua_newtable(L);  // idx_watch
  lua_createtable(L, 0, 1);
  lua_pushliteral(L, "k");
  lua_setfield(L, -2, "__mode");
  lua_setmetatable(L, idx_watch);
  lua_newtable(L);  // idx_modvals
  lua_createtable(L, 0, 1);
  lua_pushliteral(L, "k");
  lua_setfield(L, -2, "__mode");
  lua_setmetatable(L, idx_modvals);
  if (lua_gettop(L) != idx_base) finding("stack layout");
  check_module_table(L);
  capture_load(L, true);
  ctx.methods_captured[0] = ctx.methods_captured[1] = ctx.free_captured = true;
  // The finalizers' metatable; its "__gc" reaches the model through upvalues.
  lua_newtable(L);
  lua_pushvalue(L, idx_objud);
  lua_pushvalue(L, idx_methods);
  lua_pushvalue(L, idx_fin);
  lua_pushvalue(L, idx_private);
  lua_pushcclosure(L, fuzz_finalizer, 4);
  lua_setfield(L, -2, "__gc");
  lua_rawseti(L, idx_fin, 1);
  clear_written(L);
  lua_pushvalue(L, LUA_GLOBALSINDEX);
  watch(L, -1);
  lua_getfield(L, LUA_REGISTRYINDEX, "FILE*");
  watch(L, -1);
  lua_settop(L, idx_base);
  ctx.running = true;

  while (!ctx.in.done() && !ctx.stopped) {
    const std::uint8_t opcode = ctx.in.byte();
    const int a = opcode >= first_new_opcode
                      ? old_action_count + (opcode - first_new_opcode) % (action_count - old_action_count)
                      : opcode % old_action_count;
    const long intact = stats.intact_nexts, stateless = stats.stateless_nexts;
    if (verbose >= 3) std::fprintf(stderr, "  > %s\n", action_names[a]);
    actions[a](L);
    if (verbose >= 2)
      std::fprintf(stderr, "  %-16s next on objects +%ld, without state +%ld, objects %d\n", action_names[a],
                   stats.intact_nexts - intact, stats.stateless_nexts - stateless, ctx.object_count);
    if (ctx.stopped) break;
    lua_settop(L, idx_base);
    verify_records(L);
    check_foreign(L);
  }
  ctx.running = false;
  return 0;
}

}  // namespace

#ifdef FUZZ_HOST_COOKIES
// The host's cookie pair: a registry table with weak keys. Checks every call's tag and index.
namespace {
char cookie_store_key;

// Made before the module is loaded, so that neither function of the pair makes it: a finalizer
// running in that allocation could replace the slot it is built in.
void make_cookie_store(lua_State *L) {
  lua_newtable(L);
  lua_createtable(L, 0, 1);
  lua_pushliteral(L, "k");
  lua_setfield(L, -2, "__mode");
  lua_setmetatable(L, -2);
  lua_pushlightuserdata(L, &cookie_store_key);
  lua_insert(L, -2);
  lua_rawset(L, LUA_REGISTRYINDEX);
}

// Pushes the store and returns true, or pushes nothing (a script may have removed it).
bool push_cookie_store(lua_State *L) {
  lua_pushlightuserdata(L, &cookie_store_key);
  lua_rawget(L, LUA_REGISTRYINDEX);
  if (lua_type(L, -1) == LUA_TTABLE) return true;
  lua_pop(L, 1);
  return false;
}

// A hostile host: when the input asks, every call allocates (and may step the collector), so
// that the input's finalizers run inside every lookup and inside the constructor's set.
void host_allocate(lua_State *L) {
  static int calls;
  if (ctx.host_alloc == 0) return;
  const int top = lua_gettop(L);
  lua_pushfstring(L, "cookie call %d", ++calls);
  lua_newtable(L);
  lua_settop(L, top);
  if (ctx.host_alloc == 2) lua_gc(L, LUA_GCSTEP, 0);
}
}  // namespace

// Like a host's, it attaches the cookie to whatever the slot holds once its allocations are
// done: a finalizer may have replaced the table there.
extern "C" void luax_setcookie(lua_State *L, int index, void *cookie, std::uint32_t tag) {
  if (tag != 0x60000001u) finding("luax_setcookie with tag %#x", tag);
  if (index != -1) finding("luax_setcookie with index %d", index);
  if (lua_type(L, index) != LUA_TTABLE) finding("luax_setcookie on a %s", luaL_typename(L, index));
  host_allocate(L);
  const int table = lua_gettop(L);
  if (lua_type(L, table) != LUA_TTABLE || !push_cookie_store(L)) return;
  lua_pushvalue(L, table);
  lua_pushlightuserdata(L, cookie);
  lua_rawset(L, -3);
  lua_pop(L, 1);
}

extern "C" void *luax_getcookie(lua_State *L, int index, std::uint32_t tag) {
  if (tag != 0x60000001u) finding("luax_getcookie with tag %#x", tag);
  if (index != 1 && index != 2) finding("luax_getcookie with index %d", index);
  host_allocate(L);
  if (lua_type(L, index) != LUA_TTABLE || !push_cookie_store(L)) return nullptr;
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
  ctx.stopped = false;
  ctx.running = false;
  ctx.tampered = false;
  ctx.events = ctx.raised = ctx.finalizer_runs = 0;
  ctx.finalizer_count = ctx.pool_count = 0;
  ctx.proxy_swaps = 0;
  ctx.host_alloc = 0;
  ctx.heavy_gc = false;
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
  // Every record is a block of the Lua state's: whatever the input did, nothing outlives it.
  if (heap.live != 0) finding("%ld blocks outlived lua_close", heap.live);
  release_leftovers(&heap);
  if (verbose) {
    std::fprintf(stderr,
                 "objects %d, next on objects %ld, next without state %ld, frees %ld, loosely judged calls %ld, "
                 "slot writes %ld, proxies swapped in %ld, tamper errors %ld, finalizer runs %ld, finalizer errors %ld%s%s\n",
                 ctx.object_count, stats.intact_nexts, stats.stateless_nexts, stats.frees, stats.loose_calls,
                 stats.slot_writes, stats.proxies, stats.tamper_errors, ctx.finalizer_runs, ctx.raised,
                 ctx.tampered ? ", tampered" : "", ctx.stopped ? ", stopped by allocation failure" : "");
  }
  return 0;
}
