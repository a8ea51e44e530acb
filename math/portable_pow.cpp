#include <cmath>

#include "math/portable_math.h"

// Stand-in until the portable implementation lands.
double portable_pow(double x, double y) { return std::pow(x, y); }
