// libFuzzer target of the module's Lua face: entry, objects and every kind's methods. This file
// runs one input; the parts are in fuzz/lua_face/ (fuzz/README.md says which holds what).
//
// Each input is decoded into a sequence of script actions run in a fresh Lua 5.1 (or 5.4) state with the
// module opened in it: build objects of every kind, call every method of any kind with every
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
//    one nil; `peek` returns the same on a copy and changes nothing; `dump` returns a string that
//    loads back as the shadow (nil without state), which the model keeps with that record; `load`
//    of a kept dump into an object of its kind returns true and gives it that record bit for bit,
//    and of anything else returns nil and a message with the record unchanged (a dump changed
//    under a CRC made anew may also load, into a record that dumps back to it); the other methods
//    return nothing;
//  - once the input has changed the module's private values (or while finalizers act inside a
//    call), an object may also be without state: a call then either does nothing (nil from
//    `next`) or does exactly what the method does to one object of its kind among its arguments
//    (or among the values finalizers wrote into its frame), bit for bit;
//  - after every action, every live record block holds its header as built (its seal may be
//    cleared once released) and a record byte-identical to its shadow, and every live "rawdata"
//    its own record's address or null: a record changes only through its own object;
//  - save/snapshot actions check directly that a twin fed the same values stays bit-identical and
//    that restoring a snapshot replays the same outputs; two objects loaded from one dump stay
//    twins, and a peek gives what its twin's next gives, and its own next after it;
//  - a new object's record equals a reset record; before any tampering, objects carry exactly the
//    ten fields, the nine methods are the kind's shared closures, the "rawdata" metatable's
//    "__gc" is the module's free function; the module table holds the constructors and "math";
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
// Built with FUZZ_HOST_COOKIES the target exports the tests' luax_setcookie/luax_getcookie
// (tests/support/cookie_pair.h), as a host application would, and checks the tag and stack index
// of every call.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include <lua.hpp>

#include "fuzz/lua_face/actions.h"
#include "fuzz/lua_face/allocator.h"
#include "fuzz/lua_face/checks.h"
#include "fuzz/lua_face/context.h"
#include "fuzz/lua_face/finalizers.h"
#include "fuzz/lua_face/model.h"
#include "fuzz/lua_face/private_values.h"
#include "fuzz/lua_face/report.h"
#include "fuzz/lua_face/values.h"
#ifdef FUZZ_HOST_COOKIES
#include "fuzz/lua_face/host_pair.h"
#endif

namespace lua_face {

context ctx;
statistics stats;
std::size_t header_size = 2 * sizeof(void *);

// Runs inside lua_cpcall: an allocation failure anywhere ends the run with LUA_ERRMEM. No local
// here or below has a destructor, so Lua's longjmp may cross every frame.
int run(lua_State *L) {
  lua_settop(L, 1);
  if (!lua_checkstack(L, 64)) finding("no stack");
#ifdef FUZZ_HOST_COOKIES
  prepare_host_pair(L);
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
  push_proxy(L);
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
  lua_newtable(L);  // idx_dumps
  if (lua_gettop(L) != idx_base) finding("stack layout");
  check_module_table(L);
  capture_load(L, true);
  for (bool &captured : ctx.methods_captured) captured = true;
  ctx.free_captured = true;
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
  push_globals(L);
  watch(L, -1);
  lua_getfield(L, LUA_REGISTRYINDEX, "FILE*");
  watch(L, -1);
  lua_settop(L, idx_base);
  ctx.running = true;

  while (!ctx.in.done() && !ctx.stopped) {
    const std::uint8_t opcode = ctx.in.byte();
    const int a = action_of(opcode);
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

}  // namespace lua_face

using namespace lua_face;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  ctx.in = reader{data, size, 0};
  ctx.object_count = 0;
  for (bool &captured : ctx.methods_captured) captured = false;
  ctx.free_captured = false;
  ctx.stopped = false;
  ctx.running = false;
  ctx.tampered = false;
  ctx.events = ctx.raised = ctx.finalizer_runs = ctx.warnings = 0;
  ctx.finalizer_count = ctx.pool_count = 0;
  ctx.proxy_swaps = 0;
  ctx.host_alloc = 0;
  ctx.heavy_gc = false;
  ctx.nexts = 0;
  ctx.dump_count = 0;
  ctx.load_forged = false;
  stats = statistics{};
  heap.live = heap.count = heap.fail_at = 0;
  heap.failed = false;
  heap.retry_fails = heap.retry_pending = false;
  heap.head.prev = heap.head.next = &heap.head;
  heap.reuse = reuse_freed_blocks;
  heap.parked_count = 0;

  lua_State *L = lua_newstate(fuzz_alloc, &heap);
  if (L == nullptr) finding("lua_newstate failed");
#if LUA_VERSION_NUM >= 504
  lua_setwarnf(L, fuzz_warning, nullptr);
#endif
  luaL_openlibs(L);
  const int status = protected_run(L, run);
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
    if (lua54) std::fprintf(stderr, "finalizer errors as warnings %ld\n", ctx.warnings);
    if (stats.dumps + stats.loads + stats.refused_loads + stats.peeks > 0)
      std::fprintf(stderr, "dumps kept %ld, loads %ld, refused loads %ld, peeks %ld\n", stats.dumps, stats.loads,
                   stats.refused_loads, stats.peeks);
  }
  return 0;
}
