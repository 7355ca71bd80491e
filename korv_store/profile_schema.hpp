#pragma once

// The schema of a saved profile, format version 1 (internal to korv_store).
//
// Tables named *_data hold the records compactly: texts interned once in
// text_data, each distinct metadata list once in metadata_data, steps and
// regions numbered in record order so that a tile's rows are one run from
// its first_step (first_region). The views over them (profile, label, tile,
// step, step_metadata, memory_tile, memory_region) are the public schema.

#include <array>
#include <string_view>

namespace korv_store::detail {

// Creates the tables and views in an empty database.
extern const char* const create_schema_sql;

// The tables load_profile reads; a file without one of them is damaged.
inline constexpr std::array<std::string_view, 8> data_tables = {
    "profile_data", "label_data",  "text_data",        "metadata_data",
    "tile_data",    "step_data",   "memory_tile_data", "memory_region_data",
};

// Step kinds as stored: codes fixed by the format, whatever the enum's values.
inline constexpr std::array<std::string_view, 4> step_kind_names = {"Exchange", "Compute", "Synchronization", "Idle"};

}  // namespace korv_store::detail
