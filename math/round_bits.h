// The double nearest to an exact binary value, ties to even, with subnormals, underflow to 0 and
// overflow to infinity: the last step of the portable pow and log's exact and slow paths.
#pragma once

#include <cstdint>

// (t + s) 2^e2 rounded to nearest, where s is 0 when `sticky` is false and otherwise some value
// strictly between 0 and 1 (bits below t that are not all zero). t > 0.
double round_scaled(std::uint64_t t, bool sticky, int e2);
