// A panel's dump: the common header naming the panel's kind ("vakp", "tovp"), the count of
// records (u32), that many complete dumps of the kind back to back, each checked by the kind's own
// load, then the CRC-32 of every byte before it (docs/state-format.md). A load decodes into a
// scratch block and makes a panel of it only when every part has passed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <pybind11/pybind11.h>

#include "format/bytes.h"
#include "format/crc32.h"
#include "format/dump.h"
#include "format/frame.h"
#include "module/fp_env.h"
#include "python/ext/describe.h"
#include "python/ext/panel.h"

namespace zivade_py {

// "vakp" or "tovp": the kind's name and a p, in the header's four bytes.
template <typename Kind>
std::string panel_kind_name() {
  return std::string(Kind::name) + "p";
}

constexpr std::size_t panel_head_size = zivade::dump_header_size + 4;

// Whether data's header names the panel of Kind (checked for the magic and the kind alone).
template <typename Kind>
bool names_panel(const unsigned char *data, std::size_t size) {
  const std::string name = panel_kind_name<Kind>();
  return size >= zivade::dump_header_size && std::memcmp(data, "zivade", zivade::dump_magic_size) == 0 &&
         std::memcmp(data + zivade::dump_magic_size + 2, name.data(), 4) == 0;
}

// The size of one record's dump as this release writes it, which every part of a panel dump of
// this format version has.
template <typename Kind>
std::size_t part_size() {
  typename Kind::state s;
  Kind::reset(&s);
  unsigned char out[zivade::dump_max_size];
  return Kind::dump(s, out);
}

template <typename Kind>
py::bytes panel_dump(py::handle self) {
  const panel<Kind> &p = panel_of<Kind>(self);
  check_idle(p);
  const std::size_t part = part_size<Kind>();
  std::string out(panel_head_size + p.records.size() * part + zivade::dump_crc_size, '\0');
  auto *data = reinterpret_cast<unsigned char *>(&out[0]);
  zivade::dump_begin(data, panel_kind_name<Kind>().c_str());
  zivade::put_u32(data + zivade::dump_header_size, static_cast<std::uint32_t>(p.records.size()));
  std::size_t at = panel_head_size;
  for (const typename Kind::state &s : p.records) at += Kind::dump(s, data + at);
  zivade::dump_end(data, at);
  return py::bytes(out);
}

inline std::string in_column(const char *refused, std::size_t j) {
  return std::string(refused) + " (column " + std::to_string(j) + ")";
}

// Null when data is a panel dump of Kind, with *out its records; else the refusal's message and
// *out untouched. The checks run in the order a record's load runs its own.
template <typename Kind>
std::string panel_load(const unsigned char *data, std::size_t size, std::vector<typename Kind::state> *out) {
  if (size == 0 || std::memcmp(data, "zivade", size < zivade::dump_magic_size ? size : zivade::dump_magic_size) != 0) {
    return "zivade: not a zivade dump";
  }
  if (size < zivade::dump_header_size) return "zivade: truncated dump";
  const unsigned version = data[zivade::dump_magic_size] | (data[zivade::dump_magic_size + 1] << 8);
  if (version < 1 || version > zivade::dump_format_version) return "zivade: dump format version not known";
  if (!names_panel<Kind>(data, size)) return "zivade: not a " + panel_kind_name<Kind>() + " dump";
  if (size < panel_head_size) return "zivade: truncated dump";
  const std::uint32_t n = zivade::get_u32(data + zivade::dump_header_size);
  if (n == 0) return "zivade: dump field out of range: count";
  const std::size_t part = part_size<Kind>();
  const unsigned long long expected = panel_head_size + static_cast<unsigned long long>(n) * part + zivade::dump_crc_size;
  if (size < expected) return "zivade: truncated dump";
  if (size > expected) return "zivade: bytes after the end of the dump";
  const std::size_t body = size - zivade::dump_crc_size;
  if (zivade::crc32(0, data, body) != zivade::get_u32(data + body)) return "zivade: damaged dump (CRC mismatch)";
  std::vector<typename Kind::state> scratch(n);
  // Each loader recomputes what the parameters derive, in the standard floating-point state.
  const zivade::fp_saved host = zivade::fp_enter();
  const char *refused = nullptr;
  std::size_t j = 0;
  for (; j < n && refused == nullptr; ++j) {
    refused = Kind::load(data + panel_head_size + j * part, part, &scratch[j]);
  }
  zivade::fp_leave(host);
  if (refused != nullptr) return in_column(refused, j - 1);
  // One panel, one set of parameters: prepare sets every record's alike.
  for (j = 1; j < n; ++j) {
    if (!same_parameters(scratch[0], scratch[j])) {
      return in_column("zivade: dump field out of range: parameters differ between columns", j);
    }
  }
  *out = std::move(scratch);
  return "";
}

template <typename Kind>
py::object load_panel(const unsigned char *data, std::size_t size) {
  std::vector<typename Kind::state> records;
  const std::string refused = panel_load<Kind>(data, size, &records);
  if (!refused.empty()) throw py::value_error(refused);
  panel<Kind> p;
  p.records = std::move(records);
  return py::cast(std::move(p));
}

}  // namespace zivade_py
