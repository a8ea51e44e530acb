// A record's block: a full userdata of the Lua state, so that Lua's collector owns and counts
// its memory, headed by a seal that only this module writes. The seal, not any table, tells a
// method that a value is a live record of its kind, and the header names the "rawdata" block
// that goes with it: scripts can edit every table and environment (with the debug library),
// but no script can write the bytes of a userdata.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include <lua.hpp>

#include "module/lua_version.h"

namespace zivade {

struct record_header {
  std::uintptr_t seal;     // the block's own address mixed with its kind's key; 0 once released
  const void *data_block;  // the block of the object's "rawdata" userdata
  const void *owner;       // the object table, as lua_topointer gives it
};

// The record proper follows the header, 8-aligned for its doubles.
constexpr std::size_t record_offset = (sizeof(record_header) + 7) & ~std::size_t{7};

// A kind's key: the address of its descriptor, so that each kind, and each load of the
// module at another address, seals differently.
inline std::uintptr_t seal_of(const void *block, const void *kind_key, std::uintptr_t purpose) {
  return reinterpret_cast<std::uintptr_t>(block) ^ reinterpret_cast<std::uintptr_t>(kind_key) ^ purpose;
}

// Purposes, so that no sealed block of one use passes for another: arbitrary bit patterns, of
// which only their difference matters.
constexpr std::uintptr_t record_purpose = static_cast<std::uintptr_t>(0x5ea1ed0f7ec0dull);
constexpr std::uintptr_t kind_purpose = static_cast<std::uintptr_t>(0x6b1dd0ca7ab1eull);

// True when the value at `at` is the full userdata with block `block` and exactly `size` bytes:
// a block freed and reused for a smaller userdata has the same address. (A light userdata has
// length 0, and size is never 0.)
inline bool is_block(lua_State *L, int at, const void *block, std::size_t size) {
  return lua_touserdata(L, at) == block && raw_length(L, at) == size;
}

// The record in the block at stack index `at` when it is a sealed record block of the kind with
// `kind_key` and `size`, with its header copied to *header; else null. Calls nothing that can
// allocate or run Lua code.
inline void *sealed_record(lua_State *L, int at, const void *kind_key, std::size_t size, record_header *header) {
  void *block = lua_touserdata(L, at);
  // The size first: only then may the header be read (a light userdata has length 0).
  if (block == nullptr || raw_length(L, at) != record_offset + size) return nullptr;
  std::memcpy(header, block, sizeof *header);
  if (header->seal != seal_of(block, kind_key, record_purpose)) return nullptr;
  return static_cast<char *>(block) + record_offset;
}

// True when the value at `at` is the "rawdata" userdata a record's header names, still holding
// that record: a userdata of one pointer, at that block, which only the module writes.
inline bool holds_record(lua_State *L, int at, const record_header &header, const void *record) {
  if (!is_block(L, at, header.data_block, sizeof(void *))) return false;
  void *held;
  std::memcpy(&held, header.data_block, sizeof held);
  return held == record;
}

}  // namespace zivade
