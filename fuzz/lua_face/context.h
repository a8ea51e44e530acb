// What the parts of a Lua-face target share during one input's run: the input, the limits, the
// layout of the run's stack and of the module's private values as captured, the model's objects
// and the counters that FUZZ_VERBOSE prints.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include <lua.hpp>

#include "fuzz/input_reader.h"
#include "fuzz/lua_face/kinds.h"
#include "fuzz/lua_face/lua_api.h"
#include "module/env_slots.h"

extern "C" int luaopen_zivade(lua_State *L);

namespace lua_face {

using reader = input_reader;

// The methods in the order the kind tables store them.
const char *const method_names[9] = {"init", "prepare", "save", "restore", "next", "run", "dump", "load", "peek"};
constexpr int m_init = 0, m_prepare = 1, m_save = 2, m_restore = 3, m_next = 4, m_run = 5;
constexpr int m_dump = 6, m_load = 7, m_peek = 8;
constexpr int method_count = 9;
static_assert(method_count == zivade::method_count, "the targets drive every method of the module");
// A record block starts with a header (its seal first, then what names its object), then the
// record: the header's length is learnt from the first block, as the distance from the block to
// the record its "rawdata" holds.
constexpr std::size_t max_header = 8 * sizeof(void *);
extern std::size_t header_size;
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
  any_record shadow;
};

// A dump the model took with the `dump` method, kept in idx_dumps with the record it holds.
constexpr int max_dumps = 16;
struct dump_model {
  int kind;
  any_record snapshot;
};

struct context {
  reader in;
  int object_count;
  bool methods_captured[kind_count];
  bool free_captured;
  bool stopped;  // an injected allocation failure ended the run
  bool running;  // inside run(): finalizers may use the model
  // The input has changed the module's private tables, environments or registry anchor: from
  // now on an object may be without state although the model knows it as intact.
  bool tampered;
  long events;   // what finalizers did inside the module's calls (writes, frees, edits, errors)
  long raised;   // errors raised by finalizers
  long warnings;  // 5.4: finalizers' errors, which it reports as warnings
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
  bool load_forged;  // the next load's argument is a kept dump changed and given a new CRC
  int dump_count;  // dumps taken; the latest max_dumps are kept, dump_count % max_dumps the next
  dump_model dumps[max_dumps];
};

extern context ctx;

// FUZZ_VERBOSE=1 prints what each input did, to check that seeds do what they say.
struct statistics {
  long intact_nexts;
  long stateless_nexts;
  long frees;
  long loose_calls;
  long slot_writes;
  long tamper_errors;
  long proxies;  // proxies swapped into a slot at the address of the userdata it held
  long dumps;    // strings from `dump` that the model kept
  long loads;    // `load` calls that returned true
  long refused_loads;
  long peeks;    // `peek` calls that returned a number
};

extern statistics stats;

// Stack layout of the run.
constexpr int idx_slots = 2;     // slot table: what the "script" holds
constexpr int idx_ident = 3;     // weak keys: value -> 4 * object + 1 (table) or + 2 (userdata)
constexpr int idx_objud = 4;     // weak values: object + 1 -> its userdata
constexpr int idx_module = 5;    // the table luaopen_zivade returned
constexpr int idx_methods = 6;   // method_slot(kind, method) -> the kind's closures; free_slot -> free function
constexpr int idx_ctors = 7;     // kind + 1 -> its constructor (as first registered)
constexpr int idx_extra = 8;     // 1 -> io.stdout, 2 -> newproxy(true)
constexpr int idx_private = 9;   // the module's private values as first loaded (private_* below)
constexpr int idx_pool = 10;     // values collected from private tables and environments
constexpr int idx_objrec = 11;   // weak values: object + 1 -> its record block
constexpr int idx_funcs = 12;    // every module function of every load -> its code (func_*)
constexpr int idx_fin = 13;      // 1 -> the finalizers' metatable, 2 -> what they wrote in this call, 3 -> kept metatables
constexpr int fin_kept_metatables = 3;
constexpr int idx_watch = 14;    // weak keys: a foreign table the module must never write -> its copy
constexpr int idx_modvals = 15;  // weak keys: the module's own tables of every load -> 1 metatable, 2 other, 3 both
constexpr int idx_dumps = 16;    // k + 1 -> the string of ctx.dumps[k]
constexpr int idx_base = 16;
// idx_methods: each kind's five older methods at kind * older_methods + method + 1, the free
// function, then each kind's "run", then each kind's dump, load and peek (added later: older
// inputs name the same functions).
constexpr int older_methods = 5;
constexpr int free_slot = kind_count * older_methods + 1;
constexpr int run_slot = free_slot + 1;  // + kind
constexpr int state_methods = 3;          // dump, load, peek
constexpr int state_slot = run_slot + kind_count;  // + kind * state_methods + m - m_dump

// idx_private: the module environment, the kind tables, the "rawdata" metatables, the weak
// metatables of the records tables (the tables, 1 to private_tables), the registry anchor, the
// kind seals and the records tables (the methods' environments, from object tables to record
// blocks); one of each per kind.
constexpr int private_env = 1;
constexpr int private_kind_table = 2;                               // + kind
constexpr int private_metatable = private_kind_table + kind_count;  // + kind
constexpr int private_weak = private_metatable + kind_count;        // + kind
constexpr int private_tables = private_weak + kind_count - 1;
constexpr int private_anchor = private_tables + 1;
constexpr int private_seal = private_anchor + 1;                    // + kind
constexpr int private_records = private_seal + kind_count;          // + kind
constexpr int private_count = private_records + kind_count - 1;
// A kind table's slots: "rawdata", the seal, the metatable, the methods, their names, the
// records table.
constexpr int kind_first_method = 4;
constexpr int kind_first_name = kind_first_method + method_count;
constexpr int kind_records_slot = kind_first_name + method_count;
static_assert(kind_first_method == zivade::kind_first_method && kind_first_name == zivade::kind_first_name &&
                  kind_records_slot == zivade::kind_records,
              "the kind table's layout is the module's");
// idx_funcs codes: an older method's slot in idx_methods, free_slot, func_ctor + kind,
// func_anchor, func_run + kind, func_state + kind * state_methods + m - m_dump (method_code).
constexpr int func_ctor = free_slot + 1;  // + kind
constexpr int func_anchor = func_ctor + kind_count;
constexpr int func_run = func_anchor + 1;  // + kind
constexpr int func_state = func_run + kind_count;
// The numbers the corpus was written for: with two kinds the slots and codes stay these.
static_assert(kind_count != 2 || (free_slot == 11 && run_slot == 12 && private_tables == 7 && private_anchor == 8 &&
                                  private_records == 11 && private_count == 12 && func_anchor == 14 && func_run == 15),
              "two kinds must keep the layout older inputs decode");

// The run of one input, inside lua_cpcall (lua_face_fuzzer.cpp): finalizers tell its frame from
// the module's.
int run(lua_State *L);

}  // namespace lua_face
