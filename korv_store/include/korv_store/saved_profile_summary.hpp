#pragma once

// Reading a saved profile without loading it: each function reads only the
// tables its answer needs, checking them as load_profile does, and holds
// totals rather than samples, so that its memory does not grow with the run.
// Errors are load_profile's ("cannot open PATH: REASON", "PATH is not a korv
// profile", "PATH has profile format version N; ...", "PATH is damaged:
// WHAT"), for damage in the tables read.

#include <korv_analysis/memory_summary.hpp>
#include <korv_analysis/phase_tile_cycles.hpp>
#include <korv_analysis/profile_summary.hpp>
#include <korv_package/memory_profile.hpp>
#include <korv_runtime/error.hpp>
#include <korv_store/saved_profile.hpp>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace korv_store {

struct SavedReportInfo {
    std::uint64_t clock_hz;
    std::size_t tiles;
    std::size_t tiles_with_samples;
    std::size_t samples;
    // First start to last end on the board's time axis, in cycles; the
    // time axis's error ("profile clock rate is zero", "profile report lists
    // physical tile N twice") when the report cannot be put on one.
    korv_runtime::Result<std::uint64_t> span_cycles;
    friend bool operator==(const SavedReportInfo&, const SavedReportInfo&) = default;
};

struct SavedMemoryInfo {
    std::uint32_t memory_base;
    std::uint32_t memory_size;
    std::size_t tiles;
    std::size_t regions;
    friend bool operator==(const SavedMemoryInfo&, const SavedMemoryInfo&) = default;
};

// What `korv info` prints: what a saved profile holds, in a few figures.
struct SavedProfileInfo {
    int format_version;
    std::map<std::string, std::string> labels;
    std::optional<SavedReportInfo> report;
    std::optional<SavedMemoryInfo> memory;
    friend bool operator==(const SavedProfileInfo&, const SavedProfileInfo&) = default;
};

// From the file's small tables (its steps unread), in a time that does not
// grow with the samples. A file saved before tiles kept their span (by an
// earlier build of this library) is read through its steps once.
korv_runtime::Result<SavedProfileInfo> read_profile_info(const std::filesystem::path& path);

// The same figures of a profile in memory: read_profile_info of the file it
// is saved to gives these.
SavedProfileInfo profile_info(const SavedProfile& profile);

struct SavedProfileSummary {
    std::map<std::string, std::string> labels;
    korv_analysis::ProfileSummary summary;
    korv_analysis::PhaseTileCycles cycles;
    // With MemoryRead::Read only: the memory profile, none if the file holds none.
    std::optional<korv_package::memory_profile::MemoryProfile> memory;
};

enum class MemoryRead { Skip, Read };

// summarize_profile and phase_tile_cycles of the saved report, in one pass
// over its steps that keeps totals, never samples. Equal to them for the
// loaded report, errors included; "PATH holds no profile report" for a file
// without one. The memory profile is read, in the same opening of the file
// and with load_profile_memory's checks, only with MemoryRead::Read.
korv_runtime::Result<SavedProfileSummary> summarize_saved_profile(const std::filesystem::path& path,
                                                                  MemoryRead memory = MemoryRead::Skip);

// The labels and the memory profile (none if the file holds none) of a
// saved profile, read without the steps.
struct SavedProfileMemory {
    std::map<std::string, std::string> labels;
    std::optional<korv_package::memory_profile::MemoryProfile> memory;
    friend bool operator==(const SavedProfileMemory&, const SavedProfileMemory&) = default;
};
korv_runtime::Result<SavedProfileMemory> load_profile_memory(const std::filesystem::path& path);

struct SavedMemorySummary {
    std::map<std::string, std::string> labels;
    korv_analysis::MemorySummary summary;
    friend bool operator==(const SavedMemorySummary&, const SavedMemorySummary&) = default;
};

// summarize_memory of the saved memory profile, read tile by tile through
// its region rows: it holds one tile's regions and the file's texts, never
// the whole profile. Equal to summarize_memory of what load_profile_memory
// gives, errors included: load_profile_memory's first, then "PATH holds no
// memory profile" for a file without one, then summarize_memory's own. The
// steps are not read.
korv_runtime::Result<SavedMemorySummary> summarize_saved_memory(const std::filesystem::path& path,
                                                                std::optional<std::uint16_t> peak_physical_tile = {});

}  // namespace korv_store
