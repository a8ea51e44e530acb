// The layout of the module's private tables (module/module_env.cpp builds them).
#pragma once

namespace zivade {

constexpr int method_count = 6;
// The methods' names, in the order they are stored.
constexpr const char *method_names[method_count] = {"init", "prepare", "save", "restore", "next", "run"};

// The module environment, of the constructors and the free function.
constexpr int env_free_function = 1;
constexpr int env_kind_table(int kind_index) { return 2 + kind_index; }

// A kind table, the environment of the kind's methods. Its weak keys map each object table of
// the kind, and each "rawdata" userdata, to the record's block; its integer slots hold:
constexpr int kind_rawdata_name = 1;  // the interned string "rawdata"
constexpr int kind_seal_slot = 2;     // a sealed block naming this table and the metatable
constexpr int kind_metatable = 3;     // the metatable of the kind's "rawdata" userdata
constexpr int kind_first_method = 4;  // the method closures, in stored order
constexpr int kind_first_name = 4 + method_count;  // their names
constexpr int kind_slots = 3 + 2 * method_count;

}  // namespace zivade
