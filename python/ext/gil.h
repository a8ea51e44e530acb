// Computing without the GIL, with the record marked busy meanwhile so that no other call touches it.
#pragma once

#include <chrono>
#include <thread>

#include <pybind11/pybind11.h>

namespace zivade_py {

// work must not throw nor touch Python. At interpreter exit PyEval_RestoreThread ends a daemon
// thread with pthread_exit, which unwinds the stack: through pybind11's frames and any destructor
// on the way, and through a noexcept one (gil_scoped_release's) it aborts the process. The thread
// stops here instead, waiting for the process to end, as newer Pythons stop such threads themselves.
template <typename Work>
void without_gil(bool &busy, Work &&work) {
  busy = true;
  PyThreadState *thread = PyEval_SaveThread();
  work();
  try {
    PyEval_RestoreThread(thread);
  } catch (...) {
    // Only the thread's end unwinds out of it; leaving this block would resume the unwinding.
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
  }
  busy = false;
}

}  // namespace zivade_py
