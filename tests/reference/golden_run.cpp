/*
 * Parses the golden text into parallel vectors, reruns the reference smoother over given inputs,
 * and measures how far apart two doubles lie. Each config line opens one output column and each
 * data row adds one value to every column open by then, so the config lines must precede the rows.
 */
#include "reference/golden_run.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "reference/vak_reference.h"

golden_run read_golden_run(const std::string &path) {
  golden_run g;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    if (line.rfind("config", 0) == 0) {
      std::string word;
      std::int32_t phase, length;
      fields >> word >> phase >> length;
      g.phases.push_back(phase);
      g.lengths.push_back(length);
      g.outputs.emplace_back();
      continue;
    }
    std::string field;
    fields >> field;
    g.inputs.push_back(std::strtod(field.c_str(), nullptr));
    for (std::vector<double> &out : g.outputs) {
      fields >> field;
      out.push_back(std::strtod(field.c_str(), nullptr));
    }
  }
  return g;
}

std::vector<double> reference_outputs(const std::vector<double> &inputs, std::int32_t phase, std::int32_t length) {
  vak_ref_state s;
  vak_ref_init(&s);
  vak_ref_prepare(&s, phase, length);
  std::vector<double> out;
  for (double x : inputs) out.push_back(vak_ref_next(&s, x));
  return out;
}

// Works on the bits as integers, where neighbouring doubles differ by one. -0.0 has the bits of
// INT64_MIN and is mapped to 0, so its distance from +0.0 is 0.
std::uint64_t ulp_distance(double a, double b) {
  std::int64_t ia, ib;
  std::memcpy(&ia, &a, sizeof ia);
  std::memcpy(&ib, &b, sizeof ib);
  // Ordered as integers: negative doubles mirrored below zero.
  if (ia < 0) ia = INT64_MIN - ia;
  if (ib < 0) ib = INT64_MIN - ib;
  // Subtracts as unsigned because the signed difference of distant values could overflow.
  return ia > ib ? static_cast<std::uint64_t>(ia) - static_cast<std::uint64_t>(ib)
                 : static_cast<std::uint64_t>(ib) - static_cast<std::uint64_t>(ia);
}
