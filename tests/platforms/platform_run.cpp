// The platform run: vak over every bundled series for sixteen settings, built for each platform
// and C library (scripts/platforms.sh, scripts/windows.sh) and compared with the x86-64 glibc
// run. Plain C library calls only, no C++ runtime: the musl build links this with musl's libc
// alone.
//   zivade_platform_run run DATA_DIR OUT     runs the set, writes every output's bits to OUT
//   zivade_platform_run compare A B [same]   how far run B's outputs are from run A's; with
//                                            "same", any difference fails
// Prints PASS and FAIL lines; exits 1 on a failure.
//
// Built with ZIVADE_MATH_RECORD (the libm build), every pow and log the core calls is also
// computed by portable_pow and portable_log, which round correctly: the C library's must be
// within 1 ulp of them, call by call, the bound its differences between platforms come from.
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "math/math_mode.h"
#include "vak/vak_state.h"

namespace {

// Sixteen settings: the golden run's six, then both ends of both ranges and values between.
constexpr std::int32_t settings[16][2] = {{0, 14},   {-100, 14}, {100, 14},  {0, 5},     {-100, 100}, {100, 200},
                                          {0, 2},    {50, 3},    {-50, 7},   {25, 20},   {-25, 30},   {75, 50},
                                          {-75, 88}, {0, 89},    {100, 500}, {-100, 1000}};

struct series {
  const char *file, *column;
};
constexpr series all_series[] = {{"eustockmarkets.csv", "DAX"},
                                 {"eustockmarkets.csv", "SMI"},
                                 {"eustockmarkets.csv", "CAC"},
                                 {"eustockmarkets.csv", "FTSE"},
                                 {"sunspots.csv", "sunspots"}};

std::uint64_t bits(double x) {
  std::uint64_t b;
  std::memcpy(&b, &x, sizeof b);
  return b;
}

double from_bits(std::uint64_t b) {
  double x;
  std::memcpy(&x, &b, sizeof x);
  return x;
}

// Units in the last place between two doubles, ordered as integers (negatives mirrored).
std::uint64_t ulp_distance(double a, double b) {
  std::int64_t ia = static_cast<std::int64_t>(bits(a)), ib = static_cast<std::int64_t>(bits(b));
  if (ia < 0) ia = INT64_MIN - ia;
  if (ib < 0) ib = INT64_MIN - ib;
  return ia > ib ? static_cast<std::uint64_t>(ia) - static_cast<std::uint64_t>(ib)
                 : static_cast<std::uint64_t>(ib) - static_cast<std::uint64_t>(ia);
}

int failures = 0;

void report(bool ok, const char *what) {
  std::printf("%s %s\n", ok ? "PASS" : "FAIL", what);
  if (!ok) ++failures;
}

#ifdef ZIVADE_MATH_RECORD
// The C library's results against the correctly rounded ones, per function.
struct math_tally {
  std::uint64_t calls = 0, off = 0, worst = 0;
  double worst_x = 0.0, worst_y = 0.0;
};
math_tally pow_tally, log_tally;

void tally(math_tally *t, double libm, double correct, double x, double y) {
  ++t->calls;
  if (bits(libm) == bits(correct)) return;
  ++t->off;
  // NaN against NaN of another payload is no difference in value.
  if (std::isnan(libm) && std::isnan(correct)) return;
  const std::uint64_t d = std::isnan(libm) || std::isnan(correct) ? UINT64_MAX : ulp_distance(libm, correct);
  if (d > t->worst) {
    t->worst = d;
    t->worst_x = x;
    t->worst_y = y;
  }
}

void report_tally(const char *name, const math_tally &t) {
  char text[256];
  std::snprintf(text, sizeof text,
                "libm %s: %" PRIu64 " of %" PRIu64 " calls differ from the correctly rounded result, by at most %" PRIu64
                " ulp (the farthest at %a, %a)",
                name, t.off, t.calls, t.worst, t.worst_x, t.worst_y);
  report(t.calls > 0 && t.worst <= 1, text);
}
#endif

// One column of a CSV file with a quoted header, into a malloc'ed array; null if unreadable.
double *read_column(const char *dir, const series &s, std::size_t *count) {
  char path[1024];
  std::snprintf(path, sizeof path, "%s/%s", dir, s.file);
  std::FILE *in = std::fopen(path, "rb");
  if (in == nullptr) return nullptr;
  char line[4096];
  int column = -1;
  if (std::fgets(line, sizeof line, in) != nullptr) {
    char quoted[128];
    std::snprintf(quoted, sizeof quoted, "\"%s\"", s.column);
    int field = 0;
    for (char *f = std::strtok(line, ",\r\n"); f != nullptr; f = std::strtok(nullptr, ",\r\n"), ++field) {
      if (std::strcmp(f, quoted) == 0 || std::strcmp(f, s.column) == 0) column = field;
    }
  }
  std::size_t n = 0, capacity = 4096;
  double *values = static_cast<double *>(std::malloc(capacity * sizeof(double)));
  while (column >= 0 && values != nullptr && std::fgets(line, sizeof line, in) != nullptr) {
    char *f = std::strtok(line, ",\r\n");
    for (int field = 0; f != nullptr && field < column; ++field) f = std::strtok(nullptr, ",\r\n");
    if (f == nullptr) {
      n = 0;
      break;
    }
    if (n == capacity) {
      capacity *= 2;
      double *grown = static_cast<double *>(std::realloc(values, capacity * sizeof(double)));
      if (grown == nullptr) break;
      values = grown;
    }
    values[n++] = std::strtod(f, nullptr);
  }
  std::fclose(in);
  if (n == 0) {
    std::free(values);
    return nullptr;
  }
  *count = n;
  return values;
}

int run(const char *data_dir, const char *out_path) {
  std::FILE *out = std::fopen(out_path, "wb");
  if (out == nullptr) {
    std::fprintf(stderr, "zivade_platform_run: cannot write %s\n", out_path);
    return 1;
  }
  std::fprintf(out, "# math %s\n", math_mode_name);
  std::uint64_t outputs = 0;
  bool all_read = true;
  for (const series &s : all_series) {
    std::size_t n = 0;
    double *xs = read_column(data_dir, s, &n);
    if (xs == nullptr) {
      all_read = false;
      continue;
    }
    double scale = 0.0;
    for (std::size_t i = 0; i < n; ++i) scale = std::fabs(xs[i]) > scale ? std::fabs(xs[i]) : scale;
    for (const auto &setting : settings) {
      // The record is 2.9 KB: on the heap, one at a time.
      vak_state *v = static_cast<vak_state *>(std::malloc(sizeof(vak_state)));
      if (v == nullptr) return 1;
      vak_init(v);
      vak_prepare(v, setting[0], setting[1]);
      std::fprintf(out, "run %s %d %d %016" PRIx64 "\n", s.column, static_cast<int>(setting[0]),
                   static_cast<int>(setting[1]), bits(scale));
      for (std::size_t i = 0; i < n; ++i) std::fprintf(out, "%016" PRIx64 "\n", bits(vak_next(v, xs[i])));
      outputs += n;
      std::free(v);
    }
    std::free(xs);
  }
  const bool written = std::fclose(out) == 0;
  char text[256];
  std::snprintf(text, sizeof text, "%" PRIu64 " outputs of %zu series x %zu settings written, with the %s pow and log",
                outputs, sizeof all_series / sizeof all_series[0], sizeof settings / sizeof settings[0], math_mode_name);
  report(all_read && written && outputs > 0, text);
#ifdef ZIVADE_MATH_RECORD
  report_tally("pow", pow_tally);
  report_tally("log", log_tally);
#endif
  return failures == 0 ? 0 : 1;
}

// A run's file: its lines, the "run" headers and one hex output each.
struct run_file {
  char *text = nullptr;
  char **lines = nullptr;
  std::size_t count = 0;
};

bool read_run(const char *path, run_file *f) {
  std::FILE *in = std::fopen(path, "rb");
  if (in == nullptr) return false;
  std::size_t size = 0, capacity = 1 << 20;
  f->text = static_cast<char *>(std::malloc(capacity + 1));
  for (std::size_t got; f->text != nullptr && (got = std::fread(f->text + size, 1, capacity - size, in)) > 0;) {
    size += got;
    if (size == capacity) {
      capacity *= 2;
      char *grown = static_cast<char *>(std::realloc(f->text, capacity + 1));
      if (grown == nullptr) std::free(f->text);
      f->text = grown;
    }
  }
  std::fclose(in);
  if (f->text == nullptr) return false;
  f->text[size] = '\0';
  std::size_t lines = 0;
  for (std::size_t i = 0; i < size; ++i) lines += f->text[i] == '\n';
  f->lines = static_cast<char **>(std::malloc((lines + 1) * sizeof(char *)));
  if (f->lines == nullptr) return false;
  for (char *line = std::strtok(f->text, "\r\n"); line != nullptr; line = std::strtok(nullptr, "\r\n")) {
    if (line[0] != '#') f->lines[f->count++] = line;
  }
  return f->count > 0;
}

int compare(const char *a_path, const char *b_path, bool same) {
  run_file a, b;
  char text[512];
  if (!read_run(a_path, &a) || !read_run(b_path, &b) || a.count != b.count) {
    std::snprintf(text, sizeof text, "%s and %s are runs of the same set", a_path, b_path);
    report(false, text);
    return 1;
  }
  std::uint64_t outputs = 0, differ = 0, worst_ulp = 0;
  double worst_relative = 0.0, scale = 0.0;
  bool aligned = true;
  for (std::size_t i = 0; i < a.count && aligned; ++i) {
    if (std::strncmp(a.lines[i], "run ", 4) == 0) {
      aligned = std::strcmp(a.lines[i], b.lines[i]) == 0;
      scale = from_bits(std::strtoull(std::strrchr(a.lines[i], ' ') + 1, nullptr, 16));
      continue;
    }
    const double x = from_bits(std::strtoull(a.lines[i], nullptr, 16));
    const double y = from_bits(std::strtoull(b.lines[i], nullptr, 16));
    ++outputs;
    if (bits(x) == bits(y)) continue;
    ++differ;
    const std::uint64_t d = ulp_distance(x, y);
    if (d > worst_ulp) worst_ulp = d;
    // How far relative to the series' own size: the outputs near zero make ulp counts large.
    const double relative = std::fabs(x - y) / scale;
    if (relative > worst_relative) worst_relative = relative;
  }
  if (!aligned) {
    report(false, "the two runs cover other series or settings");
    return 1;
  }
  std::snprintf(text, sizeof text,
                "%" PRIu64 " of %" PRIu64 " outputs differ, by at most %" PRIu64 " ulp, %.2g of the series' scale%s",
                differ, outputs, worst_ulp, worst_relative, same ? " (must be none)" : "");
  report(!same || differ == 0, text);
  return failures == 0 ? 0 : 1;
}

}  // namespace

#ifdef ZIVADE_MATH_RECORD
void zivade_math_record_pow(double x, double y) { tally(&pow_tally, std::pow(x, y), portable_pow(x, y), x, y); }
void zivade_math_record_log(double x) { tally(&log_tally, std::log(x), portable_log(x), x, 0.0); }
#endif

int main(int argc, char **argv) {
  if (argc == 4 && std::strcmp(argv[1], "run") == 0) return run(argv[2], argv[3]);
  if ((argc == 4 || argc == 5) && std::strcmp(argv[1], "compare") == 0)
    return compare(argv[2], argv[3], argc == 5 && std::strcmp(argv[4], "same") == 0);
  std::fprintf(stderr, "usage: zivade_platform_run run DATA_DIR OUT | compare A B [same]\n");
  return 2;
}
