// One Python class per kind, from the kind's descriptor (vak/vak_kind.h, tov/tov_kind.h): the
// record inline in the Python object, every computation in the standard floating-point state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include "module/fp_env.h"
#include "python/ext/convert.h"
#include "python/ext/values.h"

namespace zivade_py {

template <typename Kind>
struct smoother {
  typename Kind::state state;
  // Set while run computes without the GIL: no other call may touch the record meanwhile.
  bool busy = false;
};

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
void init(smoother<Kind> &o) {
  check_idle(o);
  Kind::reset(&o.state);
}

template <typename Kind>
double next(smoother<Kind> &o, py::handle x) {
  // Converting may run Python code (__float__), so the record is checked after it.
  const double v = to_double(x, "x");
  check_idle(o);
  const zivade::fp_saved host = zivade::fp_enter();
  const double y = Kind::step(&o.state, v);
  zivade::fp_leave(host);
  return y;
}

template <typename Kind>
double peek(const smoother<Kind> &o, py::handle x) {
  const double v = to_double(x, "x");
  check_idle(o);
  typename Kind::state trial = o.state;
  const zivade::fp_saved host = zivade::fp_enter();
  const double y = Kind::step(&trial, v);
  zivade::fp_leave(host);
  return y;
}

template <typename Kind>
py::array_t<double> run(smoother<Kind> &o, py::handle values) {
  const py::array_t<double, py::array::c_style> in = as_values(values);
  check_idle(o);
  const py::ssize_t n = in.shape(0);
  py::array_t<double> out(n);
  const double *src = in.data();
  double *dst = out.mutable_data();
  o.busy = true;
  {
    const py::gil_scoped_release unlocked;
    const zivade::fp_saved host = zivade::fp_enter();
    for (py::ssize_t i = 0; i < n; ++i) dst[i] = Kind::step(&o.state, src[i]);
    zivade::fp_leave(host);
  }
  o.busy = false;
  return out;
}

}  // namespace zivade_py
