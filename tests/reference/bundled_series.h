// The real series bundled with the project, read from its data folder.
#pragma once

#include <string>
#include <vector>

// The column `name` of data/`file`, a CSV file with a quoted header; empty if it cannot be read.
std::vector<double> bundled_series(const std::string &file, const std::string &name);

// The columns the tests run on: DAX, SMI, CAC and FTSE, then sunspots.
struct named_series {
  std::string name;
  std::vector<double> values;
};
std::vector<named_series> all_bundled_series();
