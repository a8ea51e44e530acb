// The portable pow and log against MPFR (correctly rounded, subnormals included) and C99's
// special values, bit for bit: the core's own calls, random arguments in the ranges vak uses and
// over all doubles, the exact and halfway powers, and the fast path's stated error bounds.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "math/log_dd.h"
#include "math/math_mode.h"
#include "math/portable_math.h"
#include "math/pow_fast.h"
#include "math/pow_quick.h"
#include "math/rounding_test.h"
#include "math/slow_path.h"
#include "mpfr_oracle.h"
#include "recorded_calls.h"

namespace {

const double inf = std::numeric_limits<double>::infinity();
const double nan = std::numeric_limits<double>::quiet_NaN();

// Equal bits, or both NaN.
bool same(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  std::uint64_t ba, bb;
  std::memcpy(&ba, &a, sizeof ba);
  std::memcpy(&bb, &b, sizeof bb);
  return ba == bb;
}

std::string show(double d) {
  char s[64];
  std::snprintf(s, sizeof s, "%a", d);
  return s;
}

// The i-th number of a fixed stream (splitmix64): the same arguments whatever the threads.
std::uint64_t mix(std::uint64_t i) {
  std::uint64_t z = i * 0x9e3779b97f4a7c15u + 0x632be59bd9b4e019u;
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
  return z ^ (z >> 31);
}
double unit(std::uint64_t i) { return static_cast<double>(mix(i) >> 11) * 0x1p-53; }  // [0, 1)
double log_uniform(std::uint64_t i, double lo, double hi) { return lo * std::pow(hi / lo, unit(i)); }
double any_double(std::uint64_t i) {
  const std::uint64_t b = mix(i);
  double d;
  std::memcpy(&d, &b, sizeof d);
  return d;
}

// Checks f(0) .. f(n - 1) on up to six threads; each returns "" or a description of a difference.
struct outcome {
  std::uint64_t differences = 0;
  std::vector<std::string> first;
};
template <class F>
outcome check_all(std::uint64_t n, F f) {
  outcome out;
  std::mutex lock;
  unsigned threads = std::thread::hardware_concurrency();
  if (threads == 0 || threads > 6) threads = 6;
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t) {
    pool.emplace_back([&, t] {
      for (std::uint64_t i = t; i < n; i += threads) {
        const std::string d = f(i);
        if (d.empty()) continue;
        const std::lock_guard<std::mutex> g(lock);
        ++out.differences;
        if (out.first.size() < 10) out.first.push_back(d);
      }
    });
  }
  for (std::thread &th : pool) th.join();
  return out;
}

std::string pow_difference(double x, double y) {
  const double got = portable_pow(x, y);
  const double want = mpfr_pow_double(x, y);
  if (same(got, want)) return "";
  return "pow(" + show(x) + ", " + show(y) + ") = " + show(got) + ", MPFR " + show(want);
}

std::string log_difference(double x) {
  const double got = portable_log(x);
  const double want = mpfr_log_double(x);
  if (same(got, want)) return "";
  return "log(" + show(x) + ") = " + show(got) + ", MPFR " + show(want);
}

void expect_none(const outcome &o, const char *what) {
  EXPECT_EQ(o.differences, 0u) << what;
  for (const std::string &d : o.first) ADD_FAILURE() << d;
}

struct pow_case {
  double x, y, want;
};

// C99 Annex F (F.9.4.4), by hand.
TEST(PortableMath, PowSpecialValues) {
  const double tiny = 0x1p-1074;
  const pow_case cases[] = {
      {nan, 0.0, 1.0}, {nan, -0.0, 1.0}, {inf, 0.0, 1.0}, {-3.5, -0.0, 1.0},
      {1.0, nan, 1.0}, {1.0, inf, 1.0}, {1.0, -inf, 1.0}, {1.0, 1e300, 1.0},
      {-1.0, inf, 1.0}, {-1.0, -inf, 1.0}, {-1.0, 3.0, -1.0}, {-1.0, 4.0, 1.0}, {-1.0, 0x1p60, 1.0},
      {nan, 1.0, nan}, {2.0, nan, nan}, {nan, nan, nan}, {-1.0, nan, nan},
      {0.0, -3.0, inf}, {-0.0, -3.0, -inf}, {0.0, -2.0, inf}, {-0.0, -2.0, inf}, {-0.0, -0.5, inf},
      {-0.0, -inf, inf}, {0.0, 3.0, 0.0}, {-0.0, 3.0, -0.0}, {-0.0, 2.0, 0.0}, {-0.0, 0.5, 0.0},
      {-0.0, inf, 0.0}, {-0.0, 0x1p60, 0.0},
      {0.5, -inf, inf}, {-0.5, -inf, inf}, {2.0, -inf, 0.0}, {-2.0, -inf, 0.0},
      {0.5, inf, 0.0}, {-0.5, inf, 0.0}, {2.0, inf, inf}, {-2.0, inf, inf},
      {-inf, -3.0, -0.0}, {-inf, -2.0, 0.0}, {-inf, -0.5, 0.0}, {-inf, 3.0, -inf}, {-inf, 2.0, inf},
      {-inf, 0.5, inf}, {inf, -1.0, 0.0}, {inf, 0.5, inf}, {inf, tiny, inf},
      {-2.0, 0.5, nan}, {-0.1, -1.5, nan}, {-tiny, 0x1p-1074, nan},
      {-2.0, 3.0, -8.0}, {-2.0, -3.0, -0.125}, {-2.0, 2.0, 4.0}, {-3.0, 0x1p53, inf}, {-0.5, 0x1p53, 0.0},
      {2.0, 1024.0, inf}, {-2.0, 1025.0, -inf}, {2.0, -1075.0, 0.0}, {-2.0, -1075.0, -0.0},
      {2.0, -1074.0, tiny}, {-2.0, -1073.0, -2 * tiny}, {0.5, 1074.0, tiny}, {4.0, -537.0, tiny},
  };
  for (const pow_case &c : cases) {
    EXPECT_TRUE(same(portable_pow(c.x, c.y), c.want))
        << "pow(" << show(c.x) << ", " << show(c.y) << ") = " << show(portable_pow(c.x, c.y)) << ", want "
        << show(c.want);
  }
}

TEST(PortableMath, LogSpecialValues) {
  const double cases[][2] = {
      {0.0, -inf}, {-0.0, -inf}, {1.0, 0.0}, {inf, inf}, {-inf, nan}, {-1.0, nan}, {-0x1p-1074, nan},
      {nan, nan}, {2.0, 0x1.62e42fefa39efp-1}, {0.5, -0x1.62e42fefa39efp-1},
  };
  for (const auto &c : cases) {
    EXPECT_TRUE(same(portable_log(c[0]), c[1]))
        << "log(" << show(c[0]) << ") = " << show(portable_log(c[0])) << ", want " << show(c[1]);
  }
}

// Halfway and exact results, subnormal and near-overflow results, x near 1 with large y, and
// the slow path's range ends; MPFR gives the expected bits.
TEST(PortableMath, HardCases) {
  const double max = std::numeric_limits<double>::max();
  const pow_case cases[] = {
      {262143.0, 3.0, 0},              // 54-bit odd cube: halfway, ties to even
      {68718952449.0, 1.5, 0},         // 262143^2 to the 3/2: the same halfway point
      {4722366482869645213696.0, 0.75, 0},
      {0x1.fffffp0, 3.0, 0},           // the same, scaled
      {9007199254740993.0 / 2, 1.0, 0},
      {0x1.0000000000001p0, 2.0, 0},   // (1 + 2^-52)^2: 1 + 2^-51 + 2^-104
      {0x1.8p-358, 3.0, 0},            // 27 2^-1077: subnormal, inexact
      {0x1p-43, 25.0, 0},              // 2^-1075: halfway to the least subnormal, to 0
      {0x1.8p-538, 2.0, 0},            // 2.25 2^-1076: subnormal halfway case rounds up
      {0x1p-1074, 0.5, 0},             // 2^-537
      {0x1p-1074, 1.0, 0},
      {3.0, -1.0, 0},
      {10.0, 308.0, 0},
      {2.0, 1023.9999999999999, 0},
      {max, 1.0, 0},
      {max, 1.0000000000000002, 0},
      {0x1.fffffffffffffp1023, 0.9999999999999999, 0},
      {0x1.0000000000001p0, 0x1p52, 0},  // about e
      {0x1.fffffffffffffp-1, 0x1p53, 0},  // about 1/e
      {0x1.0000000000001p0, 0x1p62, 0},  // e^1024: overflow
      {0x1.fffffffffffffp-1, -0x1p62, 0},
      {0x1.0000000000001p0, 0x1.ffffffffffffep62, 0},
      {0x1.0000000000001p0, -0x1.74385446d71c3p61, 0},  // near the least subnormal
      {0x1.62e42fefa39efp+9, 0x1.0000000000001p0, 0},
      {2.7182818284590451, 709.78271289338397, 0},  // near log(2^1024)
      {2.7182818284590451, -745.13321910194111, 0},  // near log(2^-1075)
      {2.7182818284590451, -708.39641853226408, 0},  // near log(2^-1022)
      {0.9, 0x1p-121, 0},
      {1e300, 0x1p-120, 0},
      {1.5, 0x1.fffffffffffffp63, 0},
      {1.0000001, 0x1p64, 0},
  };
  for (const pow_case &c : cases) {
    const std::string d = pow_difference(c.x, c.y);
    EXPECT_TRUE(d.empty()) << d;
  }
  // Every x = (m 2^e)^(2^k) and y = n/2^k whose power m^n has at most 54 bits: exact, halfway
  // or, for negative y, not a binary fraction; across the whole exponent range.
  std::vector<pow_case> family;
  for (std::uint64_t m = 1; m < 200; m += 2) {
    for (int k = 0; k <= 5; ++k) {
      for (int n = -3; n <= 34; ++n) {
        if (n == 0) continue;
        for (int e = -1100; e <= 1100; e += 37) {
          const double z = std::ldexp(static_cast<double>(m), e / (1 << k));
          double x = z;
          for (int i = 0; i < k; ++i) x = x * x;
          if (!(x > 0) || std::isinf(x)) continue;
          family.push_back({x, std::ldexp(static_cast<double>(n), -k), 0});
        }
      }
    }
  }
  for (std::uint64_t m : {262143u, 131071u, 8388607u, 134217727u, 94906265u}) {
    for (int e = -1100; e <= 1100; e += 7) family.push_back({std::ldexp(static_cast<double>(m), e), 2.0, 0});
    for (int e = -400; e <= 400; e += 3) family.push_back({std::ldexp(static_cast<double>(m), e), 3.0, 0});
  }
  const outcome o = check_all(family.size(), [&](std::uint64_t i) { return pow_difference(family[i].x, family[i].y); });
  expect_none(o, "exact and halfway powers");
  std::printf("exact and halfway family: %zu pairs\n", family.size());
}

// Every pow and log the core makes over the golden run's settings and the bundled series.
TEST(PortableMath, TheCoresOwnCalls) {
  const recorded_calls calls = record_core_calls();
  ASSERT_GT(calls.pows.size(), 1000u);
  ASSERT_GT(calls.logs.size(), 3u);
  expect_none(check_all(calls.pows.size(), [&](std::uint64_t i) { return pow_difference(calls.pows[i].x, calls.pows[i].y); }),
              "the core's pow calls");
  expect_none(check_all(calls.logs.size(), [&](std::uint64_t i) { return log_difference(calls.logs[i]); }),
              "the core's log calls");
  // For the record: where this machine's C library is not correctly rounded on them.
  std::size_t libm_pow_off = 0;
  for (const pow_args &a : calls.pows) libm_pow_off += same(std::pow(a.x, a.y), mpfr_pow_double(a.x, a.y)) ? 0 : 1;
  std::printf("the core's calls: %zu distinct pow, %zu distinct log; the C library's pow differs from MPFR on %zu\n",
              calls.pows.size(), calls.logs.size(), libm_pow_off);
}

// The three powers of vak's step and the log of its parameters' roots, over their ranges: the
// volatility/mean ratio to the exponent (0.5 to 30), band_coef (0, 1) to sqrt(rel) (1 to sqrt 30),
// length_divider (0, 1) to rel (1 to 30); roots from 1e-5 to 1e5.
TEST(PortableMath, RandomInVaksRanges) {
  const std::uint64_t each = 3400000;
  const outcome o = check_all(3 * each, [](std::uint64_t i) {
    const std::uint64_t kind = i % 3;
    const std::uint64_t s = 4 * i;
    if (kind == 0) {
      const double ratio = unit(s) < 0.25 ? 2 * unit(s + 1) : log_uniform(s + 1, 1e-3, 1e6);
      return pow_difference(ratio, 0.5 + 29.5 * unit(s + 2));
    }
    if (kind == 1) return pow_difference(unit(s), std::sqrt(1.0 + 29.0 * unit(s + 2)));
    return pow_difference(unit(s), 1.0 + 29.0 * unit(s + 2));
  });
  expect_none(o, "random pow in vak's ranges");
  expect_none(check_all(1000000, [](std::uint64_t i) { return log_difference(log_uniform(i, 1e-5, 1e5)); }),
              "random log in vak's ranges");
}

// Any two doubles (mostly special, overflowing or underflowing), positive x with y keeping x^y
// in range, and any positive double for log.
TEST(PortableMath, RandomOverAllDoubles) {
  expect_none(check_all(2000000, [](std::uint64_t i) { return pow_difference(any_double(2 * i), any_double(2 * i + 1)); }),
              "pow of any two doubles");
  expect_none(check_all(2000000, [](std::uint64_t i) {
                const double x = std::fabs(any_double(3 * i));
                if (!(x > 0) || std::isinf(x) || x == 1.0) return std::string();
                return pow_difference(x, (-745.0 + 1455.0 * unit(3 * i + 1)) / std::log(x));
              }),
              "pow in range");
  expect_none(check_all(2000000, [](std::uint64_t i) { return log_difference(std::fabs(any_double(i))); }),
              "log of any double");
}

// The slow path on its own (the others reach it rarely), over the whole range.
TEST(PortableMath, SlowPathAlone) {
  expect_none(check_all(60000, [](std::uint64_t i) -> std::string {
                const double x = std::fabs(any_double(5 * i));
                if (!(x > 0) || std::isinf(x) || x == 1.0) return "";
                const double y = (-746.0 + 1456.0 * unit(5 * i + 1)) / std::log(x);
                if (!(std::fabs(y) >= 0x1p-120 && std::fabs(y) < 0x1p64)) return "";
                const double got = slow_pow(x, y);
                const double want = mpfr_pow_double(x, y);
                if (!same(got, want)) return "slow_pow(" + show(x) + ", " + show(y) + ") = " + show(got) + ", MPFR " + show(want);
                const double lg = slow_log(x);
                const double lw = mpfr_log_double(x);
                if (!same(lg, lw)) return "slow_log(" + show(x) + ") = " + show(lg) + ", MPFR " + show(lw);
                return "";
              }),
              "slow path");
}

// The fast path's measured relative error (both tries) stays below the bound its rounding test
// assumes; and how often that test sends a call on.
TEST(PortableMath, FastPathWithinItsBounds) {
  std::mutex lock;
  double worst_log = 0;
  double worst_pow = 0;
  double worst_quick = 0;
  std::uint64_t undecided = 0;
  std::uint64_t tried = 0;
  const std::uint64_t n = 300000;
  check_all(n, [&](std::uint64_t i) {
    // vak's ratios and exponents; any x with y keeping x^y in range; x near 1 with large y.
    const std::uint64_t family = i % 3;
    double x = log_uniform(3 * i, 1e-3, 1e6);
    if (family == 1) x = std::fabs(any_double(3 * i));
    if (family == 2) x = 1.0 + (unit(3 * i) - 0.5) * 0x1p-6;
    if (!(x > 0) || std::isinf(x) || x == 1.0) return std::string();
    const double y = family == 0 ? 0.5 + 29.5 * unit(3 * i + 1) : (-745.0 + 1455.0 * unit(3 * i + 1)) / std::log(x);
    const dd raw = log_dd(x);
    const dd l = fast_two_sum(raw.hi, raw.lo);
    const double el = mpfr_log_error(x, l.hi, l.lo) * 0x1p-70 / log_error_bound;
    double ep = 0;
    bool decided = true;
    dd v;
    int scale;
    double t;
    double eq = 0;
    if (std::fabs(y) < 0x1p64 && pow_fast(x, y, &v, &scale, &t)) {
      ep = mpfr_pow_error(x, y, v.hi, v.lo, scale) * 0x1p-70 / pow_error_bound(t);
      decided = rounds_to_hi(v, pow_rounding_margin(t));
      EXPECT_LT(std::fabs(v.hi), 2.0001);
      if (pow_quick(x, y, &v, &scale, &t)) {
        eq = mpfr_pow_error(x, y, v.hi, v.lo, scale) * 0x1p-70 / pow_quick_error_bound(t);
        EXPECT_LT(std::fabs(v.hi), 2.0001);
      }
    }
    const std::lock_guard<std::mutex> g(lock);
    if (el > worst_log) worst_log = el;
    if (ep > worst_pow) worst_pow = ep;
    if (eq > worst_quick) worst_quick = eq;
    ++tried;
    if (!decided) ++undecided;
    return std::string();
  });
  EXPECT_LT(worst_log, 1.0);
  EXPECT_LT(worst_pow, 1.0);
  EXPECT_LT(worst_quick, 1.0);
  std::printf("fast path: worst error / bound: log %.3g, pow %.3g, pow's first try %.3g; pow's rounding test undecided in %llu of %llu\n",
              worst_log, worst_pow, worst_quick, static_cast<unsigned long long>(undecided), static_cast<unsigned long long>(tried));

  // How often the slow path runs (printed, not held to a figure), on the step's three powers.
  std::uint64_t slow = 0;
  std::uint64_t second = 0;
  const std::uint64_t m = 10000000;
  for (std::uint64_t i = 0; i < m; ++i) {
    const std::uint64_t s = 4 * i;
    double x = unit(s);
    double y = 1.0 + 29.0 * unit(s + 2);
    if (i % 3 == 0) {
      x = log_uniform(s + 1, 1.0, 1e6);
      y = 0.5 + 29.5 * unit(s + 2);
    } else if (i % 3 == 1) {
      y = std::sqrt(y);
    }
    dd v;
    int scale;
    double t;
    if (!pow_quick(x, y, &v, &scale, &t) || !rounds_to_hi(v, pow_quick_rounding_margin(t))) ++second;
    if (!pow_fast(x, y, &v, &scale, &t) || !rounds_to_hi(v, pow_rounding_margin(t))) ++slow;
  }
  std::printf("of %llu random calls in vak's ranges, %llu go on to the second try and %llu to the exact cases and the slow path\n",
              static_cast<unsigned long long>(m), static_cast<unsigned long long>(second), static_cast<unsigned long long>(slow));
}

TEST(PortableMath, ModeNamesTheBuild) {
#ifdef ZIVADE_MATH_PORTABLE
  EXPECT_STREQ(math_mode_name, "portable");
  EXPECT_TRUE(same(math_pow(0.7, 11.3), portable_pow(0.7, 11.3)));
#else
  EXPECT_STREQ(math_mode_name, "libm");
  EXPECT_TRUE(same(math_pow(0.7, 11.3), std::pow(0.7, 11.3)));
#endif
}

}  // namespace
