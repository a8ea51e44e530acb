// The layout of the module's private tables (module/module_env.cpp builds them).
#pragma once

namespace zivade {

constexpr int method_count = 9;
// The methods' names, in the order they are stored.
constexpr const char *method_names[method_count] = {"init", "prepare", "save", "restore", "next",
                                                        "run",  "dump",    "load", "peek"};

// The module environment, of the constructors and the free function.
constexpr int env_free_function = 1;
constexpr int env_kind_table(int kind_index) { return 2 + kind_index; }

// A kind table, which the constructors read. Its integer slots hold:
constexpr int kind_rawdata_name = 1;  // the interned string "rawdata"
constexpr int kind_seal_slot = 2;     // a sealed block naming this table, the metatable and records
constexpr int kind_metatable = 3;     // the metatable of the kind's "rawdata" userdata
constexpr int kind_first_method = 4;  // the method closures, in stored order
constexpr int kind_first_name = 4 + method_count;  // their names
// The records table, the environment of the kind's methods: weak keys and values, from each
// object table to its record's block, which only its "rawdata" userdata holds strongly.
constexpr int kind_records = 4 + 2 * method_count;
constexpr int kind_slots = kind_records;

}  // namespace zivade
