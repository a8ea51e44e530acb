/*
 * Picks one named column out of a CSV file under ZIVADE_DATA_DIR by matching its header, then
 * converts that field of each later row to a double. A single row too short to hold the column
 * empties the whole result, so values from before it are not returned either.
 */
#include "reference/bundled_series.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

std::vector<std::string> split_fields(const std::string &line) {
  std::vector<std::string> fields;
  std::stringstream in(line);
  std::string field;
  while (std::getline(in, field, ',')) {
    // The carriage return of a CRLF line must go before the quote test, or the closing quote would
    // not be last and both quotes would stay.
    if (!field.empty() && field.back() == '\r') field.pop_back();
    if (field.size() >= 2 && field.front() == '"' && field.back() == '"') field = field.substr(1, field.size() - 2);
    fields.push_back(field);
  }
  return fields;
}

}  // namespace

std::vector<double> bundled_series(const std::string &file, const std::string &name) {
  std::ifstream in(std::string(ZIVADE_DATA_DIR) + "/" + file);
  std::string line;
  if (!std::getline(in, line)) return {};
  const std::vector<std::string> header = split_fields(line);
  std::size_t column = header.size();
  for (std::size_t i = 0; i < header.size(); ++i) {
    if (header[i] == name) column = i;
  }
  if (column == header.size()) return {};
  std::vector<double> values;
  while (std::getline(in, line)) {
    const std::vector<std::string> fields = split_fields(line);
    if (column >= fields.size()) return {};
    values.push_back(std::strtod(fields[column].c_str(), nullptr));
  }
  return values;
}

std::vector<named_series> all_bundled_series() {
  std::vector<named_series> all;
  for (const char *index : {"DAX", "SMI", "CAC", "FTSE"}) all.push_back({index, bundled_series("eustockmarkets.csv", index)});
  all.push_back({"sunspots", bundled_series("sunspots.csv", "sunspots")});
  return all;
}
