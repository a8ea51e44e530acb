// What repr shows and the read-only parameters: all read from the records themselves, which the
// dumps carry, so that an object says the same before and after a dump and a load.
#pragma once

#include <cstddef>
#include <string>

#include <pybind11/pybind11.h>

#include "tov/tov_state.h"
#include "vak/vak_state.h"

namespace zivade_py {

namespace py = pybind11;

// A vak record counts its finite values up to 61, where its warm-up logic stops needing more; a
// tov record keeps its averages only, and no count.
constexpr int vak_count_cap = 61;

inline std::string count_text(int count) {
  return count >= vak_count_cap ? "\u2265" + std::to_string(vak_count_cap) : std::to_string(count);
}

// The parameters as prepare was last given them, or None when prepare has not run since init.
inline py::object phase_of(const vak_state &s) { return s.prepared ? py::object(py::int_(s.phase)) : py::none(); }
inline py::object length_of(const vak_state &s) { return s.prepared ? py::object(py::int_(s.length)) : py::none(); }
inline py::object length_of(const tov_state &s) { return s.prepared ? py::object(py::int_(s.length)) : py::none(); }

// Whether two records were prepared alike: what a panel's records always share.
inline bool same_parameters(const vak_state &a, const vak_state &b) {
  return a.prepared == b.prepared && a.phase == b.phase && a.length == b.length;
}
inline bool same_parameters(const tov_state &a, const tov_state &b) {
  return a.prepared == b.prepared && a.length == b.length;
}

inline std::string parameters_text(const vak_state &s) {
  if (!s.prepared) return "not prepared";
  return "phase=" + std::to_string(s.phase) + ", length=" + std::to_string(s.length);
}
inline std::string parameters_text(const tov_state &s) {
  return s.prepared ? "length=" + std::to_string(s.length) : "not prepared";
}

// ", values=N" (finite values taken), ", values≥61" once the record stops counting, or a range
// over a panel's records ("values=40..≥61"); nothing for tov.
inline std::string values_text(const vak_state *records, std::size_t n) {
  int low = records[0].input_count;
  int high = low;
  for (std::size_t i = 1; i < n; ++i) {
    if (records[i].input_count < low) low = records[i].input_count;
    if (records[i].input_count > high) high = records[i].input_count;
  }
  if (low == high) return low >= vak_count_cap ? ", values" + count_text(low) : ", values=" + count_text(low);
  return ", values=" + count_text(low) + ".." + count_text(high);
}
inline std::string values_text(const tov_state *, std::size_t) { return ""; }

}  // namespace zivade_py
