#include "fuzz/lua_face/actions.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "fuzz/lua_face/allocator.h"
#include "fuzz/lua_face/checks.h"
#include "fuzz/lua_face/context.h"
#include "fuzz/lua_face/debug_actions.h"
#include "fuzz/lua_face/finalizers.h"
#include "fuzz/lua_face/model.h"
#include "fuzz/lua_face/private_values.h"
#include "fuzz/lua_face/report.h"
#include "fuzz/lua_face/state_actions.h"
#include "fuzz/lua_face/values.h"

namespace lua_face {

const char *const action_names[action_count] = {"new", "call", "feed", "rawdata_remove", "rawdata_set", "rawdata_swap", "free",
                                    "setmetatable", "registry", "drop", "copy", "put", "gc", "twin", "snapshot",
                                    "graft", "table_metatable", "reopen", "fail", "foreign_table",
                                    "setfenv", "private", "collect", "finalizer", "gc_pace", "anchor", "host_alloc",
                                    "reuse", "run", "state"};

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
  for (int k = 0; plain_module && k < kind_count; ++k) {
    lua_pushstring(L, kinds[k].name);
    lua_rawget(L, idx_module);
    if (!lua_iscfunction(L, -1)) finding("after reopening, module table: %s is not a C function", kinds[k].name);
    lua_pop(L, 1);
  }
  // A new environment: only after the input changed the old one (or its registry anchor).
  if (capture_load(L, false) && !ctx.tampered) finding("reopening built a new environment for an intact one");
}

namespace {

void act_new(lua_State *L) {
  const int kind = ctx.in.byte() % kind_count;
  const int slot = ctx.in.byte() % slot_count;
  const std::uint8_t how = ctx.in.byte();
  if (ctx.object_count >= max_objects) return;
  if (how & 1) {
    lua_pushstring(L, kinds[kind].name);  // whatever the module table holds now
    lua_rawget(L, idx_module);
    if (!lua_iscfunction(L, -1)) {
      lua_pop(L, 1);
      lua_rawgeti(L, idx_ctors, kind + 1);
    }
  } else {
    lua_rawgeti(L, idx_ctors, kind + 1);
  }
  push_env(L, -1);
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
  if (lua_gettop(L) != f) finding("%s constructor returned %d values", kinds[kind].name, lua_gettop(L) - f + 1);
  if (verbose >= 4) std::fprintf(stderr, "object table %p\n", lua_topointer(L, f));
  check_new_object(L, kind, f, env, !disturbed);
  lua_rawseti(L, idx_slots, slot + 1);
}

void act_call(lua_State *L) {
  int kind = ctx.in.byte() % kind_count;
  const int m = ctx.in.byte() % older_methods;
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
    if (code >= 1 && code < free_slot && (code - 1) % older_methods == m) {
      kind = (code - 1) / older_methods;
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

// The kind of the object at `self` (or the first kind when it is none), or a kind chosen by the
// input.
int kind_for(lua_State *L, int self, std::uint8_t choice) {
  const int own = table_kind(L, self);
  const int pick = choice % (kind_count + 1);
  if (pick == 0) return own >= 0 ? own : 0;
  return pick - 1;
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
double run_copy(int o, const double *xs, int n, any_record *after, double *ys) {
  const object_model &ob = ctx.objects[o];
  std::memcpy(after, &ob.shadow, kinds[ob.kind].record_size);
  double y = 0.0;
  for (int i = 0; i < n; ++i) {
    y = kinds[ob.kind].step(after, xs[i]);
    ys[i] = y;
  }
  return y;
}

// obj:run(values, out, first, last), the batch method: the same results as a `next` per value
// of values[first..last] (first 1 and last #values when missing; nothing unless both lie in
// 1..#values), each stored in out[i] when out is a table, and the last one returned; nil without
// state or with nothing to feed.
// The values finalizers wrote into the last call's frame, as candidates of the kind's methods.
void add_written_values(lua_State *L, int kind, candidates *c) {
  lua_rawgeti(L, idx_fin, 2);
  const int written = lua_gettop(L);
  const int count = static_cast<int>(raw_length(L, written));
  for (int k = 1; k <= count; ++k) {
    lua_rawgeti(L, written, k);
    add_value(L, lua_gettop(L), kind, c, true, false, false);
    lua_pop(L, 1);
  }
  lua_settop(L, written - 1);
}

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
  const std::int64_t length = static_cast<std::int64_t>(raw_length(L, values));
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
  if (lua_gettop(L) != f) finding("%s run returned %d values", kinds[kind].name, lua_gettop(L) - f + 1);
  const int written = written_count(L);
  const bool loose = ctx.tampered || ctx.events != events || written > 0 || unsure || !still_intact(L, o1);
  bool died = alive_candidates(L, c) < alive;
  if (loose && written > 0) {
    // The objects finalizers wrote into the frame are candidates too (see call_method), so that
    // the one the call stepped is found even when the argument's record, unchanged, fits too.
    const int listed = c.nself, alive_listed = alive_candidates(L, c);
    add_written_values(L, kind, &c);
    if (alive_candidates(L, c) - alive_listed < c.nself - listed) died = true;
  }
  if (loose && died) {
    ++stats.loose_calls;
    resync(L, c);
    return;
  }
  int acted = -1;
  any_record after;
  if (lua_isnil(L, f)) {
    if (!loose && o1 >= 0 && n > 0) finding("%s run on object %d returned nil", kinds[kind].name, o1);
  } else {
    if (lua_type(L, f) != LUA_TNUMBER) finding("%s run returned a %s", kinds[kind].name, luaL_typename(L, f));
    const double got = lua_tonumber(L, f);
    if (!loose && (o1 < 0 || n == 0)) finding("%s run without state or values returned %.17g", kinds[kind].name, got);
    const int stepped = changed_candidate(L, c, kind, m_run);
    for (int k = 0; k < c.nself && acted < 0 && n > 0; ++k) {
      const int o = c.self[k];
      if ((!loose && o != o1) || !record_alive(L, o) || (stepped >= 0 && o != stepped)) continue;
      const double y = run_copy(o, xs, n, &after, ys);
      if (same_number(y, got) && record_is(o, &after)) acted = o;
    }
    if (acted < 0 && !(loose && written > 0))
      finding("%s run returned %.17g, which no object of its kind among its arguments gives", kinds[kind].name, got);
  }
  if (acted >= 0) {
    std::memcpy(&ctx.objects[acted].shadow, &after, kinds[kind].record_size);
    stats.intact_nexts += n;
    if (has_out && written == 0) {  // a finalizer may have put another table in out's slot
      for (int i = 0; i < n; ++i) {
        lua_rawgeti(L, out, static_cast<int>(first + i));
        if (lua_type(L, -1) != LUA_TNUMBER || !same_number(lua_tonumber(L, -1), ys[i]))
          finding("%s run: out[%d] is not the %d-th result", kinds[kind].name, (int)(first + i), i + 1);
        lua_pop(L, 1);
      }
    }
  } else if (loose && written > 0) {
    // Finalizers replaced this call's arguments: the objects it may have acted on are taken
    // as they are now; every other record is still checked unchanged.
    ++stats.loose_calls;
    for (int k = 0; k < c.nself; ++k)
      if (record_alive(L, c.self[k]))
        std::memcpy(&ctx.objects[c.self[k]].shadow, ctx.objects[c.self[k]].record, kinds[kind].record_size);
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
  set_metatable(L, target);
}

// debug.getregistry() and the kinds' metatables in it.
void act_registry(lua_State *L) {
  const int kind = ctx.in.byte() % kind_count;
  const int choice = ctx.in.byte() % 8;
  const char *name = kinds[kind].metatable_name;
  switch (choice) {
    case 0: {  // swap the kind's metatable and the next kind's, the lower one's pushed first
      const int next = (kind + 1) % kind_count;
      const int low = kind < next ? kind : next, high = kind < next ? next : kind;
      push_registry_metatable(L, low);
      push_registry_metatable(L, high);
      lua_setfield(L, LUA_REGISTRYINDEX, kinds[low].metatable_name);
      lua_setfield(L, LUA_REGISTRYINDEX, kinds[high].metatable_name);
      break;
    }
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

// The operands of a twin or snapshot check, in the order they are decoded: two slots' values
// pushed at a and a + 1, a kind, and a run of values. False when that kind's methods are unknown.
struct pair_check {
  int a, b, kind, count;
};

bool decode_pair_check(lua_State *L, pair_check *p) {
  push_slot(L, ctx.in.byte() % slot_count);
  p->a = lua_gettop(L);
  push_slot(L, ctx.in.byte() % slot_count);
  p->b = p->a + 1;
  p->kind = kind_for(L, p->a, ctx.in.byte());
  p->count = make_values();
  return ctx.methods_captured[p->kind];
}

// a:save(b), then both fed the same values: while both are intact objects of the kind they stay
// bit-identical.
void act_twin(lua_State *L) {
  pair_check p;
  if (!decode_pair_check(L, &p)) return;
  const int a = p.a, b = p.b, kind = p.kind, count = p.count;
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
      finding("%s twin %d: %.17g%s != %.17g%s (objects %d and %d, now %d and %d)", kinds[kind].name, i, ra, na ? " (nil)" : "",
              rb, nb ? " (nil)" : "", oa, ob, object_of(L, a, kind), object_of(L, b, kind));
  }
}

// a:save(b), feed a, a:restore(b), feed a the same values: the same outputs, bit for bit.
void act_snapshot(lua_State *L) {
  pair_check p;
  if (!decode_pair_check(L, &p)) return;
  const int a = p.a, b = p.b, kind = p.kind, count = p.count;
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
      finding("%s snapshot replay %d: %.17g != %.17g", kinds[kind].name, i, r, ctx.outputs[i]);
  }
}

// One kind's methods but run put into a table (an object of either kind or a foreign table).
void act_graft(lua_State *L) {
  push_slot(L, ctx.in.byte() % slot_count);
  const int table = lua_gettop(L);
  const int kind = ctx.in.byte() % kind_count;
  if (lua_type(L, table) != LUA_TTABLE || !ctx.methods_captured[kind]) return;
  unwatch(L, table);
  for (int m = 0; m < method_count; ++m) {
    if (m == m_run) continue;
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
  set_metatable(L, table);
}

void act_reopen(lua_State *L) { reopen(L, ctx.in.byte() % 5); }

void act_fail(lua_State *) {
  const std::uint8_t low = ctx.in.byte(), high = ctx.in.byte();
  const long n = 1 + low + 256L * (high % 8);
  heap.fail_at = heap.count + n;
  // In 5.4 the high bit lets the emergency collection's retry succeed.
  heap.retry_fails = lua54 && !(high & 0x80);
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
  if ((how & 2) && ctx.methods_captured[how % kind_count]) {
    for (int m = 0; m < method_count; ++m) {
      if (m == m_run) continue;
      push_method(L, how % kind_count, m);
      lua_setfield(L, table, method_names[m]);
    }
  }
  lua_rawseti(L, idx_slots, slot + 1);
}

void act_host_alloc(lua_State *) { ctx.host_alloc = ctx.in.byte() % 3; }

// From now on freed blocks come back at once, as with FUZZ_REUSE=1, so that the input itself
// can make a table or record take a freed one's address.
void act_reuse(lua_State *) { heap.reuse = true; }

}  // namespace

void (*const actions[action_count])(lua_State *) = {
    act_new,   act_call,     act_feed,  act_rawdata_remove, act_rawdata_set, act_rawdata_swap, act_free,
    act_setmetatable, act_registry, act_drop, act_copy, act_put, act_gc, act_twin, act_snapshot, act_graft,
    act_table_metatable, act_reopen, act_fail, act_foreign_table, act_setfenv, act_private, act_collect,
    act_finalizer, act_gc_pace, act_anchor, act_host_alloc, act_reuse, act_run, act_state};

}  // namespace lua_face
