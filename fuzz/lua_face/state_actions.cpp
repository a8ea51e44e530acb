#include "fuzz/lua_face/state_actions.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "format/dump.h"
#include "fuzz/lua_face/context.h"
#include "fuzz/lua_face/model.h"
#include "fuzz/lua_face/private_values.h"
#include "fuzz/lua_face/report.h"
#include "fuzz/lua_face/state_model.h"
#include "fuzz/lua_face/values.h"

namespace lua_face {

namespace {

// CRC-32 as dumps end with it (reflected, polynomial 0xedb88320), to forge one over changed bytes.
std::uint32_t crc32(const unsigned char *bytes, std::size_t size) {
  std::uint32_t crc = 0xffffffffu;
  for (std::size_t i = 0; i < size; ++i) {
    crc ^= bytes[i];
    for (int k = 0; k < 8; ++k) crc = crc & 1 ? (crc >> 1) ^ 0xedb88320u : crc >> 1;
  }
  return ~crc;
}

std::size_t two_bytes() {
  const std::size_t low = ctx.in.byte();
  return low | static_cast<std::size_t>(ctx.in.byte()) << 8;
}

// Pushes method m to call on the value at `self`: with `own`, the one in its own field when that
// is any kind's m, of whichever load (*kind becomes its kind); else the first load's m of *kind.
void push_state_method(lua_State *L, int *kind, int m, int self, bool own) {
  if (own && lua_type(L, self) == LUA_TTABLE) {
    lua_pushstring(L, method_names[m]);
    lua_rawget(L, self);
    const int code = func_code(L, -1);
    for (int k = 0; k < kind_count; ++k) {
      if (code == method_code(k, m)) {
        *kind = k;
        return;
      }
    }
    lua_pop(L, 1);
  }
  push_method(L, *kind, m);
}

// Method m on the nargs values from `first` on. False when an injected failure stopped the run.
bool state_call(lua_State *L, int kind, int m, int first, int nargs, bool own, double *result, bool *nil_result) {
  push_state_method(L, &kind, m, first, own && nargs >= 1);
  const int f = lua_gettop(L);
  for (int k = 0; k < nargs; ++k) lua_pushvalue(L, first + k);
  return call_method(L, kind, m, f, nargs, result, nil_result);
}

// Method m (next or peek) of `kind` on the values at self and x, costed as call_next.
bool step_call(lua_State *L, int kind, int m, int self, int x, double *result, bool *nil_result) {
  ctx.nexts += ctx.heavy_gc || ctx.host_alloc == 2 ? 20 : 1;
  push_method(L, kind, m);
  const int f = lua_gettop(L);
  lua_pushvalue(L, self);
  lua_pushvalue(L, x);
  return call_method(L, kind, m, f, 2, result, nil_result);
}

// A load's argument chosen by the input: a kept dump as it is, cut short, with one byte changed
// (which its CRC-32 always tells), changed with its CRC made anew (which the loader's own checks
// must judge: *forged is set), with a byte after its end, or any value at all.
void push_load_argument(lua_State *L, bool *forged) {
  *forged = false;
  const int how = ctx.in.byte() % 8;
  if (how >= 6) {
    push_value(L);
    return;
  }
  const std::uint8_t which = ctx.in.byte();
  const std::size_t at = how >= 2 && how <= 4 ? two_bytes() : 0;
  const std::uint8_t change = how >= 3 ? ctx.in.byte() : 0;
  const int kept = kept_dumps();
  if (kept == 0) {
    lua_pushnil(L);
    return;
  }
  push_dump(L, which % kept);
  if (how <= 1) return;
  std::size_t size = 0;
  const char *data = lua_tolstring(L, -1, &size);
  unsigned char bytes[zivade::dump_max_size + 1];
  if (size < 5 || size > zivade::dump_max_size) finding("a kept dump of %d bytes", (int)size);
  std::memcpy(bytes, data, size);
  lua_pop(L, 1);
  const unsigned char mask = static_cast<unsigned char>(1 + change % 255);
  switch (how) {
    case 2:
      size = at % size;
      break;
    case 3:
      bytes[at % size] ^= mask;
      break;
    case 4: {
      bytes[at % (size - 4)] ^= mask;
      const std::uint32_t crc = crc32(bytes, size - 4);
      for (int k = 0; k < 4; ++k) bytes[size - 4 + k] = static_cast<unsigned char>(crc >> (8 * k));
      *forged = true;
      break;
    }
    default:
      bytes[size++] = change;
      break;
  }
  lua_pushlstring(L, reinterpret_cast<const char *>(bytes), size);
}

// o:load(s) on a value of the input's; then, if it likes, another object loads the same string
// and both take the same values: two objects restored from one dump go on as twins.
void load_action(lua_State *L, int kind, std::uint8_t how) {
  push_value(L);
  const int self = lua_gettop(L);
  bool forged = false;
  push_load_argument(L, &forged);
  const int arg = self + 1;
  const int nargs = how & 1 ? 1 : how & 2 ? 3 : 2;  // o:load(), o:load(s), o:load(s, extra)
  if (nargs == 3) push_value(L);
  int other = -1, count = 0;
  if (how & 8) {
    other = ctx.in.byte() % slot_count;
    count = make_values();
  }
  const long loose = stats.loose_calls;
  bool refused = true;
  ctx.load_forged = forged;
  if (!state_call(L, kind, m_load, self, nargs, how & 4, nullptr, &refused)) return;
  if (other < 0 || nargs == 1) return;
  push_slot(L, other);
  const int b = lua_gettop(L);
  lua_pushvalue(L, arg);
  bool refused_b = true;
  ctx.load_forged = forged;
  if (!state_call(L, kind, m_load, b, 2, false, nullptr, &refused_b)) return;
  const load_argument loaded = classify_load(L, arg, false);
  const int oa = object_of(L, self, kind), ob = object_of(L, b, kind);
  const bool twins = !refused && !refused_b && loaded.dump >= 0 && oa >= 0 && ob >= 0 && oa != ob;
  for (int i = 0; i < count && ctx.nexts < next_budget; ++i) {
    double ra = 0, rb = 0;
    bool na = false, nb = false;
    const bool before = object_of(L, self, kind) >= 0 && object_of(L, b, kind) >= 0;
    if (!call_next(L, kind, self, ctx.values[i], &ra, &na)) return;
    if (!call_next(L, kind, b, ctx.values[i], &rb, &nb)) return;
    const bool after = object_of(L, self, kind) >= 0 && object_of(L, b, kind) >= 0;
    if (twins && before && after && stats.loose_calls == loose && (na || nb || !same_number(ra, rb)))
      finding("%s loaded twins %d: %.17g%s != %.17g%s (objects %d and %d)", kinds[kind].name, i, ra, na ? " (nil)" : "", rb,
              nb ? " (nil)" : "", oa, ob);
  }
}

// a:save(b) (unless the input skips it), then for each value a:peek(x), b:next(x), a:next(x):
// while both are intact twins, the three give the same bits, so the peek changed nothing. With
// 16 in `how` each x goes to all three as the string "%.17g" makes of it.
void peek_twin(lua_State *L, int kind, std::uint8_t how) {
  push_slot(L, ctx.in.byte() % slot_count);
  const int a = lua_gettop(L);
  push_slot(L, ctx.in.byte() % slot_count);
  const int b = a + 1;
  const int count = make_values();
  const long loose = stats.loose_calls;
  if (!(how & 32) && !call_pair(L, kind, m_save, a, b)) return;
  const int oa = object_of(L, a, kind), ob = object_of(L, b, kind);
  const bool twins = oa >= 0 && ob >= 0 && oa != ob &&
                     std::memcmp(&ctx.objects[oa].shadow, &ctx.objects[ob].shadow, kinds[kind].record_size) == 0;
  for (int i = 0; i < count && ctx.nexts < next_budget; ++i) {
    if (how & 16) {
      char text[64];
      std::snprintf(text, sizeof text, "%.17g", ctx.values[i]);
      lua_pushstring(L, text);
    } else {
      lua_pushnumber(L, ctx.values[i]);
    }
    const int x = lua_gettop(L);
    double pa = 0, rb = 0, ra = 0;
    bool np = false, nb = false, na = false;
    const bool before = object_of(L, a, kind) >= 0 && object_of(L, b, kind) >= 0;
    if (!step_call(L, kind, m_peek, a, x, &pa, &np)) return;
    if (!step_call(L, kind, m_next, b, x, &rb, &nb)) return;
    if (!step_call(L, kind, m_next, a, x, &ra, &na)) return;
    const bool after = object_of(L, a, kind) >= 0 && object_of(L, b, kind) >= 0;
    if (twins && before && after && stats.loose_calls == loose &&
        (np || nb || na || !same_number(pa, rb) || !same_number(ra, rb)))
      finding("%s peek %d: %.17g%s, the twin's next %.17g%s, then next %.17g%s (objects %d and %d)", kinds[kind].name, i, pa,
              np ? " (nil)" : "", rb, nb ? " (nil)" : "", ra, na ? " (nil)" : "", oa, ob);
    lua_settop(L, b);
  }
}

}  // namespace

void act_state(lua_State *L) {
  const int kind = ctx.in.byte() % kind_count;
  const int m = m_dump + ctx.in.byte() % state_methods;
  const std::uint8_t how = ctx.in.byte();
  if (m == m_load) {
    load_action(L, kind, how);
    return;
  }
  if (m == m_peek && (how & 8)) {
    peek_twin(L, kind, how);
    return;
  }
  // dump, or peek with up to three values of any kind.
  const int nargs = how % 4;
  const int first = lua_gettop(L) + 1;
  for (int k = 0; k < nargs; ++k) push_value(L);
  state_call(L, kind, m, first, nargs, how & 4, nullptr, nullptr);
}

}  // namespace lua_face
