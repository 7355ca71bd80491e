#pragma once

// One profiled run kept in one file: an SQLite database (conventionally
// named *.korvprof) that load_profile reads back exactly and that any SQLite
// client can query through its views (profile, label, tile, step,
// step_metadata, memory_tile, memory_region).

#include <korv_package/memory_profile.hpp>
#include <korv_package/profile_report.hpp>
#include <korv_runtime/error.hpp>

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace korv_store {

// PRAGMA application_id of every saved profile ("KORV").
inline constexpr std::uint32_t application_id = 0x4B4F5256;
// PRAGMA user_version: the format version this library writes and reads.
inline constexpr int format_version = 1;

// What one profiled run leaves behind. Either record may be absent.
struct SavedProfile {
    std::optional<korv_package::ProfileReport> report;
    std::optional<korv_package::memory_profile::MemoryProfile> memory;
    std::map<std::string, std::string> labels;  // the caller's notes: program, run, commit, ...
    friend bool operator==(const SavedProfile&, const SavedProfile&) = default;
};

// Writes `profile` to `path` atomically: into a temporary file beside it in
// one transaction, then renamed over `path`. On failure ("cannot write PATH:
// REASON") the temporary file is removed and a file already at `path` is
// left as it was.
korv_runtime::Result<void> save_profile(const std::filesystem::path& path, const SavedProfile& profile);

// Reads a saved profile, opening the file read-only and leaving nothing
// beside it. Errors name the path: "cannot open PATH: REASON", "PATH is not a
// korv profile", "PATH has profile format version N; this library reads
// version 1", "PATH is damaged: WHAT".
korv_runtime::Result<SavedProfile> load_profile(const std::filesystem::path& path);

// Reads the whole of a saved profile, where the other readers read only what
// they need: SQLite's integrity check of every page and index, then every
// table as load_profile reads it. Gives the first damage found, with
// load_profile's errors ("PATH is damaged: WHAT").
korv_runtime::Result<void> check_saved_profile(const std::filesystem::path& path);

}  // namespace korv_store
