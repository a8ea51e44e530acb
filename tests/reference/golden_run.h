// The golden run, tests/data/vak_golden_dax.txt: vak's outputs over the DAX closes for a few
// settings, written once on one machine. Another C library may round pow and log differently,
// so the module is held bit for bit to the reference transcription run here, and the golden
// file only bounds how far this machine's C library is from the one that wrote it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct golden_run {
  std::vector<std::int32_t> phases, lengths;
  std::vector<double> inputs;
  std::vector<std::vector<double>> outputs;  // one per setting
};

golden_run read_golden_run(const std::string &path);

// The reference transcription's outputs over `inputs`, computed here.
std::vector<double> reference_outputs(const std::vector<double> &inputs, std::int32_t phase, std::int32_t length);

// Units in the last place between two finite doubles of the same sign (or zeros).
std::uint64_t ulp_distance(double a, double b);

// A pow one ulp off everywhere moves the golden outputs by at most 10 ulp: a C library whose
// pow and log are within an ulp of the writer's stays within this bound.
constexpr std::uint64_t golden_ulp_bound = 16;
