// run's argument as a contiguous 1-D float64 array: whatever numpy.asarray makes of it.
#pragma once

#include <string>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

namespace zivade_py {

namespace py = pybind11;

// Bools, ints and floats are cast to float64 (a copy only when needed); strings, objects, complex
// numbers and dates are no numbers (TypeError); any other shape than 1-D is a ValueError.
inline py::array_t<double, py::array::c_style> as_values(py::handle values) {
  const py::array a = py::module_::import("numpy").attr("asarray")(values);
  const char kind = a.dtype().kind();
  if (kind != 'b' && kind != 'i' && kind != 'u' && kind != 'f') {
    throw py::type_error("values must be numbers, not an array of dtype " + std::string(py::str(a.dtype())));
  }
  if (a.ndim() != 1) {
    throw py::value_error("values must be one-dimensional, not of " + std::to_string(a.ndim()) + " dimensions");
  }
  return py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(a);
}

}  // namespace zivade_py
