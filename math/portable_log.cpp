#include <cmath>

#include "math/portable_math.h"

// Stand-in until the portable implementation lands.
double portable_log(double x) { return std::log(x); }
