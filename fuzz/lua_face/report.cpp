/*
 * Prints a formatted finding to stderr before aborting, and reads the verbosity once, at static
 * initialization.
 */
#include "fuzz/lua_face/report.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace lua_face {

[[noreturn]] void finding(const char *format, ...) {
  std::va_list args;
  va_start(args, format);
  std::fputs("lua_face_fuzzer: ", stderr);
  std::vfprintf(stderr, format, args);
  std::fputc('\n', stderr);
  va_end(args);
  std::abort();
}

const char *const verbose_env = std::getenv("FUZZ_VERBOSE");
// Text without a leading number gives 0, as unset does.
const int verbose = verbose_env ? std::atoi(verbose_env) : 0;

}  // namespace lua_face
