// The values the input hands the module: every operand of an action is decoded here, from the
// slots the "script" holds to the module's private values, numbers and strings; and the runs of
// numbers fed to `next` and `run`.
#pragma once

#include <cstdint>

#include <lua.hpp>

namespace lua_face {

void push_slot(lua_State *L, int slot);
// The "rawdata" field of the table in the slot, or nil.
void push_rawdata_of(lua_State *L, int slot);
void push_registry_metatable(lua_State *L, int kind);
// The __gc of the table at idx is absent or the module's free function: safe to give our userdata.
bool metatable_safe(lua_State *L, int idx, bool *has_free);
// lua_setmetatable(L, target), the new metatable on top. In 5.4 a table's new metatable is also
// kept alive for the run: Lua 5.4.4's collector never marks the metatable that a table gets
// after it was traversed, in the same cycle, with weak keys and values (README.md), and whether
// it was cannot be seen from here; a script's own reference would keep it alive the same way.
void set_metatable(lua_State *L, int target);
// A value into the pool of collected values, replacing the oldest once it is full.
void pool_add(lua_State *L, int idx);
// A value of the pool chosen by b, or nil while it is empty.
void push_pool(lua_State *L, std::uint8_t b);
// The record block of the object whose table is in the slot, while it is alive; else nil.
void push_record_block(lua_State *L, int slot);
// A table of the input's with the current entries of one of the module's private tables: the
// module must never take it for its own, nor write into it.
void push_private_copy(lua_State *L, std::uint8_t b);
// Remembers the table at `idx` as it is now; check_foreign fails if the module ever writes it.
void watch(lua_State *L, int idx);
// The fuzzer itself writes into the table at `idx`: no longer watched.
void unwatch(lua_State *L, int idx);
// Pushes one value chosen by the input: objects, their parts, foreign values, numbers, strings.
void push_value(lua_State *L);
// A run of values for `next`, chosen by the input. Fills ctx.values and returns how many.
int make_values();

}  // namespace lua_face
