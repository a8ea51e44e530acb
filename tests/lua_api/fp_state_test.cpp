// Whatever floating-point state the host leaves when it calls a method, the module computes the
// same bits as in the default state and hands the host's state back exactly, status flags included.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <lua.hpp>

#include "module/fp_env.h"
#include "reference/bundled_series.h"
#include "reference/golden_run.h"

namespace {

#if defined(__x86_64__) || defined(__i386__)

// MXCSR with its flags, the x87 control word and the x87 exception bits (flags, stack fault,
// summary and busy), as the host sees them.
struct fp_state {
  std::uint32_t mxcsr;
  std::uint16_t x87_cw;
  std::uint16_t x87_flags;
  bool operator==(const fp_state &o) const {
    return mxcsr == o.mxcsr && x87_cw == o.x87_cw && x87_flags == o.x87_flags;
  }
};

std::ostream &operator<<(std::ostream &out, const fp_state &s) {
  return out << std::hex << "mxcsr 0x" << s.mxcsr << " x87 cw 0x" << s.x87_cw << " x87 flags 0x"
             << s.x87_flags << std::dec;
}

// Flags cleared first, so that unmasking an x87 exception leaves nothing pending.
void set_state(std::uint32_t mxcsr, std::uint16_t cw) {
  asm volatile("fnclex\n\tfldcw %1\n\tldmxcsr %0" : : "m"(mxcsr), "m"(cw) : "memory");
}

fp_state read_state() {
  std::uint32_t mxcsr;
  std::uint16_t cw, sw;
  asm volatile("stmxcsr %0\n\tfnstcw %1\n\tfnstsw %2" : "=m"(mxcsr), "=m"(cw), "=m"(sw) : : "memory");
  return {mxcsr, cw, static_cast<std::uint16_t>(sw & 0x80ff)};
}

constexpr std::uint32_t mxcsr_default = 0x1f80;
constexpr std::uint16_t x87_default = 0x037f;

struct host_state {
  const char *name;
  std::uint32_t mxcsr;
  std::uint16_t x87_cw;
};

const host_state host_states[] = {
    {"x87 53-bit precision (0x27f)", mxcsr_default, 0x027f},
    {"x87 toward zero", mxcsr_default, x87_default | 0x0c00},
    {"SSE upward", mxcsr_default | 0x4000, x87_default},
    {"SSE downward", mxcsr_default | 0x2000, x87_default},
    {"SSE toward zero", mxcsr_default | 0x6000, x87_default},
    {"SSE flush to zero", mxcsr_default | 0x8000, x87_default},
    {"SSE denormals are zero", mxcsr_default | 0x0040, x87_default},
    {"SSE flush to zero and denormals are zero", mxcsr_default | 0x8040, x87_default},
    {"SSE invalid, zero-divide and overflow unmasked", mxcsr_default & ~0x0680u, x87_default},
    {"SSE every exception unmasked", 0x0000, x87_default},
    {"SSE inexact already raised", mxcsr_default | 0x0020, x87_default},
    {"x87 invalid, zero-divide and overflow unmasked", mxcsr_default, x87_default & ~0x000d},
    {"x87 every exception unmasked", mxcsr_default, 0x0340},
    {"MSVC host: x87 0x27f, SSE invalid, zero-divide and overflow unmasked", mxcsr_default & ~0x0680u, 0x027f},
};

// One object fed one series: vak with a phase, or tov (phase unused), at a length, over the DAX
// closes times a power of two (exact), small enough for denormals where FTZ and DAZ bite.
struct run {
  const char *kind;
  int phase;
  int length;
  int scale_exp;
  int golden_column;  // vak's column in tests/data/vak_golden_dax.txt (a setting of the golden run), -1 for none
};

const run runs[] = {
    {"vak", 0, 14, 0, 0},       {"vak", -100, 14, 0, 1},      {"vak", 100, 14, 0, 2},
    {"vak", 0, 5, 0, 3},        {"vak", -100, 100, 0, 4},     {"vak", 100, 200, 0, 5},
    {"vak", 0, 14, -1000, -1},  {"vak", 100, 5, -1040, -1},   {"vak", -100, 14, -1060, -1},
    {"tov", 0, 1, 0, -1},       {"tov", 0, 10, 0, -1},        {"tov", 0, 40, 0, -1},
    {"tov", 0, 10, -1040, -1},  {"tov", 0, 3, -1060, -1},
};

std::uint64_t bits(double d) {
  std::uint64_t b;
  std::memcpy(&b, &d, sizeof b);
  return b;
}

class FpState : public ::testing::Test {
 protected:
  void SetUp() override {
    L = luaL_newstate();
    luaL_openlibs(L);
    ASSERT_EQ(luaL_dostring(L, "package.cpath = '" ZIVADE_MODULE_DIR "/?.so'; zivade = require 'zivade'"), 0)
        << lua_tostring(L, -1);
    closes = bundled_series("eustockmarkets.csv", "DAX");
    ASSERT_GT(closes.size(), 1000u);
  }
  void TearDown() override { lua_close(L); }

  // Calls method `name` of the object in registry slot `ref` with the tables in registry slots
  // `tables`, then `args` (Lua numbers), in the host state `h`, which is read back right after
  // the call; returns the result's bits.
  std::uint64_t call(int ref, const char *name, std::initializer_list<double> args, const host_state *h,
                     std::initializer_list<int> tables = {}) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
    lua_getfield(L, -1, name);
    lua_pushvalue(L, -2);
    for (int t : tables) lua_rawgeti(L, LUA_REGISTRYINDEX, t);
    for (double a : args) lua_pushnumber(L, a);
    const std::uint32_t mxcsr = h ? h->mxcsr : mxcsr_default;
    const std::uint16_t cw = h ? h->x87_cw : x87_default;
    set_state(mxcsr, cw);
    const int status = lua_pcall(L, static_cast<int>(tables.size() + args.size()) + 1, 1, 0);
    const fp_state after = read_state();
    set_state(mxcsr_default, x87_default);
    const fp_state before{mxcsr, cw, 0};
    if (!(after == before) && ++state_mismatches == 1) {
      ADD_FAILURE() << (h ? h->name : "default") << ": " << name << " handed back " << after
                    << " instead of " << before;
    }
    EXPECT_EQ(status, 0);
    const std::uint64_t result = lua_isnumber(L, -1) ? bits(lua_tonumber(L, -1)) : 0;
    lua_pop(L, 2);
    return result;
  }

  // The outputs of `r` with every computing call made in host state `h` (null: the default),
  // value by value with next, or all at once with run(values, out).
  std::vector<std::uint64_t> outputs(const run &r, const host_state *h, bool batch = false) {
    lua_getglobal(L, "zivade");
    lua_getfield(L, -1, r.kind);
    EXPECT_EQ(lua_pcall(L, 0, 1, 0), 0);
    const int ref = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_pop(L, 1);
    call(ref, "init", {}, h);
    if (std::strcmp(r.kind, "vak") == 0) {
      call(ref, "prepare", {double(r.phase), double(r.length)}, h);
    } else {
      call(ref, "prepare", {double(r.length)}, h);
    }
    std::vector<std::uint64_t> out;
    if (!batch) {
      for (double c : closes) out.push_back(call(ref, "next", {std::ldexp(c, r.scale_exp)}, h));
    } else {
      const int n = static_cast<int>(closes.size());
      lua_createtable(L, n, 0);
      for (int i = 0; i < n; ++i) {
        lua_pushnumber(L, std::ldexp(closes[i], r.scale_exp));
        lua_rawseti(L, -2, i + 1);
      }
      const int values = luaL_ref(L, LUA_REGISTRYINDEX);
      lua_createtable(L, n, 0);
      const int results = luaL_ref(L, LUA_REGISTRYINDEX);
      const std::uint64_t last = call(ref, "run", {}, h, {values, results});
      lua_rawgeti(L, LUA_REGISTRYINDEX, results);
      for (int i = 0; i < n; ++i) {
        lua_rawgeti(L, -1, i + 1);
        out.push_back(lua_isnumber(L, -1) ? bits(lua_tonumber(L, -1)) : 0);
        lua_pop(L, 1);
      }
      lua_pop(L, 1);
      EXPECT_EQ(last, out.back()) << "run returns the last value";
      luaL_unref(L, LUA_REGISTRYINDEX, values);
      luaL_unref(L, LUA_REGISTRYINDEX, results);
    }
    luaL_unref(L, LUA_REGISTRYINDEX, ref);
    return out;
  }

  lua_State *L = nullptr;
  std::vector<double> closes;
  long state_mismatches = 0;
};

TEST_F(FpState, DefaultStateMatchesTheReferenceTranscription) {
  for (const run &r : runs) {
    if (r.golden_column < 0) continue;
    const std::vector<double> expected = reference_outputs(closes, r.phase, r.length);
    const std::vector<std::uint64_t> got = outputs(r, nullptr);
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      ASSERT_EQ(got[i], bits(expected[i])) << "vak " << r.phase << " " << r.length << " value " << i;
    }
  }
  EXPECT_EQ(state_mismatches, 0);
}

TEST_F(FpState, EveryHostStateGivesTheDefaultBitsAndGetsItsStateBack) {
  std::vector<std::vector<std::uint64_t>> expected;
  for (const run &r : runs) expected.push_back(outputs(r, nullptr));
  for (const host_state &h : host_states) {
    state_mismatches = 0;
    for (bool batch : {false, true}) {
      for (std::size_t k = 0; k < std::size(runs); ++k) {
        const run &r = runs[k];
        const std::vector<std::uint64_t> got = outputs(r, &h, batch);
        ASSERT_EQ(got.size(), expected[k].size());
        std::size_t differ = 0, first = 0;
        for (std::size_t i = 0; i < got.size(); ++i) {
          if (got[i] != expected[k][i] && differ++ == 0) first = i;
        }
        EXPECT_EQ(differ, 0u) << h.name << ": " << r.kind << " " << r.phase << " " << r.length << " x 2^"
                              << r.scale_exp << (batch ? " by run" : " by next") << ", first at value " << first;
      }
    }
    EXPECT_EQ(state_mismatches, 0) << h.name;
  }
}

// The x87 half of the guard, which only i686 and Windows builds use, run here directly: inside,
// extended precision, round to nearest, everything masked; after, the host's control word and
// flags, whether the host had no flags (cleared back) or some (reloaded with the environment).
TEST(FpEnterLeaveX87, ComputesInExtendedPrecisionAndHandsBackControlWordAndFlags) {
  struct x87_host {
    std::uint16_t cw;
    std::uint16_t flags;  // set before the call; never one the control word unmasks
  };
  const x87_host hosts[] = {{0x027f, 0}, {0x027f, 0x20}, {0x0f7f, 0}, {0x0f7f, 0x21}, {0x037f, 0},
                            {0x037f, 0x20}, {0x0372, 0}, {0x0372, 0x20}, {0x0340, 0}};
  for (const x87_host &h : hosts) {
    set_state(mxcsr_default, 0x037f);
    if (h.flags != 0) {
      // Raise the flags by computing: inexact from 1/3, invalid from 0/0.
      volatile long double one = 1, three = 3, zero = 0, r;
      r = one / three;
      if (h.flags & 0x01) r = zero / zero;
      (void)r;
    }
    std::uint16_t cw = h.cw;
    asm volatile("fldcw %0" : : "m"(cw) : "memory");
    const fp_state before = read_state();
    ASSERT_EQ(before.x87_flags, h.flags);

    const zivade::fp_saved saved = zivade::fp_detail::enter<true>();
    const fp_state inside = read_state();
    volatile long double one = 1, three = 3, zero = 0, tiny = 0x1p-16000L;
    const long double third = one / three;
    volatile long double r = tiny * tiny;  // underflow
    r = one / zero;                        // zero-divide, masked inside
    (void)r;
    zivade::fp_detail::leave<true>(saved);
    const fp_state after = read_state();
    set_state(mxcsr_default, x87_default);

    EXPECT_EQ(inside.x87_cw, 0x037f) << std::hex << h.cw;
    // 1/3 to 64 bits, not to 53 (0x1.5555555555555p-2) nor rounded down by the host's mode.
    EXPECT_EQ(third, 0x1.5555555555555556p-2L) << std::hex << h.cw;
    EXPECT_EQ(after, before) << std::hex << h.cw << " flags " << h.flags;
  }
}

#else

TEST(FpState, NotX86) { GTEST_SKIP() << "the host states tested here are x86's"; }

#endif

}  // namespace
