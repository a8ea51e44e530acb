// zivade._core: the classes Vak and Tov, their panels VakPanel and TovPanel, and the function load.
#include <cstdint>
#include <string>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include "math/math_mode.h"
#include "python/ext/convert.h"
#include "python/ext/dump.h"
#include "python/ext/describe.h"
#include "python/ext/numeric.h"
#include "python/ext/panel.h"
#include "python/ext/panel_dump.h"
#include "python/ext/smoother.h"
#include "tov/tov_kind.h"
#include "vak/vak_kind.h"

namespace py = pybind11;
using namespace zivade_py;

namespace {

using vak = zivade::vak_kind;
using tov = zivade::tov_kind;

constexpr const char *next_doc =
    "next(x) -> float\n\n"
    "Feeds x (a number) and returns the smoothed value. Non-finite values (NaN, +-inf) leave the\n"
    "state as it was and return the current output again.";
constexpr const char *peek_doc =
    "peek(x) -> float\n\n"
    "Returns what next(x) would return, bit for bit, and changes nothing: the value of a bar\n"
    "that is still forming.";
constexpr const char *run_doc =
    "run(values, out=None, missing=\"hold\") -> numpy.ndarray\n\n"
    "Feeds every value in order, as as many next calls would, and returns the results as a float64\n"
    "array: out when given (a writable float64 array of the values' length; the values array itself\n"
    "runs in place), else a new one. values is a list, a tuple or another sequence of numbers (each\n"
    "read as next reads it) or anything numpy.asarray makes a 1-D array of numbers of (a numpy\n"
    "array, a pandas Series).\n"
    "missing=\"hold\": a non-finite value returns the current output again, as next does;\n"
    "missing=\"nan\": a NaN value gives NaN. Either way it leaves the state as it was. The GIL is\n"
    "released while it computes.";
constexpr const char *panel_run_doc =
    "run(values, out=None, threads=None, missing=\"hold\") -> numpy.ndarray\n\n"
    "Feeds a 2-D array of shape (time, n), column j to instrument j, and returns what n objects fed\n"
    "column by column would return, bit for bit, whatever the threads and the layout. values is\n"
    "anything numpy.asarray makes such an array of numbers of, in C or Fortran order or any strides,\n"
    "read in place without a copy. out: a writable float64 array of the same shape (the values\n"
    "array itself runs in place), else a new array in the values' order. threads: how many threads\n"
    "share the columns (default: every CPU the process may use; 1 runs on the calling thread). The\n"
    "GIL is released once for the whole call. missing as for Vak.run and Tov.run.";
constexpr const char *panel_next_doc =
    "next(row) -> numpy.ndarray\n\n"
    "Feeds one tick, a value per instrument (n numbers), and returns the n smoothed values.";
constexpr const char *panel_item_doc =
    "p[j] -> Vak | Tov\n\n"
    "An object holding a copy of instrument j's state (negative j counts from the end).";
constexpr const char *panel_init_doc =
    "init() -> None\n\n"
    "Resets every instrument's whole state, parameters included: prepare comes after it.";
constexpr const char *panel_dump_doc =
    "dump() -> bytes\n\n"
    "Every instrument's state in zivade's portable format: a header, the count n, each instrument's\n"
    "dump as its object's, and a CRC. zivade.load turns it back into a panel.";
constexpr const char *init_doc =
    "init() -> None\n\n"
    "Resets the whole state, parameters included: prepare comes after it.";
constexpr const char *dump_doc =
    "dump() -> bytes\n\n"
    "The whole state in zivade's portable format: the same bytes as the Lua module's dump of the\n"
    "same state. zivade.load turns it back into an object.";

template <typename Kind, typename Class>
void add_methods(Class &c) {
  c.def("init", &init<Kind>, init_doc);
  c.def("next", &next<Kind>, py::arg("x"), next_doc);
  c.def("peek", &peek<Kind>, py::arg("x"), peek_doc);
  c.def("run", &run<Kind>, py::arg("values"), py::kw_only(), py::arg("out") = py::none(),
        py::arg("missing") = "hold", run_doc);
  c.def("dump", &dump<Kind>, dump_doc);
  c.def("__repr__", [](py::handle self) {
    const smoother<Kind> &o = record_of<Kind>(self);
    const std::string count = o.busy ? ", running" : values_text(&o.state, 1);
    return class_name<Kind>() + "(" + parameters_text(o.state) + count + ")";
  });
  c.def_property_readonly("length", [](py::handle self) { return length_of(record_of<Kind>(self).state); },
                          "The length prepare was last given (None when not prepared since init).");
}

template <typename Kind, typename Class>
void add_panel_methods(Class &c) {
  c.def("init", &panel_init<Kind>, panel_init_doc);
  c.def("next", &panel_next<Kind>, py::arg("row"), panel_next_doc);
  c.def("run", &panel_run<Kind>, py::arg("values"), py::kw_only(), py::arg("out") = py::none(),
        py::arg("threads") = py::none(), py::arg("missing") = "hold", panel_run_doc);
  c.def("dump", &panel_dump<Kind>, panel_dump_doc);
  c.def("__len__", &panel_size<Kind>);
  c.def("__getitem__", &panel_item<Kind>, py::arg("j"), panel_item_doc);
  c.def("__repr__", [](py::handle self) {
    const panel<Kind> &p = panel_of<Kind>(self);
    const std::string count = p.busy ? ", running" : values_text(p.records.data(), p.records.size());
    return panel_class_name<Kind>() + "(n=" + std::to_string(p.records.size()) + ", " +
           parameters_text(p.records[0]) + count + ")";
  });
  c.def_property_readonly("length", [](py::handle self) { return length_of(panel_of<Kind>(self).records[0]); },
                          "The length prepare was last given (None when not prepared since init).");
}

// The pybind11 type of a Vak, a Tov or a panel (or a subclass's instance), or TypeError.
const py::detail::type_info *kind_of(py::handle o) {
  for (const py::detail::type_info *info :
       {py::detail::get_type_info(typeid(smoother<vak>)), py::detail::get_type_info(typeid(smoother<tov>)),
        py::detail::get_type_info(typeid(panel<vak>)), py::detail::get_type_info(typeid(panel<tov>))}) {
    if (PyObject_TypeCheck(o.ptr(), info->type)) return info;
  }
  throw py::type_error(std::string("a zivade.Vak, Tov, VakPanel or TovPanel expected, not ") + type_name(o.ptr()));
}

// phase and length as a vak's constructor and prepare read them.
void vak_numbers(py::handle phase, py::handle length, std::int32_t *numbers) {
  numbers[0] = to_parameter(phase, "phase");
  numbers[1] = to_parameter(length, "length");
}

}  // namespace

PYBIND11_MODULE(_core, m) {
  // The docstrings give each signature as a Python user writes it.
  py::options options;
  options.disable_function_signatures();
  m.doc() = "The smoothers of zivade: Vak (adaptive) and Tov (three-stage cascade).";
  // Kept for the life of the process: a scalar check needs it on every call.
  numpy_generic = reinterpret_cast<PyTypeObject *>(py::object(py::module_::import("numpy").attr("generic")).release().ptr());
  // The pow and log the build computes with, as the Lua module's zivade.math names them.
  m.attr("MATH") = math_mode_name;

  m.def("load", &load, py::arg("data"),
        "load(data) -> Vak | Tov | VakPanel | TovPanel\n\n"
        "The object or panel whose dump data is (any bytes-like object), of the kind the dump names.\n"
        "Raises ValueError with the reason when data is no such dump (truncated, damaged, of an\n"
        "unknown format version, a field out of range).");
  // For the package's __init__ and its copies (zivade/__init__.py).
  m.def("_initialised", [](py::handle o) { return has_record(o, kind_of(o)); });
  m.def("_assign", [](py::handle to, py::handle from) {
    const std::type_info *type = kind_of(to)->cpptype;
    if (type == &typeid(smoother<vak>)) {
      assign<vak>(to, from);
    } else if (type == &typeid(smoother<tov>)) {
      assign<tov>(to, from);
    } else if (type == &typeid(panel<vak>)) {
      panel_assign<vak>(to, from);
    } else {
      panel_assign<tov>(to, from);
    }
  });

  py::class_<smoother<vak>> vak_class(m, "Vak",
                                      "Vak(phase=0, length=14)\n\n"
                                      "The adaptive smoother, reset and prepared with phase (-100 to 100: lag against\n"
                                      "overshoot) and length (the smoothing span, 2 up). It returns 0 for its first 30\n"
                                      "values, the 31st value itself, then the smoothed values. Calling __init__ again\n"
                                      "resets the object and prepares it with the new parameters.");
  vak_class.def(py::init([](py::handle phase, py::handle length) {
                  const std::int32_t numbers[2] = {to_parameter(phase, "phase"), to_parameter(length, "length")};
                  return make_prepared<vak>(numbers);
                }),
                py::arg("phase") = 0, py::arg("length") = 14);
  vak_class.def(
      "prepare",
      [](py::handle self, py::handle phase, py::handle length) {
        const std::int32_t numbers[2] = {to_parameter(phase, "phase"), to_parameter(length, "length")};
        smoother<vak> &o = record_of<vak>(self);
        check_idle(o);
        prepare(o, numbers);
      },
      py::arg("phase"), py::arg("length"),
      "prepare(phase, length) -> None\n\n"
      "Sets the parameters and keeps the history. Each number is truncated toward zero to 32 bits\n"
      "as the Lua module does (14.7 gives 14; NaN and numbers out of range give -2147483648).");
  add_methods<vak>(vak_class);
  vak_class.def_property_readonly("phase", [](py::handle self) { return phase_of(record_of<vak>(self).state); },
                                  "The phase prepare was last given (None when not prepared since init).");

  py::class_<smoother<tov>> tov_class(m, "Tov",
                                      "Tov(length=10)\n\n"
                                      "The three-stage cascade smoother, reset and prepared with length: the rate is\n"
                                      "3 / (length + 2), and a length below 1 counts as 1. Calling __init__ again resets\n"
                                      "the object and prepares it with the new length.");
  tov_class.def(py::init([](py::handle length) {
                  const std::int32_t numbers[1] = {to_parameter(length, "length")};
                  return make_prepared<tov>(numbers);
                }),
                py::arg("length") = 10);
  tov_class.def(
      "prepare",
      [](py::handle self, py::handle length) {
        const std::int32_t numbers[1] = {to_parameter(length, "length")};
        smoother<tov> &o = record_of<tov>(self);
        check_idle(o);
        prepare(o, numbers);
      },
      py::arg("length"),
      "prepare(length) -> None\n\n"
      "Sets the length and keeps the averages; truncated toward zero to 32 bits as in Lua.");
  add_methods<tov>(tov_class);

  py::class_<panel<vak>> vak_panel(m, "VakPanel",
                                   "VakPanel(n, phase=0, length=14)\n\n"
                                   "n adaptive smoothers, one per instrument, in one block, each as Vak(phase, length).\n"
                                   "len(p) is n; p[j] is a Vak holding a copy of instrument j's state.");
  vak_panel.def(py::init([](py::handle n, py::handle phase, py::handle length) {
                  std::int32_t numbers[2];
                  vak_numbers(phase, length, numbers);
                  return make_panel<vak>(to_count(n), numbers);
                }),
                py::arg("n"), py::arg("phase") = 0, py::arg("length") = 14);
  vak_panel.def(
      "prepare",
      [](py::handle self, py::handle phase, py::handle length) {
        std::int32_t numbers[2];
        vak_numbers(phase, length, numbers);
        panel_prepare<vak>(self, numbers);
      },
      py::arg("phase"), py::arg("length"),
      "prepare(phase, length) -> None\n\n"
      "Sets every instrument's parameters and keeps the histories, as Vak.prepare.");
  add_panel_methods<vak>(vak_panel);
  vak_panel.def_property_readonly("phase", [](py::handle self) { return phase_of(panel_of<vak>(self).records[0]); },
                                  "The phase prepare was last given (None when not prepared since init).");

  py::class_<panel<tov>> tov_panel(m, "TovPanel",
                                   "TovPanel(n, length=10)\n\n"
                                   "n cascade smoothers, one per instrument, in one block, each as Tov(length).\n"
                                   "len(p) is n; p[j] is a Tov holding a copy of instrument j's state.");
  tov_panel.def(py::init([](py::handle n, py::handle length) {
                  const std::int32_t numbers[1] = {to_parameter(length, "length")};
                  return make_panel<tov>(to_count(n), numbers);
                }),
                py::arg("n"), py::arg("length") = 10);
  tov_panel.def(
      "prepare",
      [](py::handle self, py::handle length) {
        const std::int32_t numbers[1] = {to_parameter(length, "length")};
        panel_prepare<tov>(self, numbers);
      },
      py::arg("length"),
      "prepare(length) -> None\n\n"
      "Sets every instrument's length and keeps the averages, as Tov.prepare.");
  add_panel_methods<tov>(tov_panel);

  // Shown and pickled under the package's name, where the user finds them.
  for (py::handle c : {py::handle(vak_class), py::handle(tov_class), py::handle(vak_panel), py::handle(tov_panel)}) {
    c.attr("__module__") = "zivade";
  }
}
