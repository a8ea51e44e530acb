// The numeric core against the reference transcription, built with the same compiler and C
// library: bit for bit wherever no mend acts (as tests/core/vak_reference_test.cpp checks on
// Linux, where GoogleTest is at hand). Prints one line per check, PASS or FAIL.
//   zivade_check                          the checks, from the repository root
//   zivade_check reference GOLDEN OUT     writes the reference outputs for GOLDEN's configs
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/vak_test_support.h"
#include "reference/bundled_series.h"
#include "reference/dump_golden.h"
#include "reference/vak_reference.h"
#include "vak/vak_state.h"

namespace {

using vak_test::bits;

int failures = 0;

void report(const std::string &name, const std::string &failure) {
  if (failure.empty()) {
    std::printf("PASS %s\n", name.c_str());
  } else {
    std::printf("FAIL %s: %s\n", name.c_str(), failure.c_str());
    ++failures;
  }
}

std::string where(const char *series, std::int32_t phase, std::int32_t length, std::size_t call) {
  char text[160];
  std::snprintf(text, sizeof text, "%s phase %d length %d call %zu", series, static_cast<int>(phase),
                static_cast<int>(length), call);
  return text;
}

std::string parameters_bit_identical() {
  std::vector<std::int32_t> lengths = {INT32_MIN, -1, 0, 1, 2, 87, 88, 89, INT32_MAX};
  for (std::int32_t length = 3; length <= 2000; ++length) lengths.push_back(length);
  for (std::int32_t phase : {INT32_MIN, -101, -100, -37, 0, 1, 63, 100, 101, INT32_MAX}) {
    for (std::int32_t length : lengths) {
      const vak_state s = vak_test::prepared(phase, length);
      vak_ref_state r;
      vak_ref_init(&r);
      vak_ref_prepare(&r, phase, length);
      if (bits(s.length_divider) != bits(r.length_divider) || bits(s.power_cap) != bits(r.power_cap) ||
          bits(s.power_exponent) != bits(r.power_exponent) || bits(s.sqrt_param) != bits(r.sqrt_param) ||
          bits(s.band_coef) != bits(r.band_coef) || bits(s.phase_factor) != bits(r.phase_factor))
        return where("prepare", phase, length, 0);
    }
  }
  return "";
}

// Same bits at every call, and no mend acted (the carried sums never had to be summed afresh).
std::string same_outputs(const std::vector<double> &xs, std::int32_t phase, std::int32_t length, const char *name) {
  vak_state s = vak_test::prepared(phase, length);
  vak_ref_state r;
  vak_ref_init(&r);
  vak_ref_prepare(&r, phase, length);
  for (std::size_t i = 0; i < xs.size(); ++i) {
    if (bits(vak_next(&s, xs[i])) != bits(vak_ref_next(&r, xs[i]))) return where(name, phase, length, i + 1);
    if (s.short_settle != 0 || s.window_settle != 0) return "a mend acted at " + where(name, phase, length, i + 1);
  }
  return "";
}

void run_checks() {
  report("vak parameters equal the reference's", parameters_bit_identical());
  for (const named_series &series : all_bundled_series()) {
    std::string failure = series.values.size() > 1000 ? "" : "the series has too few values";
    for (std::int32_t length : {2, 5, 14, 50, 88, 200}) {
      for (std::int32_t phase : {-100, 0, 100}) {
        if (failure.empty()) failure = same_outputs(series.values, phase, length, series.name.c_str());
      }
    }
    report("vak equals the reference on " + series.name, failure);
  }
  // Whole-number inputs a few apart: many equal volatilities and short averages, so removals
  // among ties.
  vak_test::lcg rng{99};
  std::vector<double> xs;
  for (int i = 0; i < 3000; ++i) xs.push_back(100.0 * ((i / 500) % 4) + std::floor(rng.uniform() * 3.0));
  std::string failure;
  for (std::int32_t length : {2, 14, 200}) {
    if (failure.empty()) failure = same_outputs(xs, 0, length, "ties");
  }
  report("vak equals the reference with ties", failure);

  // The state dumps made on Linux: the same bytes here after the same feed, and they continue.
  const std::vector<double> dax = bundled_series("eustockmarkets.csv", "DAX");
  const std::vector<dump_golden_case> golden = read_dump_golden(std::string(ZIVADE_TEST_DATA_DIR) + "/dumps_v1.txt");
  const std::vector<dump_golden_case> today = dump_golden_cases(dax);
  failure = golden.size() == today.size() && !golden.empty() ? "" : "the golden dumps were not read";
  for (std::size_t k = 0; k < golden.size() && failure.empty(); ++k) {
    if (golden[k].dump != today[k].dump) failure = "dump " + std::to_string(k + 1) + " has other bytes";
    const std::string continued = dump_golden_continues(golden[k], dax);
    if (failure.empty() && !continued.empty()) failure = "dump " + std::to_string(k + 1) + ": " + continued;
  }
  report("the golden dumps are today's and continue bit for bit", failure);
}

// A double as sign, exponent and the significand's two halves, in decimal integers: no decimal
// fraction to round on the way, and Lua 5.1 reads it back exactly with math.ldexp.
std::string exact(double x) {
  int e = 0;
  const double m = std::frexp(std::fabs(x), &e);
  const auto significand = static_cast<std::int64_t>(std::ldexp(m, 53));
  char text[64];
  std::snprintf(text, sizeof text, "%c%d:%ld:%ld", std::signbit(x) ? '-' : '+', e, static_cast<long>(significand >> 26),
                static_cast<long>(significand & ((std::int64_t{1} << 26) - 1)));
  return text;
}

// One line per golden row: the input, then the reference's output for each config line.
int write_reference(const char *golden_path, const char *out_path) {
  std::ifstream in(golden_path);
  std::vector<std::int32_t> phases, lengths;
  std::vector<double> inputs;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string word;
    fields >> word;
    if (word == "config") {
      std::int32_t phase = 0, length = 0;
      fields >> phase >> length;
      phases.push_back(phase);
      lengths.push_back(length);
    } else {
      inputs.push_back(std::strtod(word.c_str(), nullptr));
    }
  }
  const std::vector<double> dax = bundled_series("eustockmarkets.csv", "DAX");
  if (phases.empty() || inputs.size() != dax.size() || std::memcmp(inputs.data(), dax.data(), dax.size() * sizeof(double)) != 0) {
    std::fprintf(stderr, "zivade_check: %s does not hold the bundled DAX series\n", golden_path);
    return 1;
  }
  std::vector<std::vector<double>> outputs;
  for (std::size_t c = 0; c < phases.size(); ++c) outputs.push_back(vak_test::run_reference(dax, phases[c], lengths[c]));
  std::FILE *out = std::fopen(out_path, "w");
  if (out == nullptr) return 1;
  for (std::size_t i = 0; i < dax.size(); ++i) {
    std::fputs(exact(dax[i]).c_str(), out);
    for (const std::vector<double> &o : outputs) std::fprintf(out, " %s", exact(o[i]).c_str());
    std::fputc('\n', out);
  }
  return std::fclose(out) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc == 4 && std::strcmp(argv[1], "reference") == 0) return write_reference(argv[2], argv[3]);
  if (argc != 1) {
    std::fprintf(stderr, "usage: %s [reference GOLDEN OUT]\n", argv[0]);
    return 2;
  }
  run_checks();
  return failures == 0 ? 0 : 1;
}
