// run's argument as a contiguous 1-D float64 array. A list, a tuple or any other sequence that is
// not array-like is read value by value as next reads each, so that run(list) is the same next
// calls; anything else (numpy arrays, pandas objects, buffers) is what numpy.asarray makes of it,
// cast in the standard floating-point state.
#pragma once

#include <string>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include "python/ext/convert.h"
#include "python/ext/numeric.h"

namespace zivade_py {

namespace py = pybind11;

[[noreturn]] inline void not_one_dimensional(py::ssize_t ndim) {
  throw py::value_error("values must be one-dimensional, not of " + std::to_string(ndim) + " dimensions");
}

inline values_array from_sequence(py::handle values) {
  // A tuple of the items: Python code run while converting one cannot change the others.
  const py::tuple items = py::reinterpret_steal<py::tuple>(PySequence_Tuple(values.ptr()));
  if (!items) throw py::error_already_set();
  const py::ssize_t n = static_cast<py::ssize_t>(items.size());
  values_array out(n);
  double *dst = out.mutable_data();
  for (py::ssize_t i = 0; i < n; ++i) {
    PyObject *item = PyTuple_GET_ITEM(items.ptr(), i);
    if (PyList_Check(item) || PyTuple_Check(item)) not_one_dimensional(2);
    if (py::isinstance<py::array>(item) && py::reinterpret_borrow<py::array>(item).ndim() > 0) {
      not_one_dimensional(1 + py::reinterpret_borrow<py::array>(item).ndim());
    }
    dst[i] = to_double(item, "each value");
  }
  return out;
}

// What numpy.asarray takes as an array rather than reads item by item: a buffer, or an object
// with numpy's array protocols (a pandas Series has __array__).
inline bool array_like(py::handle o) {
  return PyObject_CheckBuffer(o.ptr()) || py::isinstance<py::array>(o) || py::hasattr(o, "__array__") ||
         py::hasattr(o, "__array_interface__") || py::hasattr(o, "__array_struct__");
}

inline bool read_item_by_item(py::handle o) {
  PyObject *p = o.ptr();
  if (PyList_Check(p) || PyTuple_Check(p)) return true;
  return PySequence_Check(p) && !PyUnicode_Check(p) && !array_like(o);
}

// Bools, ints and floats; strings, objects, complex numbers and dates are no numbers (TypeError);
// any other shape than 1-D is a ValueError.
inline values_array as_values(py::handle values) {
  if (read_item_by_item(values)) return from_sequence(values);
  const py::array a = py::module_::import("numpy").attr("asarray")(values);
  const char kind = a.dtype().kind();
  if (!is_number_kind(kind)) {
    throw py::type_error("values must be numbers, not an array of dtype " + std::string(py::str(a.dtype())));
  }
  if (a.ndim() != 1) not_one_dimensional(a.ndim());
  return to_float64(a);
}

}  // namespace zivade_py
