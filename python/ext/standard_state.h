// Runs a piece of the extension in the standard floating-point state (module/fp_env.h) and hands
// the host's state back on every way out, an exception's too. No Python code may run inside: a
// conversion that calls back into Python (an object's own __float__) happens before, outside.
#pragma once

#include "module/fp_env.h"

namespace zivade_py {

template <typename F>
auto in_standard_state(F &&f) -> decltype(f()) {
  const zivade::fp_saved host = zivade::fp_enter();
  try {
    auto result = f();
    zivade::fp_settle(result);
    zivade::fp_leave(host);
    return result;
  } catch (...) {
    zivade::fp_leave(host);
    throw;
  }
}

}  // namespace zivade_py
