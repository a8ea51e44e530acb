// The model's part for the methods that read and write a record as a whole: the dumps it took
// (each with the record it holds), what a load's argument is, and the judging of `dump`, `load`
// and `peek` calls, exactly on an intact object or loosely against the candidates.
#pragma once

#include <cstddef>

#include <lua.hpp>

#include "fuzz/lua_face/model.h"

namespace lua_face {

// What a load's argument is, as the model knows it before the call.
struct load_argument {
  bool string;
  const char *data;  // its bytes while string (the caller keeps the string on its stack)
  std::size_t size;
  int dump;     // the kept dump with these very bytes, or -1
  bool forged;  // a kept dump with a byte changed and its CRC made anew: it may load
};

// The value at `idx` (0: none) as a load's argument; forged as the action made it.
load_argument classify_load(lua_State *L, int idx, bool forged);
// The dump `data` loads into a record of `kind` that equals `record` byte for byte.
bool dump_holds(int kind, const char *data, std::size_t size, const void *record);
// Keeps the string at `idx` as a dump of `kind` holding `record`.
void keep_dump(lua_State *L, int idx, int kind, const void *record);
// Pushes kept dump d's string.
void push_dump(lua_State *L, int d);
// How many dumps are kept.
int kept_dumps();

// The number of results the method may return: false when `results` is not one of them.
bool state_results_fit(int m, int results);
// A call of dump, load or peek on object o1 (-1: without state) that the model judges exactly:
// the results at f.., the shadow updated. *result and *nil_result as call_method's: for load,
// *nil_result is false when it returned true.
void judge_state_exact(lua_State *L, int kind, int m, int f, int results, int o1, double x, const load_argument &arg,
                       double *result, bool *nil_result);
// The same call judged loosely: nothing done, or done to one candidate exactly.
void judge_state_loose(lua_State *L, int kind, int m, int f, int results, const candidates &c, const load_argument &arg,
                       double *result, bool *nil_result);

}  // namespace lua_face
