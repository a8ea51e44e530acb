/*
 * Judges the results of dump, load and peek calls against the model's shadow records. A load's
 * argument is first described by classify_load, whose answer the judge then uses to decide whether
 * the load had to succeed, could succeed or had to be refused. Dumps that prove right are stored
 * with their record in a ring in ctx, and later loads are matched against that ring. The exact
 * judge knows the object; the loose one searches the candidates for an object that explains the
 * results. An accepted load is the one case that moves a shadow, and only after the live record
 * was compared.
 */
#include "fuzz/lua_face/state_model.h"

#include <cstdio>
#include <cstring>

#include "format/dump.h"
#include "fuzz/lua_face/report.h"

namespace lua_face {

namespace {

// Compared whole with strcmp, so these must stay letter for letter what the module returns.
const char *const no_state = "zivade: the object has no state";
const char *const not_a_string = "zivade: not a string";

// Copies and compares of records stop at this length: the bytes of an any_record beyond it belong
// to no record of that kind.
std::size_t record_size(int kind) { return kinds[kind].record_size; }

// The results at f are a refusal: nil and one of the module's messages.
bool is_refusal(lua_State *L, int f, int results, const char **message) {
  // lua_type rather than lua_isstring, which also accepts numbers; lua_tostring would then turn
  // the number on the stack into a string.
  if (results != 2 || !lua_isnil(L, f) || lua_type(L, f + 1) != LUA_TSTRING) return false;
  *message = lua_tostring(L, f + 1);
  return std::strncmp(*message, "zivade: ", 8) == 0;
}

// The value at idx is one that finalizers wrote into a frame during the call: from Lua 5.3 on a
// push steps the collector after it, so a finalizer may replace what the method just pushed.
bool written_value(lua_State *L, int idx) {
  // Entry 2 of the finalizers' table is the list of written values. idx has to be absolute, since
  // the pushes here move the top.
  lua_rawgeti(L, idx_fin, 2);
  const int list = lua_gettop(L);
  bool found = false;
  for (int k = 1; k <= static_cast<int>(raw_length(L, list)) && !found; ++k) {
    lua_rawgeti(L, list, k);
    // NaN equals nothing, itself included: a NaN a finalizer wrote is still the one it wrote.
    found = lua_rawequal(L, idx, -1) != 0 || (lua_type(L, idx) == LUA_TNUMBER && lua_type(L, -1) == LUA_TNUMBER &&
                                              lua_tonumber(L, idx) != lua_tonumber(L, idx) &&
                                              lua_tonumber(L, -1) != lua_tonumber(L, -1));
    lua_pop(L, 1);
  }
  lua_pop(L, 1);
  return found;
}

bool is_true(lua_State *L, int f, int results) {
  return results == 1 && lua_type(L, f) == LUA_TBOOLEAN && lua_toboolean(L, f) != 0;
}

// The argument may load into a record of `kind`: a kept dump of that kind, or a forged one.
bool may_load(int kind, const load_argument &arg) {
  // A string that equals a kept dump is judged by that dump's kind alone, since classify_load
  // never sets forged for one.
  return (arg.dump >= 0 && ctx.dumps[arg.dump].kind == kind) || (arg.dump < 0 && arg.forged);
}

// `record` is what loading the argument gives: the kept dump's record, bit for bit; for a forged
// dump, a record that dumps to those very bytes.
bool load_gave(int kind, const load_argument &arg, const void *record) {
  // A kept dump has its snapshot to compare with. A forged one has none, so the record is dumped
  // again; the sizes are compared first to keep memcmp inside both buffers.
  if (arg.dump >= 0) return std::memcmp(record, &ctx.dumps[arg.dump].snapshot, record_size(kind)) == 0;
  unsigned char bytes[zivade::dump_max_size];
  const std::size_t size = kinds[kind].dump(record, bytes);
  return size == arg.size && std::memcmp(bytes, arg.data, size) == 0;
}

// What no call of these methods may do: change a record other than by an accepted load.
void expect_unchanged(lua_State *L, int kind, int m, const candidates &c) {
  // One index runs through both lists: with nself 2, k = 1 is self[1] and k = 2 is other[0].
  for (int k = 0; k < c.nself + c.nother; ++k) {
    const int o = k < c.nself ? c.self[k] : c.other[k - c.nself];
    if (record_alive(L, o) && !record_is(o, &ctx.objects[o].shadow))
      finding("%s %s changed object %d's record", kinds[kind].name, method_names[m], o);
  }
}

// The record of o as a peek of x would leave it: a copy, stepped.
double peek_copy(int o, double x) {
  // Stepping a copy leaves the shadow as it was, so any number of peeks can be worked out from the
  // same state.
  any_record copy;
  std::memcpy(&copy, &ctx.objects[o].shadow, record_size(ctx.objects[o].kind));
  return kinds[ctx.objects[o].kind].step(&copy, x);
}

}  // namespace

load_argument classify_load(lua_State *L, int idx, bool forged) {
  load_argument arg{false, nullptr, 0, -1, false};
  // The zero test comes first because 0 is no valid stack index. A number counts as a non-string
  // here, although Lua could convert it.
  if (idx == 0 || lua_type(L, idx) != LUA_TSTRING) return arg;
  arg.string = true;
  arg.data = lua_tolstring(L, idx, &arg.size);
  // Stops at the first match, so of equal strings kept twice the lowest slot wins. Dumps may
  // contain zero bytes, hence sizes and memcmp instead of strcmp.
  for (int d = 0; d < kept_dumps() && arg.dump < 0; ++d) {
    push_dump(L, d);
    std::size_t size = 0;
    const char *data = lua_tolstring(L, -1, &size);
    if (size == arg.size && std::memcmp(data, arg.data, size) == 0) arg.dump = d;
    lua_pop(L, 1);
  }
  // A forgery that came out equal to a kept dump is treated as that dump: then the load must
  // succeed, not merely may.
  arg.forged = forged && arg.dump < 0;
  return arg;
}

bool dump_holds(int kind, const char *data, std::size_t size, const void *record) {
  any_record loaded;
  // Gives any byte the loader leaves alone a known value before the memcmp below.
  std::memset(&loaded, 0, sizeof loaded);
  if (kinds[kind].load(reinterpret_cast<const unsigned char *>(data), size, &loaded) != nullptr) return false;
  return std::memcmp(&loaded, record, record_size(kind)) == 0;
}

void keep_dump(lua_State *L, int idx, int kind, const void *record) {
  // A ring: dump_count goes on growing and the slot wraps. Were max_dumps 4, the sixth dump
  // (dump_count 5) would replace slot 1, at Lua index 2.
  const int k = ctx.dump_count % max_dumps;
  lua_pushvalue(L, idx);
  // The string goes in before the C++ side changes: lua_rawseti may raise on memory, and kind,
  // snapshot and count are then still the old ones.
  lua_rawseti(L, idx_dumps, k + 1);
  ctx.dumps[k].kind = kind;
  std::memcpy(&ctx.dumps[k].snapshot, record, record_size(kind));
  ++ctx.dump_count;
  ++stats.dumps;
}

void push_dump(lua_State *L, int d) { lua_rawgeti(L, idx_dumps, d + 1); }

// dump_count also counts replaced dumps, so it is capped at the ring's size.
int kept_dumps() { return ctx.dump_count < max_dumps ? ctx.dump_count : max_dumps; }

bool state_results_fit(int m, int results) { return m == m_load ? results == 1 || results == 2 : results == 1; }

void judge_state_exact(lua_State *L, int kind, int m, int f, int results, int o1, double x, const load_argument &arg,
                       double *result, bool *nil_result) {
  const char *name = kinds[kind].name;
  const char *message = nullptr;
  if (m == m_load) {
    if (nil_result) *nil_result = true;
    // Missing state takes precedence over a wrong argument: a number passed to an object without
    // state must be refused with no_state, not with not_a_string.
    if (o1 < 0 || !arg.string) {
      const char *expected = o1 < 0 ? no_state : not_a_string;
      if (!is_refusal(L, f, results, &message) || std::strcmp(message, expected) != 0)
        finding("%s load %s did not refuse with \"%s\"", name, o1 < 0 ? "without state" : "of a non-string", expected);
      ++stats.refused_loads;
      return;
    }
    object_model &o = ctx.objects[o1];
    if (is_true(L, f, results)) {
      if (!may_load(kind, arg))
        finding("%s load on object %d accepted a string that is no %s dump the model took", name, o1, name);
      // Compares the live record, not the shadow, which still holds the state from before the
      // load.
      if (!load_gave(kind, arg, o.record))
        finding("%s load on object %d: the record is not the %s", name, o1,
                arg.dump >= 0 ? "one the dump was taken from" : "one that dumps to the string loaded");
      if (verbose >= 2)
        std::fprintf(stderr, "    %s load on object %d: true (%s)\n", name, o1, arg.dump >= 0 ? "a kept dump" : "a forged one");
      // From here on the loaded record is the expected one; without this copy the next check of
      // the object would report the load as a stray write.
      std::memcpy(&o.shadow, o.record, record_size(kind));
      ++stats.loads;
      if (nil_result) *nil_result = false;
      return;
    }
    if (!is_refusal(L, f, results, &message)) finding("%s load on object %d returned neither true nor a refusal", name, o1);
    // A kept dump of this kind has to load. A forged one may be refused, as its changed byte can
    // make the contents invalid.
    if (may_load(kind, arg) && !arg.forged)
      finding("%s load on object %d refused a %s dump the model took: %s", name, o1, name, message);
    // The object has state and the argument is a string at this point, so neither of these two
    // messages can be the reason.
    if (std::strcmp(message, no_state) == 0 || std::strcmp(message, not_a_string) == 0)
      finding("%s load on object %d refused a string with \"%s\"", name, o1, message);
    if (verbose >= 2) std::fprintf(stderr, "    %s load on object %d: %s\n", name, o1, message);
    ++stats.refused_loads;
    return;
  }
  if (o1 < 0) {
    if (!lua_isnil(L, f)) finding("%s %s without state returned a %s", name, method_names[m], luaL_typename(L, f));
    if (nil_result) *nil_result = true;
    return;
  }
  object_model &o = ctx.objects[o1];
  if (m == m_dump) {
    if (lua_type(L, f) != LUA_TSTRING) finding("%s dump on object %d returned a %s", name, o1, luaL_typename(L, f));
    std::size_t size = 0;
    const char *data = lua_tolstring(L, f, &size);
    // The dump is checked against the shadow before keep_dump stores it, because later loads take
    // the stored pair as the truth.
    if (!dump_holds(kind, data, size, &o.shadow)) finding("%s dump on object %d does not load back as its record", name, o1);
    keep_dump(L, f, kind, &o.shadow);
    if (nil_result) *nil_result = false;
    return;
  }
  // peek: next's result, bit for bit, and the record as it was.
  const double expected = peek_copy(o1, x);
  if (lua_type(L, f) != LUA_TNUMBER) finding("%s peek on object %d returned a %s", name, o1, luaL_typename(L, f));
  const double got = lua_tonumber(L, f);
  if (!same_number(got, expected))
    finding("%s peek(%.17g) on object %d: got %.17g, next gives %.17g", name, x, o1, got, expected);
  if (!record_is(o1, &o.shadow)) finding("%s peek on object %d changed its record", name, o1);
  ++stats.peeks;
  if (result) *result = got;
  if (nil_result) *nil_result = false;
}

void judge_state_loose(lua_State *L, int kind, int m, int f, int results, const candidates &c, const load_argument &arg,
                       double *result, bool *nil_result) {
  ++stats.loose_calls;
  const char *name = kinds[kind].name;
  if (nil_result) *nil_result = true;
  if (m == m_load) {
    const char *message = nullptr;
    // Besides a plain refusal, two results pass when either was replaced by a finalizer: a written
    // 42 followed by a message still counts as refused. No record may have changed then.
    if (is_refusal(L, f, results, &message) ||
        (results == 2 && (lua_isnil(L, f) || written_value(L, f)) &&
         (lua_type(L, f + 1) == LUA_TSTRING || written_value(L, f + 1)))) {
      ++stats.refused_loads;
      expect_unchanged(L, kind, m, c);
      return;
    }
    if (!is_true(L, f, results))
      finding("%s load returned neither true nor a refusal (%d values, %s first)", name, results, luaL_typename(L, f));
    if (!may_load(kind, arg)) finding("%s load accepted a string that is no %s dump the model took", name, name);
    const int changed = changed_candidate(L, c, kind, m);
    // A load can give a record the bytes it already had, and then no change shows. In that case
    // the first live candidate of the kind that holds the loaded record is taken as the one acted
    // on.
    int acted = changed;
    for (int k = 0; k < c.nself && acted < 0; ++k)
      if (record_alive(L, c.self[k]) && load_gave(kind, arg, ctx.objects[c.self[k]].record)) acted = c.self[k];
    if (acted < 0 || !load_gave(kind, arg, ctx.objects[acted].record))
      finding("%s load returned true, and no object of its kind among its arguments holds what it loaded", name);
    // Only the object acted on gets a new shadow; the loop after it holds the other candidates to
    // their old ones.
    std::memcpy(&ctx.objects[acted].shadow, ctx.objects[acted].record, record_size(kind));
    for (int k = 0; k < c.nother; ++k)
      if (c.other[k] != acted && record_alive(L, c.other[k]) && !record_is(c.other[k], &ctx.objects[c.other[k]].shadow))
        finding("%s load changed object %d's record", name, c.other[k]);
    ++stats.loads;
    if (nil_result) *nil_result = false;
    return;
  }
  // Nil, or a value a finalizer put in its place, means that nothing was done: *nil_result stays
  // true and the records must equal their shadows.
  if (lua_isnil(L, f) || written_value(L, f)) {
    expect_unchanged(L, kind, m, c);
    return;
  }
  bool found = false;
  if (m == m_dump) {
    if (lua_type(L, f) != LUA_TSTRING) finding("%s dump returned a %s", name, luaL_typename(L, f));
    std::size_t size = 0;
    const char *data = lua_tolstring(L, f, &size);
    // Ends at the first candidate that fits, so a dump matching two objects with equal records is
    // kept once.
    for (int k = 0; k < c.nself && !found; ++k) {
      const int o = c.self[k];
      if (!record_alive(L, o) || !dump_holds(kind, data, size, &ctx.objects[o].shadow)) continue;
      keep_dump(L, f, kind, &ctx.objects[o].shadow);
      found = true;
    }
    if (!found) finding("%s dump returned a string that is no dump of an object of its kind among its arguments", name);
  } else {
    if (lua_type(L, f) != LUA_TNUMBER) finding("%s peek returned a %s", name, luaL_typename(L, f));
    const double got = lua_tonumber(L, f);
    // Tries each live candidate with each possible number, every time from the unchanged shadow: 2
    // objects and 3 numbers give up to 6 steps.
    for (int k = 0; k < c.nself && !found; ++k)
      for (int i = 0; i < c.nx2 && !found; ++i)
        found = record_alive(L, c.self[k]) && same_number(peek_copy(c.self[k], c.x2[i]), got);
    if (!found) finding("%s peek returned %.17g, which next gives on no object of its kind among its arguments", name, got);
    ++stats.peeks;
    if (result) *result = got;
  }
  if (nil_result) *nil_result = false;
  expect_unchanged(L, kind, m, c);
}

}  // namespace lua_face
