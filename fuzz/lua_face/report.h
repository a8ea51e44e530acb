// How the Lua-face targets report: a finding prints its message and aborts, so that libFuzzer
// keeps the input; FUZZ_VERBOSE chooses what else a run prints.
#pragma once

namespace lua_face {

[[noreturn]] void finding(const char *format, ...);

// FUZZ_VERBOSE=1 prints what each input did, 2 each action, 3 each action before it runs, 4 the
// addresses of new tables and freed blocks (to follow a reused address) and the finalizers'
// runs and writes, 5 the records that differ after a loosely judged call.
extern const int verbose;

}  // namespace lua_face
