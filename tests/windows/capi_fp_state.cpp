// The C library's floating-point bracket where MinGW's pow and log run on the x87 unit: whatever
// MXCSR and x87 control word the caller has (rounding, flush to zero, 53- and 24-bit precision,
// exceptions unmasked), every call gives the standard state's bits and hands the caller's state
// back exactly. Prints PASS and FAIL lines for scripts/windows.sh.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "zivade.h"

namespace {

int failures = 0;
void check(bool ok, const char *what, unsigned mxcsr, unsigned cw) {
  std::printf("%s %s, mxcsr 0x%04x, x87 control word 0x%04x\n", ok ? "PASS" : "FAIL", what, mxcsr, cw);
  if (!ok) ++failures;
}

void set_state(std::uint32_t mxcsr, std::uint16_t cw) {
  asm volatile("fnclex\n\tfldcw %1\n\tldmxcsr %0" : : "m"(mxcsr), "m"(cw) : "memory");
}
void read_state(std::uint32_t *mxcsr, std::uint16_t *cw, std::uint16_t *sw) {
  asm volatile("stmxcsr %0\n\tfnstcw %1\n\tfnstsw %2" : "=m"(*mxcsr), "=m"(*cw), "=m"(*sw) : : "memory");
  *sw = static_cast<std::uint16_t>(*sw & 0x80ff);
}

// Every call that computes, its results and the dump it ends with, as bytes.
std::vector<unsigned char> work(const std::vector<double> &in) {
  std::vector<double> out(in.size());
  std::vector<double> vak_memory(zivade_vak_size() / 8 + 1), tov_memory(zivade_tov_size() / 8 + 1);
  auto *v = reinterpret_cast<zivade_vak *>(vak_memory.data());
  auto *t = reinterpret_cast<zivade_tov *>(tov_memory.data());
  std::vector<double> results;
  zivade_vak_init(v);
  zivade_vak_prepare(v, 35, 12);
  for (std::size_t i = 0; i < in.size() / 2; ++i) results.push_back(zivade_vak_next(v, in[i]));
  results.push_back(zivade_vak_run(v, in.data() + in.size() / 2, out.data(), in.size() - in.size() / 2));
  results.insert(results.end(), out.begin() + static_cast<std::ptrdiff_t>(in.size() / 2), out.end());
  results.push_back(zivade_vak_peek(v, 1e-310));
  unsigned char dump[ZIVADE_DUMP_MAX];
  const std::size_t length = zivade_vak_dump(v, dump, sizeof dump);
  zivade_vak_init(v);
  results.push_back(zivade_vak_load(v, dump, length));
  results.push_back(zivade_vak_next(v, in[7]));
  zivade_tov_init(t);
  zivade_tov_prepare(t, 7);
  zivade_tov_run(t, in.data(), out.data(), in.size());
  results.insert(results.end(), out.begin(), out.end());
  results.push_back(zivade_tov_peek(t, 5e-320));
  std::vector<unsigned char> bytes(results.size() * sizeof(double));
  std::memcpy(bytes.data(), results.data(), bytes.size());
  bytes.insert(bytes.end(), dump, dump + length);
  return bytes;
}

}  // namespace

int main() {
  // A random walk with subnormal and huge stretches: flush to zero, rounding and x87 precision
  // each change some of its outputs when they reach the computation.
  std::vector<double> in;
  std::uint64_t x = 88172645463325252ull;
  double level = 5000.0;
  for (int i = 0; i < 600; ++i) {
    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
    level += static_cast<double>(static_cast<std::int64_t>(x % 2001) - 1000) / 37.0;
    in.push_back(i >= 200 && i < 260 ? level * 1e-315 : i >= 400 && i < 430 ? level * 1e300 : level);
  }
  const std::vector<unsigned char> want = work(in);
  const struct {
    std::uint32_t mxcsr;
    std::uint16_t cw;
  } hosts[] = {{0x1f80, 0x037f}, {0x1fa0, 0x027f}, {0x1fa0, 0x007f}, {0x9fc0, 0x0f7f},
               {0x5f80, 0x077f}, {0x3f80, 0x0b7f}, {0x0f80, 0x0372}, {0xdfe0, 0x027f}};
  for (const auto &h : hosts) {
    set_state(h.mxcsr, h.cw);
    std::uint32_t m0, m1;
    std::uint16_t c0, c1, s0, s1;
    read_state(&m0, &c0, &s0);
    const std::vector<unsigned char> got = work(in);
    read_state(&m1, &c1, &s1);
    set_state(0x1f80, 0x037f);
    check(got == want, "the standard state's bits", h.mxcsr, h.cw);
    check(m1 == m0 && c1 == c0 && s1 == s0, "the caller's state handed back", h.mxcsr, h.cw);
  }
  return failures == 0 ? 0 : 1;
}
