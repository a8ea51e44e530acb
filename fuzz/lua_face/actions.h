// The script actions an input is decoded into, one opcode byte and its operands each: this file
// has the table of them and the plain ones (objects built, methods called, "rawdata" and
// metatables tampered with, references dropped, the module reopened, allocations failed); the
// debug library's are in debug_actions.h, the finalizers' in finalizers.h.
#pragma once

#include <lua.hpp>

namespace lua_face {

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
  // Opcode 209 alone: the opcodes above it go on naming the nine actions before it, in turn.
  a_state = a_run + 1,  // dump, load and peek
  action_count
};
constexpr int first_new_opcode = 200;
constexpr int state_opcode = first_new_opcode + (a_state - old_action_count);

inline int action_of(int opcode) {
  if (opcode < first_new_opcode) return opcode % old_action_count;
  if (opcode == state_opcode) return a_state;
  return old_action_count + (opcode - first_new_opcode) % (a_state - old_action_count);
}

extern const char *const action_names[action_count];
extern void (*const actions[action_count])(lua_State *);

// luaopen_zivade again, with the global "zivade" kept, removed, or replaced. A load that finds
// its earlier environment changed builds a new one, whose private values join the model.
void reopen(lua_State *L, int choice);

}  // namespace lua_face
