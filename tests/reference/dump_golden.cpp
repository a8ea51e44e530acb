/*
 * Makes state dumps of both kinds after fixed feeds, writes them to a text file, reads them back,
 * and checks that a loaded state carries on like one that was not interrupted. kind_ops gives the
 * templates one set of names for the two C interfaces, so making and checking a dump share
 * after_feed. The check needs the same closes, in the same order, that the dumps were made from.
 */
#include "reference/dump_golden.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "format/dump.h"
#include "vak/vak_dump.h"
#include "tov/tov_dump.h"
#include "tov/tov_state.h"
#include "vak/vak_state.h"

namespace {

// vak at the usual settings through warm-up and fill phase, at the extremes of phase and length;
// tov fresh and after runs; both once without prepare.
const struct {
  const char *kind;
  bool prepared;
  // tov rows leave phase at 0, since its prepare takes a length alone; rows with prepared false
  // carry 0 for both, and neither is used.
  std::int32_t phase, length;
  std::size_t fed;
} cases[] = {{"vak", false, 0, 0, 0},    {"vak", false, 0, 0, 40},   {"vak", true, 0, 14, 0},
             {"vak", true, 0, 14, 20},   {"vak", true, 0, 14, 31},   {"vak", true, 0, 14, 32},
             {"vak", true, 0, 14, 157},  {"vak", true, 0, 14, 1000}, {"vak", true, -100, 200, 600},
             {"vak", true, 100, 2, 1500}, {"tov", false, 0, 0, 0},   {"tov", true, 0, 10, 0},
             {"tov", true, 0, 10, 1},    {"tov", true, 0, 10, 700},  {"tov", true, 0, 40, 1800}};

// Declared without a body, so a state type with no specialization fails to compile.
template <class State>
struct kind_ops;

template <>
struct kind_ops<vak_state> {
  static void reset(vak_state *s) { vak_init(s); }
  static void prepare(vak_state *s, const dump_golden_case &c) { vak_prepare(s, c.phase, c.length); }
  static double step(vak_state *s, double x) { return vak_next(s, x); }
  static std::size_t dump(const vak_state &s, unsigned char *out) { return zivade::vak_dump(s, out); }
  static const char *load(const std::vector<unsigned char> &d, vak_state *s) {
    return zivade::vak_load(d.data(), d.size(), s);
  }
};

template <>
struct kind_ops<tov_state> {
  static void reset(tov_state *s) { tov_init(s); }
  static void prepare(tov_state *s, const dump_golden_case &c) { tov_prepare(s, c.length); }
  static double step(tov_state *s, double x) { return tov_next(s, x); }
  static std::size_t dump(const tov_state &s, unsigned char *out) { return zivade::tov_dump(s, out); }
  static const char *load(const std::vector<unsigned char> &d, tov_state *s) {
    return zivade::tov_load(d.data(), d.size(), s);
  }
};

template <class State>
State after_feed(const dump_golden_case &c, const std::vector<double> &dax) {
  State s;
  // Bytes that reset does not write keep this pattern. continues fills its loaded record with 0x5A
  // instead, so a byte set by neither init nor load differs in the whole-record compare.
  std::memset(&s, 0xA5, sizeof s);
  kind_ops<State>::reset(&s);
  if (c.prepared) kind_ops<State>::prepare(&s, c);
  for (std::size_t i = 0; i < c.fed && i < dax.size(); ++i) kind_ops<State>::step(&s, dax[i]);
  return s;
}

template <class State>
std::vector<unsigned char> dump_of(const State &s) {
  unsigned char d[zivade::dump_max_size];
  return std::vector<unsigned char>(d, d + kind_ops<State>::dump(s, d));
}

template <class State>
std::string continues(const dump_golden_case &c, const std::vector<double> &dax) {
  State loaded;
  std::memset(&loaded, 0x5A, sizeof loaded);
  if (const char *e = kind_ops<State>::load(c.dump, &loaded)) return e;
  State straight = after_feed<State>(c, dax);
  // Both states have seen fed closes, so the first value stepped is at index fed: with fed 1800
  // and 1860 closes, 60 outputs are compared. The message counts from 1.
  for (std::size_t i = c.fed; i < dax.size(); ++i) {
    const double a = kind_ops<State>::step(&straight, dax[i]);
    const double b = kind_ops<State>::step(&loaded, dax[i]);
    if (std::memcmp(&a, &b, sizeof a) != 0) return "output differs at DAX value " + std::to_string(i + 1);
  }
  // Equal outputs can hide a field that has not yet mattered, so the records are compared too,
  // padding included.
  if (std::memcmp(&straight, &loaded, sizeof loaded) != 0) return "the record differs at the end of the feed";
  return "";
}

}  // namespace

std::vector<dump_golden_case> dump_golden_cases(const std::vector<double> &dax) {
  std::vector<dump_golden_case> out;
  for (const auto &k : cases) {
    dump_golden_case c{k.kind, k.prepared, k.phase, k.length, k.fed, {}};
    // Any kind but vak is taken as tov, so a new kind in the table needs its own branch here.
    c.dump = c.kind == "vak" ? dump_of(after_feed<vak_state>(c, dax)) : dump_of(after_feed<tov_state>(c, dax));
    out.push_back(c);
  }
  return out;
}

bool write_dump_golden(const std::string &path, const std::vector<dump_golden_case> &cs) {
  std::ofstream out(path);
  out << "# Golden state dumps, format version 1 (docs/state-format.md). Each line: the kind; the\n"
         "# parameters prepare was given after init (vak: phase and length; tov: length; '-': no\n"
         "# prepare); how many DAX closes of data/eustockmarkets.csv were then fed, from the first;\n"
         "# the dump in hex. Written by core_tests --gtest_also_run_disabled_tests\n"
         "# --gtest_filter=DumpGolden.DISABLED_Write; kept as they are for every later release.\n";
  for (const dump_golden_case &c : cs) {
    out << c.kind << ' ';
    if (!c.prepared)
      out << '-';
    else if (c.kind == "vak")
      out << c.phase << ',' << c.length;
    else
      out << c.length;
    out << ' ' << c.fed << ' ';
    for (unsigned char b : c.dump) {
      char hex[3];
      // Two digits for each byte, leading zero kept, since the reader cuts the text into pairs.
      std::snprintf(hex, sizeof hex, "%02x", b);
      out << hex;
    }
    out << '\n';
  }
  return static_cast<bool>(out);
}

std::vector<dump_golden_case> read_dump_golden(const std::string &path) {
  std::vector<dump_golden_case> cs;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    // Zeroed first, so phase stays 0 on tov lines, and both numbers do where there was no prepare.
    dump_golden_case c{};
    std::string params, hex;
    fields >> c.kind >> params >> c.fed >> hex;
    // The whole field is compared, so a negative phase, as in -100,200, is not taken for the
    // no-prepare mark.
    c.prepared = params != "-";
    if (c.prepared) {
      const std::size_t comma = params.find(',');
      if (comma != std::string::npos) {
        c.phase = static_cast<std::int32_t>(std::stol(params.substr(0, comma)));
        c.length = static_cast<std::int32_t>(std::stol(params.substr(comma + 1)));
      } else {
        c.length = static_cast<std::int32_t>(std::stol(params));
      }
    }
    // The text 0aff gives the bytes 0x0a and 0xff; a digit left without a partner is dropped.
    for (std::size_t k = 0; k + 1 < hex.size(); k += 2)
      c.dump.push_back(static_cast<unsigned char>(std::stoul(hex.substr(k, 2), nullptr, 16)));
    cs.push_back(c);
  }
  return cs;
}

std::string dump_golden_continues(const dump_golden_case &golden, const std::vector<double> &dax) {
  if (golden.kind == "vak") return continues<vak_state>(golden, dax);
  if (golden.kind == "tov") return continues<tov_state>(golden, dax);
  return "a kind not known: " + golden.kind;
}
