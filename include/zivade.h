/* zivade: the two streaming smoothers, vak (adaptive) and tov (cascade), as a C library.
 *
 * The caller owns every record: it asks for the size and alignment, allocates that many bytes
 * where it likes (stack, arena, heap, a foreign runtime's buffer), and passes them to every call.
 * The library holds no global state and allocates nothing, so any number of threads may call it
 * at once, each with records of its own (one record is never used by two threads at a time).
 * Every call computes in the standard floating-point state and hands the caller's back as it was.
 * docs/c-api.md documents each function.
 *
 * Plain C89 (also C++): int is 32 bits on every platform this library builds for. */
#ifndef ZIVADE_H
#define ZIVADE_H

#include <stddef.h>

/* Raised whenever a function's signature or meaning changes or one is removed; the shared
 * library's soname carries it (libzivade.so.1). */
#define ZIVADE_ABI_VERSION 1

/* Room enough for a dump of either kind in every format version this release writes. */
#define ZIVADE_DUMP_MAX 4096

/* What load returns: 0 when the record now holds the dump, else why it was refused (the record
 * untouched); zivade_message gives the text, the same as the Lua module's and the Python
 * package's. Codes are never renumbered; new ones are appended. */
#define ZIVADE_OK 0
#define ZIVADE_E_NOT_A_DUMP 1
#define ZIVADE_E_TRUNCATED 2
#define ZIVADE_E_FORMAT_VERSION 3
#define ZIVADE_E_KIND_NOT_KNOWN 4
#define ZIVADE_E_TRAILING_BYTES 5
#define ZIVADE_E_CRC_MISMATCH 6
#define ZIVADE_E_VAK_DUMP 7 /* a vak dump given to a tov record */
#define ZIVADE_E_TOV_DUMP 8 /* a tov dump given to a vak record */
/* A field holds what no sequence of init, prepare and next can leave there. */
#define ZIVADE_E_FIELD_PREPARED 9
#define ZIVADE_E_FIELD_PHASE 10
#define ZIVADE_E_FIELD_LENGTH 11
#define ZIVADE_E_FIELD_INPUT_COUNT 12
#define ZIVADE_E_FIELD_FILL_COUNT 13
#define ZIVADE_E_FIELD_LONG_POS 14
#define ZIVADE_E_FIELD_SHORT_POS 15
#define ZIVADE_E_FIELD_SHORT_SETTLE 16
#define ZIVADE_E_FIELD_WINDOW_SETTLE 17
#define ZIVADE_E_FIELD_LIST_DISORDERED 18
#define ZIVADE_E_FIELD_UPPER_BAND 19
#define ZIVADE_E_FIELD_LOWER_BAND 20
#define ZIVADE_E_FIELD_EMA1 21
#define ZIVADE_E_FIELD_DETREND 22
#define ZIVADE_E_FIELD_OUTPUT_STEP 23
#define ZIVADE_E_FIELD_OUTPUT 24
#define ZIVADE_E_FIELD_SHORT_SUM 25
#define ZIVADE_E_FIELD_SHORT_SUM_ERROR 26
#define ZIVADE_E_FIELD_SHORT_SETTLE_SIZE 27
#define ZIVADE_E_FIELD_WINDOW_SUM 28
#define ZIVADE_E_FIELD_WINDOW_SUM_ERROR 29
#define ZIVADE_E_FIELD_WINDOW_SETTLE_SIZE 30
#define ZIVADE_E_FIELD_SHORT_RING 31
#define ZIVADE_E_FIELD_LONG_RING 32
#define ZIVADE_E_FIELD_SORTED_LIST 33
#define ZIVADE_E_FIELD_FIRST_INPUTS 34
#define ZIVADE_E_FIELD_STAGE_AVERAGES 35
/* A refusal this release has no code for; its tests check that the loads give none. */
#define ZIVADE_E_OTHER (-1)

/* Windows: the DLL exports these and its users import them; define ZIVADE_STATIC to link the
 * static library instead. Elsewhere only these symbols leave the shared library. */
#if defined(_WIN32) && !defined(ZIVADE_STATIC)
#  if defined(ZIVADE_BUILDING)
#    define ZIVADE_API __declspec(dllexport)
#  else
#    define ZIVADE_API __declspec(dllimport)
#  endif
#elif defined(ZIVADE_BUILDING) && defined(__GNUC__)
#  define ZIVADE_API __attribute__((visibility("default")))
#else
#  define ZIVADE_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The records: opaque, zivade_*_size() bytes at a multiple of zivade_*_align(). Any bytes may be
 * in them: no call reads or writes outside the record and the caller's arrays, whatever it holds. */
typedef struct zivade_vak zivade_vak;
typedef struct zivade_tov zivade_tov;

/* The release, such as "1.0.0". */
ZIVADE_API const char *zivade_version(void);

/* The text of a load's code (code 0 and codes this release does not know have texts too). */
ZIVADE_API const char *zivade_message(int code);

/* vak: prepare(phase, length), phase -100 to 100 (clamped), length from 1. */
ZIVADE_API size_t zivade_vak_size(void);
ZIVADE_API size_t zivade_vak_align(void);
ZIVADE_API void zivade_vak_init(zivade_vak *state);
ZIVADE_API void zivade_vak_prepare(zivade_vak *state, int phase, int length);
ZIVADE_API double zivade_vak_next(zivade_vak *state, double x);
ZIVADE_API double zivade_vak_peek(const zivade_vak *state, double x);
ZIVADE_API double zivade_vak_run(zivade_vak *state, const double *in, double *out, size_t n);
ZIVADE_API size_t zivade_vak_dump(const zivade_vak *state, unsigned char *buffer, size_t capacity);
ZIVADE_API int zivade_vak_load(zivade_vak *state, const unsigned char *bytes, size_t length);

/* tov: prepare(length), length from 1. */
ZIVADE_API size_t zivade_tov_size(void);
ZIVADE_API size_t zivade_tov_align(void);
ZIVADE_API void zivade_tov_init(zivade_tov *state);
ZIVADE_API void zivade_tov_prepare(zivade_tov *state, int length);
ZIVADE_API double zivade_tov_next(zivade_tov *state, double x);
ZIVADE_API double zivade_tov_peek(const zivade_tov *state, double x);
ZIVADE_API double zivade_tov_run(zivade_tov *state, const double *in, double *out, size_t n);
ZIVADE_API size_t zivade_tov_dump(const zivade_tov *state, unsigned char *buffer, size_t capacity);
ZIVADE_API int zivade_tov_load(zivade_tov *state, const unsigned char *bytes, size_t length);

#ifdef __cplusplus
}
#endif

#endif /* ZIVADE_H */
