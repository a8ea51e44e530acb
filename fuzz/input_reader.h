// A fuzz input read front to back: bytes, little-endian integers and raw doubles; past the end
// every byte reads 0, so any input decodes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

struct input_reader {
  const std::uint8_t *data;
  std::size_t size;
  std::size_t pos;
  bool done() const { return pos >= size; }
  std::uint8_t byte() { return pos < size ? data[pos++] : 0; }
  std::uint64_t bits(int bytes) {
    std::uint64_t v = 0;
    for (int k = 0; k < bytes; ++k) v |= static_cast<std::uint64_t>(byte()) << (8 * k);
    return v;
  }
  double raw_double() {
    const std::uint64_t v = bits(8);
    double d;
    std::memcpy(&d, &v, sizeof d);
    return d;
  }
};
