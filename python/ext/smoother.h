// One Python class per kind, from the kind's descriptor (vak/vak_kind.h, tov/tov_kind.h): the
// record inline in the Python object, every computation in the standard floating-point state.
#pragma once

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include "module/fp_env.h"
#include "python/ext/arrays.h"
#include "python/ext/convert.h"
#include "python/ext/gil.h"
#include "python/ext/values.h"
#include "python/ext/walk.h"

namespace zivade_py {

template <typename Kind>
struct smoother {
  typename Kind::state state;
  // Set while run computes without the GIL: no other call may touch the record meanwhile.
  bool busy = false;
};

// "Vak" or "Tov", the class's name, from the kind's.
template <typename Kind>
std::string class_name() {
  std::string name(Kind::name);
  name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
  return name;
}

// Whether __init__ made the object's record: an object that __new__ alone made has none yet.
inline bool has_record(py::handle self, const py::detail::type_info *info) {
  auto *instance = reinterpret_cast<py::detail::instance *>(self.ptr());
  return instance->get_value_and_holder(info, false).holder_constructed();
}

// The record of self, a Vak or a Tov (or a subclass's instance) whose __init__ ran. Methods take
// self as it comes, never through pybind11's own cast, which would hand over fresh memory nobody
// wrote for an object that has no record.
template <typename Kind>
smoother<Kind> &record_of(py::handle self) {
  const py::detail::type_info *info = py::detail::get_type_info(typeid(smoother<Kind>));
  if (!PyObject_TypeCheck(self.ptr(), info->type)) {
    throw py::type_error("zivade." + class_name<Kind>() + " expected, not " + type_name(self.ptr()));
  }
  const py::detail::value_and_holder held =
      reinterpret_cast<py::detail::instance *>(self.ptr())->get_value_and_holder(info, false);
  if (!held.holder_constructed()) {
    throw py::type_error(std::string(type_name(self.ptr())) + " object is not initialised: " +
                         class_name<Kind>() + ".__init__ was not called");
  }
  return *held.value_ptr<smoother<Kind>>();
}

// A run on another thread owns the record until it returns.
template <typename Kind>
void check_idle(const smoother<Kind> &o) {
  if (o.busy) throw std::runtime_error(std::string(Kind::name) + ": in use by a run on another thread");
}

template <typename Kind>
void prepare(smoother<Kind> &o, const std::int32_t *numbers) {
  const zivade::fp_saved host = zivade::fp_enter();
  Kind::prepare(&o.state, numbers);
  zivade::fp_leave(host);
}

template <typename Kind>
smoother<Kind> make_prepared(const std::int32_t *numbers) {
  smoother<Kind> o;
  Kind::reset(&o.state);
  prepare(o, numbers);
  return o;
}

template <typename Kind>
void init(py::handle self) {
  smoother<Kind> &o = record_of<Kind>(self);
  check_idle(o);
  Kind::reset(&o.state);
}

template <typename Kind>
double next(py::handle self, py::handle x) {
  // Converting may run Python code (__float__), so the record is checked after it.
  const double v = to_double(x, "x");
  smoother<Kind> &o = record_of<Kind>(self);
  check_idle(o);
  const zivade::fp_saved host = zivade::fp_enter();
  const double y = Kind::step(&o.state, v);
  zivade::fp_leave(host);
  return y;
}

template <typename Kind>
double peek(py::handle self, py::handle x) {
  const double v = to_double(x, "x");
  const smoother<Kind> &o = record_of<Kind>(self);
  check_idle(o);
  typename Kind::state trial = o.state;
  const zivade::fp_saved host = zivade::fp_enter();
  const double y = Kind::step(&trial, v);
  zivade::fp_leave(host);
  return y;
}

// Feeds every value in order and returns the results: in out when given (a float64 array of the
// values' length), else in a new array.
template <typename Kind>
py::object run(py::handle self, py::handle values, py::handle out, py::handle missing) {
  const missing_mode mode = to_missing(missing);
  const values_array in = as_values(values);
  const std::size_t n = static_cast<std::size_t>(in.shape(0));
  py::array result = result_array(out, {in.shape(0)}, in);
  smoother<Kind> &o = record_of<Kind>(self);
  check_idle(o);
  const input_block from{reinterpret_cast<const char *>(in.data()), static_cast<std::ptrdiff_t>(sizeof(double)), 0,
                         element::f64};
  const output_block to = output_of(result);
  without_gil(o.busy, [&] {
    const zivade::fp_saved host = zivade::fp_enter();
    walk<Kind>(&o.state, 0, 1, n, from, to, mode);
    zivade::fp_leave(host);
  });
  return std::move(result);
}

// Makes to's record a copy of from's (an object of the same kind): a second __init__ and the
// restoring of a copy or a pickle.
template <typename Kind>
void assign(py::handle to, py::handle from) {
  const smoother<Kind> &source = record_of<Kind>(from);
  smoother<Kind> &target = record_of<Kind>(to);
  check_idle(source);
  check_idle(target);
  target.state = source.state;
}

}  // namespace zivade_py
