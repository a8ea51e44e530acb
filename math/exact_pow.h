// The powers that are exactly a double or exactly halfway between two (at the precision of
// their range, subnormals too): no rounding test on an approximation can decide a halfway one.
//
// x = M 2^E, M odd. For M = 1, x^y = 2^(E y), exact when E y is an integer. For M >= 3, x^y is
// a binary fraction only for y = n/2^k >= 0 with x a perfect 2^k-th power, x^y = Mz^n 2^(Ez n)
// for x = (Mz 2^Ez)^(2^k); it is a double or a halfway point only if Mz^n < 2^54, so n <= 34
// (3^35 > 2^54) and k <= 5 (3^64 > 2^53: no odd M >= 3 of 53 bits is a 64th power).
#pragma once

// x positive and finite, not 1; y finite and not 0. True with *out = x^y rounded to nearest
// when x^y is one of those powers, false otherwise.
bool exact_pow(double x, double y, double *out);
