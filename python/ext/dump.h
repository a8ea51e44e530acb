// Dumps as bytes and loads from any bytes-like object, through the checked format (format/dump.h):
// pickle, copy and deepcopy take this way too, never the raw record.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>

#include <pybind11/pybind11.h>

#include "format/dump.h"
#include "module/fp_env.h"
#include "python/ext/smoother.h"
#include "tov/tov_kind.h"
#include "vak/vak_kind.h"

namespace zivade_py {

template <typename Kind>
struct dump_format;
template <>
struct dump_format<zivade::vak_kind> {
  static std::size_t dump(const vak_state &s, unsigned char *out) { return zivade::vak_dump(s, out); }
  static const char *load(const unsigned char *d, std::size_t n, vak_state *s) { return zivade::vak_load(d, n, s); }
};
template <>
struct dump_format<zivade::tov_kind> {
  static std::size_t dump(const tov_state &s, unsigned char *out) { return zivade::tov_dump(s, out); }
  static const char *load(const unsigned char *d, std::size_t n, tov_state *s) { return zivade::tov_load(d, n, s); }
};

template <typename Kind>
py::bytes dump(const smoother<Kind> &o) {
  check_idle(o);
  unsigned char out[zivade::dump_max_size];
  const zivade::fp_saved host = zivade::fp_enter();
  const std::size_t n = dump_format<Kind>::dump(o.state, out);
  zivade::fp_leave(host);
  return py::bytes(reinterpret_cast<const char *>(out), n);
}

// The object a dump holds, or ValueError with the loader's message.
template <typename Kind>
py::object load_as(const unsigned char *data, std::size_t size) {
  smoother<Kind> o;
  Kind::reset(&o.state);
  const zivade::fp_saved host = zivade::fp_enter();
  const char *refused = dump_format<Kind>::load(data, size, &o.state);
  zivade::fp_leave(host);
  if (refused != nullptr) throw py::value_error(refused);
  return py::cast(o);
}

// A Vak or a Tov, as the dump's header says; data that names neither gets vak's refusal.
inline py::object load(py::handle data) {
  Py_buffer view;
  if (PyObject_GetBuffer(data.ptr(), &view, PyBUF_SIMPLE) != 0) {
    if (!PyErr_ExceptionMatches(PyExc_TypeError)) throw py::error_already_set();
    PyErr_Clear();
    throw py::type_error(std::string("data must be bytes, not ") + Py_TYPE(data.ptr())->tp_name);
  }
  // Copied, so that the view is released before a refusal raises.
  const std::string bytes(static_cast<const char *>(view.buf), static_cast<std::size_t>(view.len));
  PyBuffer_Release(&view);
  const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
  const char *kind = zivade::dump_kind(p, bytes.size());
  if (kind != nullptr && std::strcmp(kind, zivade::tov_kind::name) == 0) {
    return load_as<zivade::tov_kind>(p, bytes.size());
  }
  return load_as<zivade::vak_kind>(p, bytes.size());
}

}  // namespace zivade_py
