// The model of objects: which Lua value is which object (by identity, never through the module's
// cookies), the candidates a call may act on, and the judging of every method call against the
// objects' shadow records.
#pragma once

#include <cstdint>

#include <lua.hpp>

#include "fuzz/lua_face/context.h"

namespace lua_face {

// Independent of the module's own conversion: truncation toward zero, INT32_MIN outside.
std::int32_t to_int32(double d);
// Bit for bit, any NaN the same as any other.
bool same_number(double a, double b);
// The shadow in its kind's reset state.
void shadow_init(object_model &o);

// The value at `idx` as 4 * object + 1 (its table) or + 2 (its "rawdata"); -1 for any other.
int ident_of(lua_State *L, int idx);
// The model object that the value at `idx` is, as an intact object of `kind`; -1 when none. The
// record lives as long as the object's own "rawdata" userdata, wherever a script moved it: it is
// intact while that userdata lives and the free function was never called on it. Between the
// collector taking the userdata and its finalizer (the free function) running, the object may
// still act: *unsure is then set, and the call is judged loosely.
int object_of(lua_State *L, int idx, int kind, bool *unsure = nullptr);
// The object whose userdata is at `idx`, whatever its state; -1 for any other value.
int userdata_object(lua_State *L, int idx);
// Any kind the value at `idx` is an object of (its constructor's kind), or -1.
int table_kind(lua_State *L, int idx);
// Method m's slot in idx_methods: "run", then dump, load and peek sit after the free function,
// so that older inputs name the same functions.
int method_slot(int kind, int m);
// Method m's code in idx_funcs.
int method_code(int kind, int m);
// Pushes the first load's method m of `kind`.
void push_method(lua_State *L, int kind, int m);
// The value at `idx` is the first load's free function.
bool is_free_function(lua_State *L, int idx);
// Object o's "rawdata" is still alive and was never freed: a collection step inside a call (the
// host's lookup may allocate) can take a weak "rawdata" (its table's own __mode).
bool still_intact(lua_State *L, int o);
// The record block of object o is still alive (idx_objrec holds it only until it is collected).
bool record_alive(lua_State *L, int o);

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

// Each adds what is not yet in its list (an object o < 0 is none).
void add_object(int *list, int *n, int o);
void add_number(double *list, int *n, double x);
// The value at `idx` as argument 1 (self), argument 2 (other) or a number of either.
void add_value(lua_State *L, int idx, int kind, candidates *c, bool self, bool other, bool numbers);
// How many of the candidates' records are still alive.
int alive_candidates(lua_State *L, const candidates &c);
// The candidates' shadows taken from their records as they are now.
void resync(lua_State *L, const candidates &c);
// The one candidate whose record differs from its shadow after the call, or -1 when none does.
int changed_candidate(lua_State *L, const candidates &c, int kind, int m);

// A fresh list for what finalizers write into the frames of the call about to start.
void clear_written(lua_State *L);
// How many values finalizers wrote into the frames since.
int written_count(lua_State *L);

// Object o's record holds these bytes.
bool record_is(int o, const void *bytes);

// Calls the method of `kind` at stack position f with the nargs values after it and checks what
// it returns and does. Returns false when an injected allocation failure stopped the run; on
// success the stack is back at f - 1 and *result holds `next`'s number (or *nil_result is set).
// A call that the model cannot judge exactly (after tampering, or with finalizers acting inside
// it) counts in ctx.loose_calls, so that twin and snapshot checks stop relying on it.
bool call_method(lua_State *L, int kind, int m, int f, int nargs, double *result, bool *nil_result);
// `next` of `kind` on the value at `self` with the number x. False when the run stopped.
bool call_next(lua_State *L, int kind, int self, double x, double *result, bool *nil_result);
// Two-argument method (save/restore) on the values at a and b.
bool call_pair(lua_State *L, int kind, int m, int a, int b);

}  // namespace lua_face
