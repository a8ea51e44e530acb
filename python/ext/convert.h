// Python values to the smoothers' doubles and to their 32-bit integer parameters. What the module
// converts itself (ints, numpy's numbers) it converts in the standard floating-point state; an
// object's own __float__ or __index__ is Python code and runs before, in the host's state.
#pragma once

#include <cstdint>
#include <string>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include "module/numbers.h"
#include "python/ext/numeric.h"
#include "python/ext/standard_state.h"

namespace zivade_py {

namespace py = pybind11;

// An int to the nearest double, ties to even; too large for a double: OverflowError.
inline double int_to_double(PyObject *i) {
  const double d = in_standard_state([i] { return PyLong_AsDouble(i); });
  if (d == -1.0 && PyErr_Occurred()) throw py::error_already_set();
  return d;
}

[[noreturn]] inline void not_a_number(PyObject *o, const char *name) {
  throw py::type_error(std::string(name) + " must be a number, not " + type_name(o));
}

// A float, an int or anything with __float__ or __index__ (numpy's scalars too); a string or None
// is no number: TypeError. An int too large for a double: OverflowError, as float() raises.
inline double to_double(py::handle value, const char *name) {
  PyObject *o = value.ptr();
  if (PyFloat_Check(o)) return PyFloat_AS_DOUBLE(o);
  PyNumberMethods *number = Py_TYPE(o)->tp_as_number;
  // An int, or a subclass that keeps int's own conversion (bool among them).
  if (PyLong_Check(o) && number->nb_float == PyLong_Type.tp_as_number->nb_float) return int_to_double(o);
  if (is_numpy(value)) {
    double d = 0.0;
    if (!py::isinstance<py::array>(value) && numpy_scalar_to_double(o, &d)) return d;
    const py::array a = py::array::ensure(value);
    if (a && is_number_kind(a.dtype().kind()) && a.size() == 1) return to_float64(a).data()[0];
  }
  if (number != nullptr && number->nb_float != nullptr) {
    const py::object f = py::reinterpret_steal<py::object>(PyNumber_Float(o));
    if (!f) {
      if (!PyErr_ExceptionMatches(PyExc_TypeError)) throw py::error_already_set();
      PyErr_Clear();
      not_a_number(o, name);
    }
    return PyFloat_AS_DOUBLE(f.ptr());
  }
  if (number != nullptr && number->nb_index != nullptr) {
    const py::object i = py::reinterpret_steal<py::object>(PyNumber_Index(o));
    if (!i) throw py::error_already_set();
    return int_to_double(i.ptr());
  }
  not_a_number(o, name);
}

// As the Lua module reads a parameter: truncated toward zero to 32 bits, and NaN or anything
// outside -2147483648..2147483647 gives -2147483648. Ints are taken exactly, however large.
inline std::int32_t to_parameter(py::handle value, const char *name) {
  PyObject *o = value.ptr();
  if (!PyFloat_Check(o) && PyIndex_Check(o)) {
    py::object i = py::reinterpret_steal<py::object>(PyNumber_Index(o));
    if (!i) throw py::error_already_set();
    int overflow = 0;
    const long long v = PyLong_AsLongLongAndOverflow(i.ptr(), &overflow);
    if (v == -1 && PyErr_Occurred()) throw py::error_already_set();
    if (overflow != 0 || v < INT32_MIN || v > INT32_MAX) return INT32_MIN;
    return static_cast<std::int32_t>(v);
  }
  const double d = to_double(value, name);
  return in_standard_state([d] { return zivade::to_int32(d); });
}

}  // namespace zivade_py
