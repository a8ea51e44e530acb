// The golden dumps, tests/data/dumps_v1.txt: both kinds' records after a fixed feed of the
// bundled DAX closes (data/eustockmarkets.csv), dumped in format version 1. Every later release
// must still load them and continue bit for bit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct dump_golden_case {
  std::string kind;   // "vak" or "tov"
  bool prepared;      // prepare(phase, length) or prepare(length) after init
  std::int32_t phase;  // vak only
  std::int32_t length;
  std::size_t fed;    // DAX closes fed after that, from the first
  std::vector<unsigned char> dump;
};

// The cases the file holds, in its order, with the dumps that today's code makes of them.
std::vector<dump_golden_case> dump_golden_cases(const std::vector<double> &dax);

// One line per case: kind, prepared (phase and length, or "-"), values fed, the dump in hex.
bool write_dump_golden(const std::string &path, const std::vector<dump_golden_case> &cases);
std::vector<dump_golden_case> read_dump_golden(const std::string &path);

// "" when the golden dump loads and, fed the rest of the DAX closes, gives the outputs of an
// uninterrupted run bit for bit, and the record it ends with; else what differs.
std::string dump_golden_continues(const dump_golden_case &golden, const std::vector<double> &dax);
