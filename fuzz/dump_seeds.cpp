// Writes the dump fuzzer's seeds: valid dumps of both kinds at several phases of a record's
// life, each behind the fuzzer's flag byte (0: the CRC is kept as it is).
//   dump_seeds DIR
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

#include "format/dump.h"
#include "vak/vak_dump.h"
#include "tov/tov_dump.h"
#include "tov/tov_state.h"
#include "vak/vak_state.h"

namespace {

int write_seed(const std::string &dir, const std::string &name, const unsigned char *d, std::size_t n) {
  const std::string path = dir + "/seed-" + name;
  std::FILE *f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return 1;
  const unsigned char flags = 0;
  const bool ok = std::fwrite(&flags, 1, 1, f) == 1 && std::fwrite(d, 1, n, f) == n;
  return std::fclose(f) == 0 && ok ? 0 : 1;
}

double series(int i) { return 1000.0 + 40.0 * std::sin(i * 0.37) + 3.0 * (i % 7); }

}  // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: dump_seeds DIR\n");
    return 2;
  }
  const std::string dir = argv[1];
  unsigned char d[zivade::dump_max_size];
  int failed = 0;

  // vak: fresh, prepared, before, at and after the warm-up, in and after the fill phase, after
  // huge and non-finite values.
  const struct {
    const char *name;
    bool prepare;
    int inputs;
    bool extremes;
  } vak_phases[] = {{"vak-init", false, 0, false},     {"vak-prepared", true, 0, false},
                    {"vak-29", true, 29, false},       {"vak-31", true, 31, false},
                    {"vak-40", true, 40, false},       {"vak-200", true, 200, false},
                    {"vak-unprepared-80", false, 80, false}, {"vak-extremes", true, 220, true}};
  for (const auto &p : vak_phases) {
    vak_state s;
    vak_init(&s);
    if (p.prepare) vak_prepare(&s, 50, 14);
    for (int i = 0; i < p.inputs; ++i) {
      const double x = p.extremes && i % 50 == 45 ? (i % 100 == 45 ? 1e300 : -1e308) : series(i);
      vak_next(&s, x);
    }
    if (p.extremes) vak_next(&s, std::nan(""));
    failed |= write_seed(dir, p.name, d, zivade::vak_dump(s, d));
  }

  const struct {
    const char *name;
    bool prepare;
    int inputs;
  } tov_phases[] = {{"tov-init", false, 0}, {"tov-prepared", true, 0},
                    {"tov-3", true, 3}, {"tov-100", true, 100}};
  for (const auto &p : tov_phases) {
    tov_state s;
    tov_init(&s);
    if (p.prepare) tov_prepare(&s, 10);
    for (int i = 0; i < p.inputs; ++i) tov_next(&s, series(i));
    failed |= write_seed(dir, p.name, d, zivade::tov_dump(s, d));
  }
  return failed;
}
