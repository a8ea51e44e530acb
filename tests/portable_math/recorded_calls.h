// The arguments of every pow and log the core makes, from a test-only build of the core
// (ZIVADE_MATH_RECORD) running the golden run's settings and the bundled series.
#pragma once

#include <vector>

struct pow_args {
  double x, y;
};

struct recorded_calls {
  std::vector<pow_args> pows;
  std::vector<double> logs;
};

// Each distinct argument once.
recorded_calls record_core_calls();
