// The floating-point state the smoothers compute in, whatever the host left.
//
// The standard state: round to nearest, no flush to zero, no denormals-are-zero, every exception
// masked, and x87 at 64-bit (extended) precision, which MinGW's x87 pow and log need to round
// like glibc's. Each method that computes calls fp_enter after its object check and fp_leave
// before it pushes its result; a Lua error never unwinds between the two, and fp_saved is plain
// data, so no destructor is needed.
//
// x86-64 and i686: SSE (MXCSR) always. The x87 unit only where the C library computes on it:
// on i686 (doubles come back in st(0), libm runs on x87) and on Windows x86-64 (MinGW-w64's pow
// and log run on x87). On other x86-64 systems glibc's and musl's double functions are SSE only
// and the module has no long double, so nothing of ours runs on x87 and the host's x87 state
// stays untouched without a single instruction. Other architectures: a plain no-op for now; their
// control registers (ARM's FPCR, for one) are left as the host set them.
#pragma once

#include <cstdint>

namespace zivade {

// What fp_enter found, to hand back. Plain data: Lua errors may unwind past it by longjmp.
struct fp_saved {
  std::uint32_t mxcsr;
  std::uint16_t x87_cw;
  std::uint16_t x87_sw;
};

#if defined(__x86_64__) || defined(__i386__)

namespace fp_detail {

// MXCSR: every exception masked, round to nearest, no FTZ (bit 15) or DAZ (bit 6).
constexpr std::uint32_t mxcsr_standard = 0x1f80;
// The six sticky exception flags.
constexpr std::uint32_t mxcsr_flags = 0x3f;
// x87 control word: every exception masked, 64-bit precision, round to nearest.
constexpr std::uint16_t x87_cw_standard = 0x037f;
// x87 status bits handed back: exception flags, stack fault, summary (ES) and its busy copy.
// TOP and the condition codes are scratch, rewritten by every push and compare.
constexpr std::uint16_t x87_sw_flags = 0x80ff;

#if defined(__i386__) || defined(_WIN32)
constexpr bool use_x87 = true;
#else
constexpr bool use_x87 = false;
#endif

// Every access clobbers memory so that no load, store or call of the computation moves across it.
inline std::uint32_t get_mxcsr() {
  std::uint32_t m;
  asm volatile("stmxcsr %0" : "=m"(m) : : "memory");
  return m;
}
inline void set_mxcsr(std::uint32_t m) { asm volatile("ldmxcsr %0" : : "m"(m) : "memory"); }

inline std::uint16_t get_x87_cw() {
  std::uint16_t cw;
  asm volatile("fnstcw %0" : "=m"(cw) : : "memory");
  return cw;
}
inline void set_x87_cw(std::uint16_t cw) { asm volatile("fldcw %0" : : "m"(cw) : "memory"); }
inline std::uint16_t get_x87_sw() {
  std::uint16_t sw;
  asm volatile("fnstsw %0" : "=m"(sw) : : "memory");
  return sw;
}

// The 28-byte environment that fnstenv stores in 32-bit format, also in 64-bit mode.
struct x87_env {
  std::uint16_t cw, cw_pad, sw, sw_pad;
  std::uint32_t rest[5];
};

// Loads the host's control word and status bits; only fldenv can set flags other than none.
// Out of line: it runs only when the computation raised an x87 flag the host had not.
[[gnu::noinline, gnu::cold]] inline void put_x87_state(std::uint16_t cw, std::uint16_t sw) {
  x87_env e;
  asm volatile("fnstenv %0" : "=m"(e) : : "memory");
  e.cw = cw;
  e.sw = static_cast<std::uint16_t>((e.sw & ~x87_sw_flags) | (sw & x87_sw_flags));
  asm volatile("fldenv %0" : : "m"(e) : "memory");
}

template <bool X87>
inline fp_saved enter() {
  fp_saved s{get_mxcsr(), 0, 0};
  // The host's flags stay while computing; fp_leave puts back the host's own in any case.
  if ((s.mxcsr & ~mxcsr_flags) != mxcsr_standard) set_mxcsr(mxcsr_standard | (s.mxcsr & mxcsr_flags));
  if (X87) {
    s.x87_cw = get_x87_cw();
    s.x87_sw = get_x87_sw();
    if (s.x87_cw != x87_cw_standard) set_x87_cw(x87_cw_standard);
  }
  return s;
}

template <bool X87>
inline void leave(fp_saved s) {
  if (X87) {
    std::uint16_t sw = get_x87_sw();
    if (((sw ^ s.x87_sw) & x87_sw_flags) != 0) {
      // The flags go back before the control word: restoring an unmasked exception with our flag
      // still set would leave it pending, to trap in the host's next x87 instruction.
      if ((s.x87_sw & x87_sw_flags) == 0) {
        asm volatile("fnclex" : : : "memory");
        if (s.x87_cw != x87_cw_standard) set_x87_cw(s.x87_cw);
      } else {
        put_x87_state(s.x87_cw, s.x87_sw);
      }
    } else if (s.x87_cw != x87_cw_standard) {
      set_x87_cw(s.x87_cw);
    }
  }
  // SSE has no pending exceptions: one load restores modes, masks and flags alike, and only when
  // something differs: in the usual case (standard modes, inexact already raised) the read alone
  // is cheaper than the load, which waits for every SSE operation in flight.
  if (get_mxcsr() != s.mxcsr) set_mxcsr(s.mxcsr);
}

}  // namespace fp_detail

// Makes `value` computed before what follows: the guard's asm orders memory accesses and calls,
// but a conversion or an inlined step works in registers and could otherwise be scheduled after
// fp_leave, in the host's state. Call it on each result before fp_leave.
template <typename T>
inline void fp_settle(const T &value) {
  asm volatile("" : : "r"(&value) : "memory");
}

// Saves the host's state and sets the standard one.
inline fp_saved fp_enter() { return fp_detail::enter<fp_detail::use_x87>(); }

// Hands the host's state back exactly as fp_enter found it, status flags included.
inline void fp_leave(fp_saved s) { fp_detail::leave<fp_detail::use_x87>(s); }

#else

// Not x86: no host is known to leave another state, so there is nothing to save.
inline fp_saved fp_enter() { return fp_saved{0, 0, 0}; }
inline void fp_leave(fp_saved) {}
template <typename T>
inline void fp_settle(const T &) {}

#endif

}  // namespace zivade
