// VakPanel and TovPanel: n records of one kind in one contiguous block, one per instrument, fed a
// row of n values per tick. Every column gets exactly what an object of the kind fed that column
// alone gets, bit for bit, whatever the threads and the layout.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include "module/fp_env.h"
#include "python/ext/arrays.h"
#include "python/ext/gil.h"
#include "python/ext/smoother.h"
#include "python/ext/threads.h"
#include "python/ext/values.h"
#include "python/ext/walk.h"

namespace zivade_py {

template <typename Kind>
struct panel {
  // Never empty: a panel has at least one instrument, whose record also carries the parameters.
  std::vector<typename Kind::state> records;
  // Set while run computes without the GIL: no other call may touch the records meanwhile.
  bool busy = false;
};

template <typename Kind>
std::string panel_class_name() {
  return class_name<Kind>() + "Panel";
}

// The panel of self (a VakPanel or TovPanel, or a subclass's instance) whose __init__ ran.
template <typename Kind>
panel<Kind> &panel_of(py::handle self) {
  const py::detail::type_info *info = py::detail::get_type_info(typeid(panel<Kind>));
  if (!PyObject_TypeCheck(self.ptr(), info->type)) {
    throw py::type_error("zivade." + panel_class_name<Kind>() + " expected, not " + type_name(self.ptr()));
  }
  const py::detail::value_and_holder held =
      reinterpret_cast<py::detail::instance *>(self.ptr())->get_value_and_holder(info, false);
  if (!held.holder_constructed()) {
    throw py::type_error(std::string(type_name(self.ptr())) + " object is not initialised: " +
                         panel_class_name<Kind>() + ".__init__ was not called");
  }
  return *held.value_ptr<panel<Kind>>();
}

template <typename Kind>
void check_idle(const panel<Kind> &p) {
  if (p.busy) throw std::runtime_error(std::string(Kind::name) + " panel: in use by a run on another thread");
}

inline std::size_t to_count(py::handle n) {
  if (PyFloat_Check(n.ptr()) || !PyIndex_Check(n.ptr())) {
    throw py::type_error("n must be an int, not " + type_name(n.ptr()));
  }
  const py::object i = py::reinterpret_steal<py::object>(PyNumber_Index(n.ptr()));
  if (!i) throw py::error_already_set();
  int overflow = 0;
  const long long v = PyLong_AsLongLongAndOverflow(i.ptr(), &overflow);
  if (v == -1 && PyErr_Occurred()) throw py::error_already_set();
  // A dump counts its records in 32 bits.
  if (overflow != 0 || v < 1 || v > 0xffffffffLL) throw py::value_error("n must be from 1 to 4294967295");
  return static_cast<std::size_t>(v);
}

// n records, each as the kind's constructor makes it: reset, then prepared with the numbers.
template <typename Kind>
panel<Kind> make_panel(std::size_t n, const std::int32_t *numbers) {
  const smoother<Kind> one = make_prepared<Kind>(numbers);
  panel<Kind> p;
  p.records.assign(n, one.state);
  return p;
}

template <typename Kind>
void panel_init(py::handle self) {
  panel<Kind> &p = panel_of<Kind>(self);
  check_idle(p);
  for (typename Kind::state &s : p.records) Kind::reset(&s);
}

template <typename Kind>
void panel_prepare(py::handle self, const std::int32_t *numbers) {
  panel<Kind> &p = panel_of<Kind>(self);
  check_idle(p);
  const zivade::fp_saved host = zivade::fp_enter();
  for (typename Kind::state &s : p.records) Kind::prepare(&s, numbers);
  zivade::fp_leave(host);
}

template <typename Kind>
py::object panel_run(py::handle self, py::handle values, py::handle out, py::handle threads, py::handle missing) {
  const missing_mode mode = to_missing(missing);
  const std::size_t wanted = to_threads(threads);
  const std::size_t columns = panel_of<Kind>(self).records.size();
  const panel_values in = to_panel_values(values, columns);
  py::array result = result_array(out, {static_cast<py::ssize_t>(in.rows), static_cast<py::ssize_t>(columns)}, in.array);
  // Converting the values may have run Python code: the panel is checked after it.
  panel<Kind> &p = panel_of<Kind>(self);
  check_idle(p);
  if (p.records.size() != columns) throw std::runtime_error("zivade: the panel changed while its values were read");
  const output_block to = output_of(result);
  const std::size_t n = threads_for(wanted, !threads.is_none(), columns, in.rows);
  without_gil(p.busy, [&] { walk_parallel<Kind>(p.records.data(), columns, in.rows, in.block, to, mode, n); });
  return std::move(result);
}

// One tick: a value per instrument (a sequence or a 1-D array of n numbers), n results.
template <typename Kind>
py::object panel_next(py::handle self, py::handle row) {
  const values_array in = as_values(row);
  panel<Kind> &p = panel_of<Kind>(self);
  check_idle(p);
  if (static_cast<std::size_t>(in.shape(0)) != p.records.size()) {
    throw py::value_error("row must have " + std::to_string(p.records.size()) + " values, one per instrument, not " +
                          std::to_string(in.shape(0)));
  }
  py::array_t<double> out(in.shape(0));
  const double *src = in.data();
  double *dst = out.mutable_data();
  const zivade::fp_saved host = zivade::fp_enter();
  for (std::size_t c = 0; c < p.records.size(); ++c) dst[c] = Kind::step(&p.records[c], src[c]);
  zivade::fp_leave(host);
  return std::move(out);
}

// p[j]: an object of the kind holding a copy of column j's record; negative j counts from the end.
template <typename Kind>
py::object panel_item(py::handle self, py::ssize_t j) {
  const panel<Kind> &p = panel_of<Kind>(self);
  check_idle(p);
  const auto n = static_cast<py::ssize_t>(p.records.size());
  const py::ssize_t k = j < 0 ? j + n : j;
  if (k < 0 || k >= n) throw py::index_error("panel index out of range");
  smoother<Kind> o;
  o.state = p.records[static_cast<std::size_t>(k)];
  return py::cast(std::move(o));
}

template <typename Kind>
std::size_t panel_size(py::handle self) {
  return panel_of<Kind>(self).records.size();
}

// Makes to's records a copy of from's (a panel of the same kind).
template <typename Kind>
void panel_assign(py::handle to, py::handle from) {
  const panel<Kind> &source = panel_of<Kind>(from);
  panel<Kind> &target = panel_of<Kind>(to);
  check_idle(source);
  check_idle(target);
  target.records = source.records;
}

}  // namespace zivade_py
