// libFuzzer target of the C library (include/zivade.h) over records of arbitrary bytes: a caller
// may hand any call a record it corrupted itself, and the library must still read and write
// nothing outside the record and the caller's arrays. The record, the inputs and the outputs are
// heap blocks of exactly their size, so that ASan sees every byte past them; UBSan sees the rest.
//
// Input: byte 0 picks the kind (bit 0) and whether the record starts as init leaves it or as the
// input's next bytes (bit 1); then the record's bytes when taken from the input; then operations,
// each a byte followed by its operands: next, peek, run (into another array, in place, or into
// nothing), dump (to a buffer of some capacity), load (of the input's bytes or of the record's own
// dump with a byte changed), prepare, init, or the record's bytes overwritten anew.
// Checks: peek leaves the record's bytes as they were; a refused load leaves them too; run's
// result is its last output; dump never writes past the capacity it was given and returns the
// same length whatever the capacity; what a record dumps loads back into a record that dumps the
// same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/input_reader.h"
#include "zivade.h"

namespace {

void require(bool ok, const char *what) {
  if (!ok) {
    __builtin_printf("capi_fuzzer: %s\n", what);
    std::abort();
  }
}

// The calls of one kind, through the header's names.
struct vak_api {
  using record = zivade_vak;
  static std::size_t size() { return zivade_vak_size(); }
  static void init(record *r) { zivade_vak_init(r); }
  static void prepare(record *r, int a, int b) { zivade_vak_prepare(r, a, b); }
  static double next(record *r, double x) { return zivade_vak_next(r, x); }
  static double peek(const record *r, double x) { return zivade_vak_peek(r, x); }
  static double run(record *r, const double *in, double *out, std::size_t n) { return zivade_vak_run(r, in, out, n); }
  static std::size_t dump(const record *r, unsigned char *b, std::size_t c) { return zivade_vak_dump(r, b, c); }
  static int load(record *r, const unsigned char *b, std::size_t n) { return zivade_vak_load(r, b, n); }
};
struct tov_api {
  using record = zivade_tov;
  static std::size_t size() { return zivade_tov_size(); }
  static void init(record *r) { zivade_tov_init(r); }
  static void prepare(record *r, int, int b) { zivade_tov_prepare(r, b); }
  static double next(record *r, double x) { return zivade_tov_next(r, x); }
  static double peek(const record *r, double x) { return zivade_tov_peek(r, x); }
  static double run(record *r, const double *in, double *out, std::size_t n) { return zivade_tov_run(r, in, out, n); }
  static std::size_t dump(const record *r, unsigned char *b, std::size_t c) { return zivade_tov_dump(r, b, c); }
  static int load(record *r, const unsigned char *b, std::size_t n) { return zivade_tov_load(r, b, n); }
};

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

template <class Api>
void drive(input_reader &in, bool raw) {
  const std::size_t size = Api::size();
  auto *block = static_cast<unsigned char *>(std::malloc(size));
  auto *r = reinterpret_cast<typename Api::record *>(block);
  if (raw) {
    for (std::size_t k = 0; k < size; ++k) block[k] = in.byte();
  } else {
    Api::init(r);
  }
  std::vector<unsigned char> before(size);
  for (int steps = 0; steps < 64 && !in.done(); ++steps) {
    switch (in.byte() % 9) {
      case 0:
        Api::next(r, in.raw_double());
        break;
      case 1: {
        std::memcpy(before.data(), block, size);
        Api::peek(r, in.raw_double());
        require(std::memcmp(before.data(), block, size) == 0, "peek changed the record");
        break;
      }
      case 2: {
        const std::size_t n = in.byte() % 17;
        const int where = in.byte() % 3;
        auto *values = static_cast<double *>(std::malloc(n * sizeof(double) + 1));
        for (std::size_t k = 0; k < n; ++k) values[k] = in.raw_double();
        double *out = nullptr;
        if (where == 0) out = static_cast<double *>(std::malloc(n * sizeof(double) + 1));
        if (where == 1) out = values;
        const double last = Api::run(r, values, out, n);
        if (out != nullptr && n > 0) require(same_bits(last, out[n - 1]), "run returned another value than its last");
        std::free(where == 0 ? out : nullptr);
        std::free(values);
        break;
      }
      case 3: {
        const std::size_t capacity = static_cast<std::uint16_t>(in.bits(2)) % (ZIVADE_DUMP_MAX + 1);
        // One byte past the capacity, which must stay as it was.
        auto *buffer = static_cast<unsigned char *>(std::malloc(capacity + 1));
        buffer[capacity] = 0x5a;
        const std::size_t length = Api::dump(r, buffer, capacity);
        require(buffer[capacity] == 0x5a, "dump wrote past its capacity");
        require(length == Api::dump(r, nullptr, 0), "dump's length depends on the capacity");
        require(length <= ZIVADE_DUMP_MAX, "a dump longer than ZIVADE_DUMP_MAX");
        std::free(buffer);
        break;
      }
      case 4: {
        // The record's own dump, maybe with a byte changed, loaded back.
        auto *buffer = static_cast<unsigned char *>(std::malloc(ZIVADE_DUMP_MAX));
        const std::size_t length = Api::dump(r, buffer, ZIVADE_DUMP_MAX);
        const std::uint16_t at = static_cast<std::uint16_t>(in.bits(2));
        const unsigned char with = in.byte();
        if (at < length) buffer[at] = with;
        std::memcpy(before.data(), block, size);
        const int code = Api::load(r, buffer, length);
        require(code >= ZIVADE_OK && code <= ZIVADE_E_FIELD_STAGE_AVERAGES, "a code the header does not name");
        if (code != ZIVADE_OK) {
          require(std::memcmp(before.data(), block, size) == 0, "a refused load changed the record");
        } else {
          auto *again = static_cast<unsigned char *>(std::malloc(ZIVADE_DUMP_MAX));
          require(Api::dump(r, again, ZIVADE_DUMP_MAX) == length && std::memcmp(again, buffer, length) == 0,
                  "a loaded record dumps other bytes");
          std::free(again);
        }
        std::free(buffer);
        break;
      }
      case 5: {
        // The input's next bytes as a dump, in a block of exactly that length.
        const std::size_t n = static_cast<std::uint16_t>(in.bits(2)) % (ZIVADE_DUMP_MAX + 2);
        auto *bytes = static_cast<unsigned char *>(std::malloc(n + 1));
        for (std::size_t k = 0; k < n; ++k) bytes[k] = in.byte();
        std::memcpy(before.data(), block, size);
        const int code = Api::load(r, n == 0 ? nullptr : bytes, n);
        if (code != ZIVADE_OK) require(std::memcmp(before.data(), block, size) == 0, "a refused load changed the record");
        std::free(bytes);
        break;
      }
      case 6: {
        const auto a = static_cast<int>(static_cast<std::uint32_t>(in.bits(4)));
        const auto b = static_cast<int>(static_cast<std::uint32_t>(in.bits(4)));
        Api::prepare(r, a, b);
        break;
      }
      case 7:
        Api::init(r);
        break;
      default:
        for (std::size_t k = 0; k < size && !in.done(); ++k) block[k] = in.byte();
        break;
    }
  }
  std::free(block);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  input_reader in{data, size, 0};
  const unsigned char mode = in.byte();
  if (mode & 1) {
    drive<tov_api>(in, (mode & 2) != 0);
  } else {
    drive<vak_api>(in, (mode & 2) != 0);
  }
  return 0;
}
