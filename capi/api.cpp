// The C library's functions (include/zivade.h): each one a call of the kind's shared code.
#include "include/zivade.h"

#include <cstddef>
#include <cstdint>

#include "capi/kind_calls.h"
#include "capi/refusals.h"
#include "tov/tov_kind.h"
#include "vak/vak_kind.h"

#ifndef ZIVADE_VERSION_STRING
#error "the build defines ZIVADE_VERSION_STRING, the release's version"
#endif

// kind_calls::dump builds the dump in a local array of dump_max_size bytes before copying it out,
// so a caller's buffer of ZIVADE_DUMP_MAX bytes has room for either kind only while the two
// constants agree.
static_assert(ZIVADE_DUMP_MAX == zivade::dump_max_size, "the header promises the core's room for a dump");

// The header's prepare takes int as the 32-bit integer the core does.
static_assert(sizeof(int) == sizeof(std::int32_t), "int is 32 bits");

// The record must stay the first member: the shared calls take the pointer as void * and cast it
// straight to vak_state *, which holds only while both have the same address.
struct zivade_vak {
  vak_state record;
};
struct zivade_tov {
  tov_state record;
};

using vak_calls = zivade::kind_calls<zivade::vak_kind>;
using tov_calls = zivade::kind_calls<zivade::tov_kind>;

extern "C" {

const char *zivade_version(void) { return ZIVADE_VERSION_STRING; }

const char *zivade_message(int code) { return zivade::refusal_message(code); }

// Callers that reserve the memory themselves ask for size and alignment at run time, as the
// struct's layout is known only here.
size_t zivade_vak_size(void) { return sizeof(zivade_vak); }
size_t zivade_vak_align(void) { return alignof(zivade_vak); }
void zivade_vak_init(zivade_vak *state) { vak_calls::init(state); }
// The order of the array is the contract with the kind's prepare, which gets a bare pointer and no
// count: numbers[0] is phase, numbers[1] is length.
void zivade_vak_prepare(zivade_vak *state, int phase, int length) {
  const std::int32_t numbers[2] = {phase, length};
  vak_calls::prepare(state, numbers);
}
double zivade_vak_next(zivade_vak *state, double x) { return vak_calls::next(state, x); }
double zivade_vak_peek(const zivade_vak *state, double x) { return vak_calls::peek(state, x); }
// A null out advances the record and keeps only the last result; with n at 0 no step runs and the
// result is NaN.
double zivade_vak_run(zivade_vak *state, const double *in, double *out, size_t n) {
  return vak_calls::run(state, in, out, n);
}
// The return value is the dump's full length even when nothing was copied, so a call with a null
// buffer and capacity 0 measures it.
size_t zivade_vak_dump(const zivade_vak *state, unsigned char *buffer, size_t capacity) {
  return vak_calls::dump(state, buffer, capacity);
}
int zivade_vak_load(zivade_vak *state, const unsigned char *bytes, size_t length) {
  return vak_calls::load(state, bytes, length);
}

size_t zivade_tov_size(void) { return sizeof(zivade_tov); }
size_t zivade_tov_align(void) { return alignof(zivade_tov); }
void zivade_tov_init(zivade_tov *state) { tov_calls::init(state); }
void zivade_tov_prepare(zivade_tov *state, int length) {
  const std::int32_t numbers[1] = {length};
  tov_calls::prepare(state, numbers);
}
double zivade_tov_next(zivade_tov *state, double x) { return tov_calls::next(state, x); }
double zivade_tov_peek(const zivade_tov *state, double x) { return tov_calls::peek(state, x); }
double zivade_tov_run(zivade_tov *state, const double *in, double *out, size_t n) {
  return tov_calls::run(state, in, out, n);
}
size_t zivade_tov_dump(const zivade_tov *state, unsigned char *buffer, size_t capacity) {
  return tov_calls::dump(state, buffer, capacity);
}
int zivade_tov_load(zivade_tov *state, const unsigned char *bytes, size_t length) {
  return tov_calls::load(state, bytes, length);
}

}  // extern "C"
