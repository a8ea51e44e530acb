// Writes the reference transcription's outputs, computed on this machine, for the settings and
// inputs of the golden run, in its format: what the Lua face must reproduce bit for bit here.
//   vak_reference_dump GOLDEN OUT
#include <cstdio>

#include "reference/golden_run.h"

int main(int argc, char **argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s GOLDEN OUT\n", argv[0]);
    return 2;
  }
  const golden_run g = read_golden_run(argv[1]);
  if (g.inputs.empty() || g.phases.empty()) {
    std::fprintf(stderr, "vak_reference_dump: no golden run in %s\n", argv[1]);
    return 1;
  }
  std::vector<std::vector<double>> outputs;
  for (std::size_t c = 0; c < g.phases.size(); ++c) outputs.push_back(reference_outputs(g.inputs, g.phases[c], g.lengths[c]));
  std::FILE *f = std::fopen(argv[2], "w");
  if (f == nullptr) return 1;
  std::fprintf(f, "# The reference transcription's outputs on this machine, for the golden run's settings.\n");
  for (std::size_t c = 0; c < g.phases.size(); ++c) std::fprintf(f, "config %d %d\n", g.phases[c], g.lengths[c]);
  for (std::size_t i = 0; i < g.inputs.size(); ++i) {
    std::fprintf(f, "%.17g", g.inputs[i]);
    for (const std::vector<double> &out : outputs) std::fprintf(f, " %.17g", out[i]);
    std::fprintf(f, "\n");
  }
  return std::fclose(f) == 0 ? 0 : 1;
}
