#include "fuzz/lua_face/model.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "fuzz/lua_face/checks.h"
#include "fuzz/lua_face/report.h"
#include "fuzz/lua_face/state_model.h"

namespace lua_face {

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

void shadow_init(object_model &o) { kinds[o.kind].reset(&o.shadow); }

int ident_of(lua_State *L, int idx) {
  const int t = lua_type(L, idx);
  if (t != LUA_TTABLE && t != LUA_TUSERDATA) return -1;
  lua_pushvalue(L, idx);
  lua_rawget(L, idx_ident);
  const int id = lua_isnumber(L, -1) ? static_cast<int>(lua_tonumber(L, -1)) : -1;
  lua_pop(L, 1);
  return id;
}

namespace {

// Object o's own "rawdata" userdata is alive (idx_objud drops it once it is collected, or taken
// for finalization).
bool data_alive(lua_State *L, int o) {
  lua_rawgeti(L, idx_objud, o + 1);
  const bool alive = lua_type(L, -1) == LUA_TUSERDATA;
  lua_pop(L, 1);
  return alive;
}

// The object whose table is the value at `idx`, if of `kind`, whatever its state; -1 otherwise.
int table_object(lua_State *L, int idx, int kind) {
  if (lua_type(L, idx) != LUA_TTABLE) return -1;
  const int id = ident_of(L, idx);
  if (id < 0 || id % 4 != 1 || ctx.objects[id / 4].kind != kind) return -1;
  return id / 4;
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

std::size_t record_size(int o) { return kinds[ctx.objects[o].kind].record_size; }

// The record of o after `m` with the candidate numbers, into *after, when it equals the real one.
bool explains(int kind, int m, int o, const candidates &c) {
  object_model &ob = ctx.objects[o];
  any_record after;
  if (m == m_init) {
    kinds[kind].reset(&after);
    if (!record_is(o, &after)) return false;
  } else {
    bool found = false;
    // Argument 3 counts only for a kind whose prepare reads it.
    for (int i = 0; i < c.nx2 && !found; ++i) {
      for (int j = 0; j < (kinds[kind].prepare_count >= 2 ? c.nx3 : 1) && !found; ++j) {
        std::memcpy(&after, &ob.shadow, record_size(o));
        const std::int32_t numbers[max_prepare_count] = {to_int32(c.x2[i]), to_int32(c.x3[j])};
        kinds[kind].prepare(&after, numbers);
        found = record_is(o, &after);
      }
    }
    if (!found) return false;
  }
  std::memcpy(&ob.shadow, &after, record_size(o));
  return true;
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
    if (lua_type(L, f) != LUA_TNUMBER) finding("%s next returned a %s", kinds[kind].name, luaL_typename(L, f));
    const double got = lua_tonumber(L, f);
    // A record that changed is the one that was stepped (a non-finite value leaves a record as
    // it is, so an unchanged one could explain the result too).
    const int stepped = changed_candidate(L, c, kind, m);
    for (int k = 0; k < c.nself; ++k) {
      const int o = c.self[k];
      if (!record_alive(L, o) || (stepped >= 0 && o != stepped)) continue;
      object_model &ob = ctx.objects[o];
      for (int i = 0; i < c.nx2; ++i) {
        any_record after;
        std::memcpy(&after, &ob.shadow, record_size(o));
        const double y = kinds[kind].step(&after, c.x2[i]);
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
            kinds[kind].name, got, c.nself, c.nself > 0 ? c.self[0] : -1,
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
    if (!ok) finding("%s %s changed object %d's record in a way no argument explains", kinds[kind].name, method_names[m], o);
  }
  if (changed > 1) finding("%s %s changed %d records", kinds[kind].name, method_names[m], changed);
}

}  // namespace

int object_of(lua_State *L, int idx, int kind, bool *unsure) {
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

int userdata_object(lua_State *L, int idx) {
  if (lua_type(L, idx) != LUA_TUSERDATA) return -1;
  const int id = ident_of(L, idx);
  return id >= 0 && id % 4 == 2 ? id / 4 : -1;
}

int table_kind(lua_State *L, int idx) {
  if (lua_type(L, idx) != LUA_TTABLE) return -1;
  const int id = ident_of(L, idx);
  return id >= 0 && id % 4 == 1 ? ctx.objects[id / 4].kind : -1;
}

int method_slot(int kind, int m) {
  if (m == m_run) return run_slot + kind;
  if (m >= m_dump) return state_slot + kind * state_methods + m - m_dump;
  return kind * older_methods + m + 1;
}

int method_code(int kind, int m) {
  if (m == m_run) return func_run + kind;
  if (m >= m_dump) return func_state + kind * state_methods + m - m_dump;
  return method_slot(kind, m);
}

void push_method(lua_State *L, int kind, int m) { lua_rawgeti(L, idx_methods, method_slot(kind, m)); }

bool is_free_function(lua_State *L, int idx) {
  if (!ctx.free_captured) return false;
  lua_rawgeti(L, idx_methods, free_slot);
  const bool same = lua_rawequal(L, idx, -1) != 0;
  lua_pop(L, 1);
  return same;
}

bool still_intact(lua_State *L, int o) {
  if (o < 0) return true;
  lua_rawgeti(L, idx_objud, o + 1);
  const bool alive = lua_type(L, -1) == LUA_TUSERDATA;
  lua_pop(L, 1);
  return alive && !ctx.objects[o].freed;
}

bool record_alive(lua_State *L, int o) {
  lua_rawgeti(L, idx_objrec, o + 1);
  const bool alive = ctx.objects[o].block != nullptr && lua_touserdata(L, -1) == ctx.objects[o].block;
  lua_pop(L, 1);
  return alive;
}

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

void clear_written(lua_State *L) {
  lua_newtable(L);
  lua_rawseti(L, idx_fin, 2);
}

int written_count(lua_State *L) {
  lua_rawgeti(L, idx_fin, 2);
  const int n = static_cast<int>(raw_length(L, -1));
  lua_pop(L, 1);
  return n;
}

bool record_is(int o, const void *bytes) { return std::memcmp(ctx.objects[o].record, bytes, record_size(o)) == 0; }

int alive_candidates(lua_State *L, const candidates &c) {
  int n = 0;
  for (int k = 0; k < c.nself; ++k) n += record_alive(L, c.self[k]);
  for (int k = 0; k < c.nother; ++k) n += record_alive(L, c.other[k]);
  return n;
}

void resync(lua_State *L, const candidates &c) {
  for (int k = 0; k < c.nself + c.nother; ++k) {
    const int o = k < c.nself ? c.self[k] : c.other[k - c.nself];
    if (record_alive(L, o)) std::memcpy(&ctx.objects[o].shadow, ctx.objects[o].record, record_size(o));
  }
}

int changed_candidate(lua_State *L, const candidates &c, int kind, int m) {
  int changed = -1, count = 0;
  for (int k = 0; k < c.nself; ++k) {
    const int o = c.self[k];
    if (record_alive(L, o) && !record_is(o, &ctx.objects[o].shadow)) {
      changed = o;
      ++count;
    }
  }
  if (count > 1) finding("%s %s changed %d records", kinds[kind].name, method_names[m], count);
  return changed;
}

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
  // What a load is given, known before the call (the caller keeps the value on its stack).
  const load_argument arg = classify_load(L, m == m_load && nargs >= 2 ? f + 2 : 0, ctx.load_forged);
  ctx.load_forged = false;
  const long events = ctx.events, raised = ctx.raised;
  if (nil_result) *nil_result = true;
  const int alive = alive_candidates(L, c);
  const int status = lua_pcall(L, nargs, LUA_MULTRET, 0);
  if (status != 0) {
    // A finalizer's error comes out of a lookup, before the method has touched any record.
    check_error(L, status, false, raised, written_count(L) > 0);
    ++stats.loose_calls;
    // A dump or load that failed to allocate (its string, its message) left every record as it was.
    if (m >= m_dump) verify_records(L);
    return !ctx.stopped;
  }
  const int results = lua_gettop(L) - f + 1;
  if (m >= m_dump) {
    if (!state_results_fit(m, results)) finding("%s %s returned %d values", kinds[kind].name, method_names[m], results);
  } else if (m == m_next ? results != 1 : results != 0) {
    finding("%s %s returned %d values", kinds[kind].name, method_names[m], results);
  }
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
    } else if (m >= m_dump) {
      judge_state_loose(L, kind, m, f, results, c, arg, result, nil_result);
    } else {
      judge_loose(L, kind, m, f, c, result, nil_result);
    }
    if (verbose >= 5) {
      for (int k = 0; k < ctx.object_count; ++k)
        if (record_alive(L, k) && !record_is(k, &ctx.objects[k].shadow))
          std::fprintf(stderr, "    after loose %s %s: object %d differs (self %d, other %d, written %d, died %d)\n",
                       kinds[kind].name, method_names[m], k, c.nself, c.nother, written, (int)died);
    }
    lua_settop(L, f - 1);
    return true;
  }
  if (m >= m_dump) {
    judge_state_exact(L, kind, m, f, results, o1, n2, arg, result, nil_result);
  } else if (m == m_next) {
    if (o1 < 0) {
      if (!lua_isnil(L, f)) finding("%s next without state returned a %s", kinds[kind].name, luaL_typename(L, f));
      if (nil_result) *nil_result = true;
      ++stats.stateless_nexts;
    } else {
      ++stats.intact_nexts;
      object_model &o = ctx.objects[o1];
      const double expected = kinds[kind].step(&o.shadow, n2);
      if (lua_type(L, f) != LUA_TNUMBER) finding("%s next on object %d returned a %s", kinds[kind].name, o1, luaL_typename(L, f));
      const double got = lua_tonumber(L, f);
      if (!same_number(got, expected))
        finding("%s next(%.17g) on object %d: got %.17g, expected %.17g", kinds[kind].name, n2, o1, got, expected);
      if (result) *result = got;
      if (nil_result) *nil_result = false;
    }
  } else if (o1 >= 0) {
    object_model &o = ctx.objects[o1];
    switch (m) {
      case m_init:
        shadow_init(o);
        break;
      case m_prepare: {
        const std::int32_t numbers[max_prepare_count] = {to_int32(n2), to_int32(n3)};
        kinds[kind].prepare(&o.shadow, numbers);
        break;
      }
      case m_save:
        if (o2 >= 0 && o2 != o1) std::memcpy(&ctx.objects[o2].shadow, &o.shadow, kinds[kind].record_size);
        break;
      case m_restore:
        if (o2 >= 0 && o2 != o1) std::memcpy(&o.shadow, &ctx.objects[o2].shadow, kinds[kind].record_size);
        break;
    }
  }
  lua_settop(L, f - 1);
  return true;
}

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

bool call_pair(lua_State *L, int kind, int m, int a, int b) {
  push_method(L, kind, m);
  const int f = lua_gettop(L);
  lua_pushvalue(L, a);
  lua_pushvalue(L, b);
  return call_method(L, kind, m, f, 2, nullptr, nullptr);
}

}  // namespace lua_face
