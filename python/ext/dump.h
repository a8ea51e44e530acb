// Dumps as bytes and loads from any bytes-like object, through the checked format (format/dump.h):
// pickle, copy and deepcopy take this way too, never the raw record.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>

#include <pybind11/pybind11.h>

#include "format/dump.h"
#include "module/fp_env.h"
#include "python/ext/panel_dump.h"
#include "python/ext/smoother.h"
#include "tov/tov_kind.h"
#include "vak/vak_kind.h"

namespace zivade_py {

template <typename Kind>
py::bytes dump(py::handle self) {
  const smoother<Kind> &o = record_of<Kind>(self);
  check_idle(o);
  unsigned char out[zivade::dump_max_size];
  const std::size_t n = Kind::dump(o.state, out);
  return py::bytes(reinterpret_cast<const char *>(out), n);
}

// The object a dump holds, or ValueError with the loader's message.
template <typename Kind>
py::object load_as(const unsigned char *data, std::size_t size) {
  smoother<Kind> o;
  Kind::reset(&o.state);
  // The loader recomputes what the parameters derive, in the standard floating-point state.
  const zivade::fp_saved host = zivade::fp_enter();
  const char *refused = Kind::load(data, size, &o.state);
  zivade::fp_leave(host);
  if (refused != nullptr) throw py::value_error(refused);
  return py::cast(o);
}

// Releases a buffer view on every way out.
struct buffer_view {
  Py_buffer view{};
  ~buffer_view() { PyBuffer_Release(&view); }
};

// The bytes of any bytes-like object, contiguous or not (copied in C order); anything else, or an
// exporter that refuses (a released memoryview): TypeError.
inline std::string bytes_of(py::handle data) {
  PyObject *o = data.ptr();
  if (!PyObject_CheckBuffer(o)) {
    throw py::type_error(std::string("data must be bytes-like, not ") + type_name(o));
  }
  buffer_view b;
  if (PyObject_GetBuffer(o, &b.view, PyBUF_FULL_RO) != 0) {
    b.view.obj = nullptr;
    if (PyErr_ExceptionMatches(PyExc_MemoryError)) throw py::error_already_set();
    const py::error_already_set refused;
    throw py::type_error(std::string("data must be bytes-like: ") + refused.what());
  }
  std::string bytes(static_cast<std::size_t>(b.view.len), '\0');
  if (PyBuffer_ToContiguous(&bytes[0], &b.view, b.view.len, 'C') != 0) throw py::error_already_set();
  return bytes;
}

// A Vak, a Tov, a VakPanel or a TovPanel, as the dump's header says; data that names none gets
// vak's refusal.
inline py::object load(py::handle data) {
  const std::string bytes = bytes_of(data);
  const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
  if (names_panel<zivade::vak_kind>(p, bytes.size())) return load_panel<zivade::vak_kind>(p, bytes.size());
  if (names_panel<zivade::tov_kind>(p, bytes.size())) return load_panel<zivade::tov_kind>(p, bytes.size());
  const char *kind = zivade::dump_kind(p, bytes.size());
  if (kind != nullptr && std::strcmp(kind, zivade::tov_kind::name) == 0) {
    return load_as<zivade::tov_kind>(p, bytes.size());
  }
  return load_as<zivade::vak_kind>(p, bytes.size());
}

}  // namespace zivade_py
