/*
 * Turns input bytes into Lua values and into runs of doubles. push_value reads a code, from which
 * it either picks a public kind of value or goes on to push_private_value; further bytes then
 * choose the slot, number or string. Choices are reduced by modulo, so any byte selects something
 * valid, but changing a table's length or the order of reads changes what an existing input means.
 * The push functions leave exactly one value on the stack, nil where there is nothing to give.
 * They draw on the tables that run() sets up at the fixed idx_ positions.
 */
#include "fuzz/lua_face/values.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "fuzz/lua_face/context.h"
#include "fuzz/lua_face/model.h"

namespace lua_face {

namespace {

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

// Some of these convert to numbers in Lua and some do not: "  12  " gives 12 despite its spaces,
// "12abc" gives nothing.
const char *const strings[] = {"", "abc", " 0x10 ", "1e999", "  12  ", "-inf", "nan", "0x", "12abc",
                               "14.7", "-2.9", "1e308", "2147483648", "rawdata"};
constexpr int string_count = sizeof strings / sizeof strings[0];

}  // namespace

void set_metatable(lua_State *L, int target) {
  // Made absolute before anything is pushed: with 7 values on the stack, -2 becomes 6.
  target = target < 0 ? lua_gettop(L) + target + 1 : target;
  if (lua54 && lua_istable(L, -1) && lua_istable(L, target)) {
    lua_rawgeti(L, idx_fin, fin_kept_metatables);
    // The list is made on first use. It is duplicated before lua_rawseti, which pops one copy and
    // leaves the other for the append below.
    if (!lua_istable(L, -1)) {
      lua_pop(L, 1);
      lua_newtable(L);
      lua_pushvalue(L, -1);
      lua_rawseti(L, idx_fin, fin_kept_metatables);
    }
    lua_pushvalue(L, -2);
    // Appends at length + 1; the list lies on top and the new metatable just under it.
    lua_rawseti(L, -2, static_cast<int>(raw_length(L, -2)) + 1);
    lua_pop(L, 1);
  }
  lua_setmetatable(L, target);
}

void push_slot(lua_State *L, int slot) { lua_rawgeti(L, idx_slots, slot + 1); }

void push_rawdata_of(lua_State *L, int slot) {
  push_slot(L, slot);
  if (lua_type(L, -1) == LUA_TTABLE) {
    lua_pushliteral(L, "rawdata");
    // A raw read, so no "__index" that the input set on the table can run or answer in its place.
    lua_rawget(L, -2);
    lua_remove(L, -2);
  } else {
    lua_pop(L, 1);
    lua_pushnil(L);
  }
}

void push_registry_metatable(lua_State *L, int kind) { lua_getfield(L, LUA_REGISTRYINDEX, kinds[kind].metatable_name); }

// idx must be absolute, since the key is pushed before the table is read. *has_free is not written
// when the value is no table, so a caller has to set it beforehand.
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

void pool_add(lua_State *L, int idx) {
  idx = idx < 0 ? lua_gettop(L) + idx + 1 : idx;
  // A nil would leave a hole in the ring and use up a place.
  if (lua_isnil(L, idx)) return;
  lua_pushvalue(L, idx);
  // The old count picks the place, so once max_pool values are in, the next one goes to index 1
  // again.
  lua_rawseti(L, idx_pool, ctx.pool_count++ % max_pool + 1);
}

void push_pool(lua_State *L, std::uint8_t b) {
  const int n = ctx.pool_count < max_pool ? ctx.pool_count : max_pool;
  // Keeps b % n from dividing by zero while the pool is empty.
  if (n == 0)
    lua_pushnil(L);
  else
    lua_rawgeti(L, idx_pool, b % n + 1);
}

void push_record_block(lua_State *L, int slot) {
  push_slot(L, slot);
  const int id = ident_of(L, -1);
  lua_pop(L, 1);
  // An identity holds the object number times 4 plus a part, and part 1 is the table. Identity 9
  // is thus the table of object 2, whose block is at index 3; that table has weak values, so a
  // collected block reads as nil.
  if (id < 0 || id % 4 != 1)
    lua_pushnil(L);
  else
    lua_rawgeti(L, idx_objrec, id / 4 + 1);
}

void push_private_copy(lua_State *L, std::uint8_t b) {
  lua_newtable(L);
  const int copy = lua_gettop(L);
  lua_rawgeti(L, idx_private, 1 + b % private_tables);
  const int from = copy + 1;
  lua_pushnil(L);
  // lua_next needs the key again for its next step, so the key is duplicated and moved below the
  // value: lua_rawset takes one key and the value, and the other key stays. The copy gets no
  // metatable, so it holds its entries strongly even if the original is weak.
  while (lua_next(L, from) != 0) {
    lua_pushvalue(L, -2);
    lua_insert(L, -2);
    lua_rawset(L, copy);
  }
  lua_pop(L, 1);
}

void watch(lua_State *L, int idx) {
  idx = idx < 0 ? lua_gettop(L) + idx + 1 : idx;
  if (!lua_istable(L, idx)) return;
  // The table itself is the key and its shallow copy the value. Watching it a second time replaces
  // the earlier copy; the weak keys of idx_watch let a watched table be collected.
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

void unwatch(lua_State *L, int idx) {
  lua_pushvalue(L, idx);
  lua_pushnil(L);
  lua_rawset(L, idx_watch);
}

namespace {

// Another library's userdata of a record block's size: the header and record of the object in
// the slot copied (its seal names the original block's address), or zeros, and as owner, if the
// input likes, that object's table (a script learns the address from tostring).
void push_forged_block(lua_State *L, std::uint8_t b) {
  // One byte decides everything, with overlapping bits: the remainder picks the kind, the bits
  // from 1 up the slot, and bit 0x40 the owner.
  const int kind = b % kind_count;
  const std::size_t size = header_size + kinds[kind].record_size;
  push_slot(L, (b >> 1) % slot_count);
  const int table = lua_gettop(L);
  const int id = ident_of(L, table);
  unsigned char *forged = static_cast<unsigned char *>(new_userdata(L, size, 0));
  std::memset(forged, 0, size);
  // The kinds must agree because size was worked out from the chosen kind; copying from a block of
  // another kind could read past its end.
  if (id >= 0 && id % 4 == 1 && ctx.objects[id / 4].kind == kind && record_alive(L, id / 4))
    std::memcpy(forged, ctx.objects[id / 4].block, size);
  if (b & 0x40) {  // every word after the seal
    const void *owner = lua_topointer(L, table);
    // Starts after the first word, to leave the seal alone. With 8-byte pointers and a 16-byte
    // header, only the word at 8 is written.
    for (std::size_t at = sizeof(void *); at + sizeof owner <= header_size; at += sizeof owner)
      std::memcpy(forged + at, &owner, sizeof owner);
  }
  lua_remove(L, table);
}

// Values that only the module's private tables hold, for push_value's codes from 200 up.
void push_private_value(lua_State *L, int type) {
  const std::uint8_t b = ctx.in.byte();
  // Codes 200 to 255 arrive as 0 to 55, so 205 and 211 both make a forged block.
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
      // The remainder has one more value than there are kinds, and that extra one picks the
      // anchor; the others index the constructors from 1.
      if (b % (kind_count + 1) == kind_count)
        lua_rawgeti(L, idx_private, private_anchor);
      else
        lua_rawgeti(L, idx_ctors, 1 + b % (kind_count + 1));
      break;
    default:
      push_private_copy(L, b);
      break;
  }
}

}  // namespace

void push_value(lua_State *L) {
  const std::uint8_t code = ctx.in.byte();
  if (code >= 200) {
    push_private_value(L, code - 200);
    return;
  }
  // Codes 0 to 199 fall on 15 types: 17 gives type 2, a "rawdata" field. Slots have two types, so
  // they come up about twice as often as the others.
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
      // 17 significant digits bring a double back exactly when it is parsed: 2.9 is written as
      // 2.8999999999999999.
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
      const int which = ctx.in.byte() % (free_slot + 1);
      lua_rawgeti(L, idx_methods, which + 1);  // an older method, the free function, or the first kind's run
      break;
    }
    case 12: {
      // Another library's userdata of pointer size, holding a record's address and, if it likes,
      // the module's metatable.
      const std::uint8_t b = ctx.in.byte();
      // Stands in as the address when the slot has no userdata large enough to hold a pointer.
      void *forged = reinterpret_cast<void *>(static_cast<std::uintptr_t>(0x1000 + b));
      push_rawdata_of(L, b % slot_count);
      // The length test keeps memcpy inside a userdata shorter than a pointer.
      if (lua_type(L, -1) == LUA_TUSERDATA && raw_length(L, -1) >= sizeof(void *))
        std::memcpy(&forged, lua_touserdata(L, -1), sizeof forged);
      lua_pop(L, 1);
      std::memcpy(new_userdata(L, sizeof forged, 1), &forged, sizeof forged);
      if (b & 0x80) {
        // Bit 0x80 is set here, so b >> 6 is 2 or 3 before the modulo. A metatable that is missing
        // or has a foreign "__gc" is popped and the userdata stays plain.
        push_registry_metatable(L, (b >> 6) % kind_count);
        if (metatable_safe(L, lua_gettop(L), nullptr))
          lua_setmetatable(L, -2);
        else
          lua_pop(L, 1);
      }
      break;
    }
    case 13:
      // The byte is taken as signed, giving whole numbers from -128 to 127: 200 becomes -56.
      lua_pushnumber(L, static_cast<std::int8_t>(ctx.in.byte()));
      break;
    default:
      lua_pushvalue(L, idx_module);
      break;
  }
}

int make_values() {
  // Gives 1 to 256 values, so ctx.values needs room for 256. The four leading bytes are read in
  // every mode; mode 4 takes one more per value.
  const int count = 1 + ctx.in.byte();
  const int mode = ctx.in.byte() % 7;
  const double scale = pool[ctx.in.byte() % pool_size];
  const std::uint8_t param = ctx.in.byte();
  // Multiplying by an odd constant modulo 2^32 gives each param its own seed, and param + 1 keeps
  // it from being zero.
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
        // The modulo puts the bad tick inside the run: with count 10 and param 23 it is at i = 3.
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
        // The top 24 bits of seed make a fraction in [0, 1), so with a finite scale a step lies
        // between -scale / 2 and scale / 2.
        walk += (static_cast<double>(seed >> 8) / 16777216.0 - 0.5) * scale;
        x = walk;
        break;
      default:  // growing magnitudes, through overflow
        // The exponent runs from -60 up to 1039, and results too large for a double become
        // infinite. With param 15 and i = 68 it is 1088 - 60 = 1028, which gives infinity; odd i
        // are negative.
        x = std::ldexp(1.0 + (i % 7), (i * (param % 16 + 1)) % 1100 - 60) * (i & 1 ? -1.0 : 1.0);
        break;
    }
    ctx.values[i] = x;
  }
  return count;
}

}  // namespace lua_face
