// run's keywords and its arrays: the 2-D values of a panel read in place wherever their dtype
// allows, the out array checked before anything is computed, missing= and threads=.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include "python/ext/numeric.h"
#include "python/ext/threads.h"
#include "python/ext/values.h"
#include "python/ext/walk.h"

namespace zivade_py {

namespace py = pybind11;

inline missing_mode to_missing(py::handle missing) {
  if (PyUnicode_Check(missing.ptr())) {
    const std::string s = py::str(missing);
    if (s == "hold") return missing_mode::hold;
    if (s == "nan") return missing_mode::nan;
  }
  throw py::value_error("missing must be \"hold\" or \"nan\", not " + std::string(py::repr(missing)));
}

// None: every CPU the process may use; otherwise a whole number from 1 up.
inline std::size_t to_threads(py::handle threads) {
  if (threads.is_none()) return usable_cpus();
  if (PyFloat_Check(threads.ptr()) || !PyIndex_Check(threads.ptr())) {
    throw py::type_error("threads must be an int or None, not " + type_name(threads.ptr()));
  }
  const py::object i = py::reinterpret_steal<py::object>(PyNumber_Index(threads.ptr()));
  if (!i) throw py::error_already_set();
  int overflow = 0;
  const long long n = PyLong_AsLongLongAndOverflow(i.ptr(), &overflow);
  if (n == -1 && PyErr_Occurred()) throw py::error_already_set();
  if (overflow < 0 || (overflow == 0 && n < 1)) throw py::value_error("threads must be 1 or more");
  // More threads than columns run as many as there are columns.
  return overflow > 0 || n > 1 << 20 ? std::size_t{1} << 20 : static_cast<std::size_t>(n);
}

inline std::string shape_text(const std::vector<py::ssize_t> &shape) {
  std::string s = "(";
  for (std::size_t i = 0; i < shape.size(); ++i) s += (i > 0 ? ", " : "") + std::to_string(shape[i]);
  return s + (shape.size() == 1 ? ",)" : ")");
}

// The element type an array is read as in place, or false when it must be cast first (another
// byte order, a long double that is not x87's).
inline bool element_of(const py::dtype &type, element *e) {
  const char kind = type.kind();
  const py::ssize_t size = type.itemsize();
  if (size > 1 && !py::bool_(type.attr("isnative"))) return false;
  if (kind == 'f') {
    if (size == 8) *e = element::f64;
    else if (size == 4) *e = element::f32;
    else if (size == 2) *e = element::f16;
    else if (x87_long_double && size == static_cast<py::ssize_t>(sizeof(long double))) *e = element::f80;
    else return false;
    return true;
  }
  const bool is_signed = kind == 'i';
  if (!is_signed && kind != 'u' && kind != 'b') return false;
  switch (size) {
    case 1: *e = is_signed ? element::i8 : element::u8; return true;
    case 2: *e = is_signed ? element::i16 : element::u16; return true;
    case 4: *e = is_signed ? element::i32 : element::u32; return true;
    case 8: *e = is_signed ? element::i64 : element::u64; return true;
    default: return false;
  }
}

// A panel's values: the array (kept alive while the run reads it) and how to read it.
struct panel_values {
  py::array array;
  input_block block;
  std::size_t rows;
};

// What numpy.asarray makes of values, of shape (time, columns) and of a number dtype; read in
// place (C order, Fortran order, any strides), or cast to float64 for the dtypes read otherwise.
inline panel_values to_panel_values(py::handle values, std::size_t columns) {
  py::array a = py::module_::import("numpy").attr("asarray")(values);
  if (!is_number_kind(a.dtype().kind())) {
    throw py::type_error("values must be numbers, not an array of dtype " + std::string(py::str(a.dtype())));
  }
  if (a.ndim() != 2) {
    throw py::value_error("values must be two-dimensional (time, instruments), not of " + std::to_string(a.ndim()) +
                          " dimensions");
  }
  if (static_cast<std::size_t>(a.shape(1)) != columns) {
    throw py::value_error("values must have " + std::to_string(columns) + " columns, one per instrument, not " +
                          std::to_string(a.shape(1)));
  }
  element e = element::f64;
  if (!element_of(a.dtype(), &e)) {
    a = to_float64(a);
    e = element::f64;
  }
  return panel_values{a, input_block{static_cast<const char *>(a.data()), a.strides(0), a.strides(1), e},
                      static_cast<std::size_t>(a.shape(0))};
}

// The bytes an array's elements span, first to one past the last (numpy.may_share_memory's
// bounds), without a call into numpy.
inline std::pair<const char *, const char *> extent(const py::array &a) {
  const char *low = static_cast<const char *>(a.data());
  const char *high = low;
  for (py::ssize_t d = 0; d < a.ndim(); ++d) {
    if (a.shape(d) == 0) return {low, low};
    const py::ssize_t reach = (a.shape(d) - 1) * a.strides(d);
    if (reach < 0) low += reach; else high += reach;
  }
  return {low, high + a.itemsize()};
}

// out as given: a writable float64 ndarray of the shape the run makes, sharing no memory with
// the values unless it is the very same array of doubles (run in place, each value read before
// its result is written). Checked before anything is computed.
inline py::array checked_out(py::handle out, const std::vector<py::ssize_t> &shape, const py::array &values) {
  if (!py::isinstance<py::array>(out)) {
    throw py::type_error("out must be a numpy.ndarray of float64, not " + type_name(out.ptr()));
  }
  py::array a = py::reinterpret_borrow<py::array>(out);
  if (!a.dtype().equal(py::dtype::of<double>())) {
    throw py::type_error("out must be of dtype float64, not " + std::string(py::str(a.dtype())));
  }
  const std::vector<py::ssize_t> got(a.shape(), a.shape() + a.ndim());
  if (got != shape) throw py::value_error("out must be of shape " + shape_text(shape) + ", not " + shape_text(got));
  if (!a.writeable()) throw py::value_error("out is read-only");
  const bool same = values.dtype().equal(py::dtype::of<double>()) && values.data() == a.data() &&
                    std::vector<py::ssize_t>(values.strides(), values.strides() + values.ndim()) ==
                        std::vector<py::ssize_t>(a.strides(), a.strides() + a.ndim());
  const auto in = extent(values);
  const auto to = extent(a);
  if (!same && in.first < to.second && to.first < in.second) {
    if (py::bool_(py::module_::import("numpy").attr("shares_memory")(values, a))) {
      throw py::value_error("out shares memory with values: pass the same array to run in place, or another one");
    }
  }
  return a;
}

// The result array: out when given, else a new one, in Fortran order when the values are
// (each column's results then lie together, as its values do).
inline py::array result_array(py::handle out, const std::vector<py::ssize_t> &shape, const py::array &values) {
  if (!out.is_none()) return checked_out(out, shape, values);
  const bool fortran = shape.size() == 2 && (values.flags() & py::array::f_style) != 0 &&
                       (values.flags() & py::array::c_style) == 0;
  if (fortran) return py::array_t<double, py::array::f_style>(shape);
  return py::array_t<double, py::array::c_style>(shape);
}

inline output_block output_of(py::array &a) {
  return output_block{static_cast<char *>(a.mutable_data()), a.strides(0), a.ndim() > 1 ? a.strides(1) : 0};
}

}  // namespace zivade_py
