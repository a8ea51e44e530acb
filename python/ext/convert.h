// Python values to the smoothers' doubles and to their 32-bit integer parameters.
#pragma once

#include <cstdint>
#include <string>

#include <pybind11/pybind11.h>

#include "module/numbers.h"

namespace zivade_py {

namespace py = pybind11;

// A float, an int or anything with __float__ or __index__ (numpy's scalars too); a string or None
// is no number: TypeError. An int too large for a double: OverflowError, as float() raises.
inline double to_double(py::handle value, const char *name) {
  PyObject *o = value.ptr();
  if (PyFloat_CheckExact(o)) return PyFloat_AS_DOUBLE(o);
  const double d = PyFloat_AsDouble(o);
  if (d == -1.0 && PyErr_Occurred()) {
    if (!PyErr_ExceptionMatches(PyExc_TypeError)) throw py::error_already_set();
    PyErr_Clear();
    throw py::type_error(std::string(name) + " must be a number, not " + Py_TYPE(o)->tp_name);
  }
  return d;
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
  return zivade::to_int32(to_double(value, name));
}

}  // namespace zivade_py
