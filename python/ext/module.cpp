// zivade._core: the classes Vak and Tov and the function load.
#include <cstdint>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include "math/math_mode.h"
#include "python/ext/convert.h"
#include "python/ext/smoother.h"
#include "tov/tov_kind.h"
#include "vak/vak_kind.h"
#include "python/ext/dump.h"

namespace py = pybind11;
using namespace zivade_py;

namespace {

constexpr const char *next_doc =
    "next(x) -> float\n\n"
    "Feeds x (a number) and returns the smoothed value. Non-finite values (NaN, +-inf) leave the\n"
    "state as it was and return the current output again.";
constexpr const char *peek_doc =
    "peek(x) -> float\n\n"
    "Returns what next(x) would return, bit for bit, and changes nothing: the value of a bar\n"
    "that is still forming.";
constexpr const char *run_doc =
    "run(values) -> numpy.ndarray\n\n"
    "Feeds every value in order, as as many next calls would, and returns a new float64 array of\n"
    "the results. values is anything numpy.asarray makes a 1-D array of numbers of (a list, a\n"
    "numpy array, a pandas Series). The GIL is released while it computes.";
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
  c.def("run", &run<Kind>, py::arg("values"), run_doc);
  c.def("dump", &dump<Kind>, dump_doc);
}

}  // namespace

PYBIND11_MODULE(_core, m) {
  // The docstrings give each signature as a Python user writes it.
  py::options options;
  options.disable_function_signatures();
  m.doc() = "The smoothers of zivade: Vak (adaptive) and Tov (three-stage cascade).";
  // The pow and log the build computes with, as the Lua module's zivade.math names them.
  m.attr("MATH") = math_mode_name;

  m.def("load", &load, py::arg("data"),
        "load(data) -> Vak | Tov\n\n"
        "The object whose dump data is (bytes, bytearray or memoryview), of the kind the dump names.\n"
        "Raises ValueError with the reason when data is no such dump (truncated, damaged, of an\n"
        "unknown format version, a field out of range).");

  using vak = zivade::vak_kind;
  py::class_<smoother<vak>> vak_class(m, "Vak",
                                      "Vak(phase=0, length=14)\n\n"
                                      "The adaptive smoother, reset and prepared with phase (-100 to 100: lag against\n"
                                      "overshoot) and length (the smoothing span, 2 up). It returns 0 for its first 30\n"
                                      "values, the 31st value itself, then the smoothed values.");
  vak_class.def(py::init([](py::handle phase, py::handle length) {
                  const std::int32_t numbers[2] = {to_parameter(phase, "phase"), to_parameter(length, "length")};
                  return make_prepared<vak>(numbers);
                }),
                py::arg("phase") = 0, py::arg("length") = 14);
  vak_class.def(
      "prepare",
      [](smoother<vak> &o, py::handle phase, py::handle length) {
        const std::int32_t numbers[2] = {to_parameter(phase, "phase"), to_parameter(length, "length")};
        check_idle(o);
        prepare(o, numbers);
      },
      py::arg("phase"), py::arg("length"),
      "prepare(phase, length) -> None\n\n"
      "Sets the parameters and keeps the history. Each number is truncated toward zero to 32 bits\n"
      "as the Lua module does (14.7 gives 14; NaN and numbers out of range give -2147483648).");
  add_methods<vak>(vak_class);

  using tov = zivade::tov_kind;
  py::class_<smoother<tov>> tov_class(m, "Tov",
                                      "Tov(length=10)\n\n"
                                      "The three-stage cascade smoother, reset and prepared with length: the rate is\n"
                                      "3 / (length + 2), and a length below 1 counts as 1.");
  tov_class.def(py::init([](py::handle length) {
                  const std::int32_t numbers[1] = {to_parameter(length, "length")};
                  return make_prepared<tov>(numbers);
                }),
                py::arg("length") = 10);
  tov_class.def(
      "prepare",
      [](smoother<tov> &o, py::handle length) {
        const std::int32_t numbers[1] = {to_parameter(length, "length")};
        check_idle(o);
        prepare(o, numbers);
      },
      py::arg("length"),
      "prepare(length) -> None\n\n"
      "Sets the length and keeps the averages; truncated toward zero to 32 bits as in Lua.");
  add_methods<tov>(tov_class);

  // Shown and pickled under the package's name, where the user finds them.
  vak_class.attr("__module__") = "zivade";
  tov_class.attr("__module__") = "zivade";
}
