// numpy's numbers as doubles: bools, ints and floats of any width and byte order, converted in the
// standard floating-point state, so that an int64 or a uint64 rounds to nearest and a float32 or
// float16 subnormal stays whatever rounding mode or flush-to-zero the process runs with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include "python/ext/extended.h"
#include "python/ext/standard_state.h"

namespace zivade_py {

namespace py = pybind11;

using values_array = py::array_t<double, py::array::c_style | py::array::forcecast>;

// A type's name as Python shows it (zivade.Vak, numpy.float32, str), for messages.
inline std::string type_name(PyObject *o) {
  PyTypeObject *type = Py_TYPE(o);
  const py::handle t(reinterpret_cast<PyObject *>(type));
  const std::string module = py::str(t.attr("__module__"));
  const std::string name = py::str(t.attr("__qualname__"));
  return module == "builtins" ? name : module + "." + name;
}

// numpy.generic, set when the module loads (numpy's scalars are its instances).
inline PyTypeObject *numpy_generic = nullptr;

inline bool is_numpy(py::handle h) {
  return py::isinstance<py::array>(h) || (numpy_generic != nullptr && PyObject_TypeCheck(h.ptr(), numpy_generic));
}

inline bool is_number_kind(char kind) { return kind == 'b' || kind == 'i' || kind == 'u' || kind == 'f'; }

// numpy casts long double to double on the x87, whose rounding mode fp_enter leaves as the host
// set it: that one dtype is rounded here instead.
#if defined(__x86_64__) || defined(__i386__)
constexpr bool x87_long_double = std::numeric_limits<long double>::digits == 64;
#else
constexpr bool x87_long_double = false;
#endif

inline values_array long_double_to_float64(const py::array &a) {
  const py::array_t<long double, py::array::c_style | py::array::forcecast> in(a);
  const py::ssize_t n = in.size();
  values_array out(std::vector<py::ssize_t>(in.shape(), in.shape() + in.ndim()));
  const auto *src = reinterpret_cast<const unsigned char *>(in.data());
  double *dst = out.mutable_data();
  for (py::ssize_t i = 0; i < n; ++i) {
    std::uint64_t significand;
    std::uint16_t sign_exponent;
    std::memcpy(&significand, src + i * static_cast<py::ssize_t>(sizeof(long double)), 8);
    std::memcpy(&sign_exponent, src + i * static_cast<py::ssize_t>(sizeof(long double)) + 8, 2);
    dst[i] = extended_to_double(significand, sign_exponent);
  }
  return out;
}

template <typename T>
T read_as(const unsigned char *raw) {
  T v;
  std::memcpy(&v, raw, sizeof v);
  return v;
}

// The double of one item of a struct-module format (native order and size), converted in the
// standard state; false for a format it does not know (float16, complex numbers, dates).
inline bool item_to_double(char format, const unsigned char *raw, py::ssize_t size, double *out) {
  const auto is = [size](std::size_t n) { return size == static_cast<py::ssize_t>(n); };
  bool known = true;
  *out = in_standard_state([&] {
    switch (format) {
      case 'b': case 'h': case 'i': case 'l': case 'q':
        if (is(1)) return static_cast<double>(read_as<std::int8_t>(raw));
        if (is(2)) return static_cast<double>(read_as<std::int16_t>(raw));
        if (is(4)) return static_cast<double>(read_as<std::int32_t>(raw));
        if (is(8)) return static_cast<double>(read_as<std::int64_t>(raw));
        break;
      case '?': case 'B': case 'H': case 'I': case 'L': case 'Q':
        if (is(1)) return static_cast<double>(read_as<std::uint8_t>(raw));
        if (is(2)) return static_cast<double>(read_as<std::uint16_t>(raw));
        if (is(4)) return static_cast<double>(read_as<std::uint32_t>(raw));
        if (is(8)) return static_cast<double>(read_as<std::uint64_t>(raw));
        break;
      case 'f':
        if (is(4)) return static_cast<double>(read_as<float>(raw));
        break;
      case 'd':
        if (is(8)) return read_as<double>(raw);
        break;
      case 'g':
        if (x87_long_double && is(sizeof(long double))) {
          return extended_to_double(read_as<std::uint64_t>(raw), read_as<std::uint16_t>(raw + 8));
        }
        break;
      default:
        break;
    }
    known = false;
    return 0.0;
  });
  return known;
}

// A numpy scalar (not an array) read through its buffer, without making arrays: numpy's scalars
// of a number dtype give one item in native order. False for anything else.
inline bool numpy_scalar_to_double(PyObject *o, double *out) {
  Py_buffer view;
  if (PyObject_GetBuffer(o, &view, PyBUF_FORMAT) != 0) {
    PyErr_Clear();
    return false;
  }
  unsigned char raw[16];
  const bool one_item = view.ndim == 0 && view.format != nullptr && view.format[0] != '\0' &&
                        view.format[1] == '\0' && view.itemsize <= static_cast<py::ssize_t>(sizeof raw);
  const char format = one_item ? view.format[0] : '\0';
  const py::ssize_t size = view.itemsize;
  if (one_item) std::memcpy(raw, view.buf, static_cast<std::size_t>(size));
  PyBuffer_Release(&view);
  return one_item && item_to_double(format, raw, size, out);
}

// a: a base-class array (no subclass's Python code runs) of a number kind, as a C-contiguous
// float64 array of its shape; only numpy's own C casts run, in the standard state.
inline values_array to_float64(const py::array &a) {
  return in_standard_state([&a] {
    const py::dtype type = a.dtype();
    if (x87_long_double && type.kind() == 'f' && type.itemsize() == static_cast<py::ssize_t>(sizeof(long double))) {
      return long_double_to_float64(a);
    }
    return values_array(a);
  });
}

}  // namespace zivade_py
