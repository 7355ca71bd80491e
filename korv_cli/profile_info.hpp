#pragma once

// What `korv info` prints: the facts of a saved profile, worked out as numbers
// first, then written as a few aligned lines.

#include <korv_runtime/error.hpp>
#include <korv_store/saved_profile.hpp>

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <ostream>
#include <string>

namespace korv_cli {

struct ReportFacts {
    std::uint64_t clock_hz;
    std::size_t tiles;
    std::size_t tiles_with_samples;
    std::size_t samples;
    // First start to last end on the board's time axis, in cycles; the
    // library's error when the report cannot be put on one.
    korv_runtime::Result<std::uint64_t> span_cycles;
};

struct MemoryFacts {
    std::uint32_t memory_base;
    std::uint32_t memory_size;
    std::size_t tiles;
    std::size_t regions;
};

struct ProfileFacts {
    int format_version;
    std::map<std::string, std::string> labels;
    std::optional<ReportFacts> report;
    std::optional<MemoryFacts> memory;
};

ProfileFacts profile_facts(const korv_store::SavedProfile& profile);

// "file", "format", one "label" line per label, then the report's and the
// memory profile's lines (or "none"); every text from the file made safe for
// a terminal.
void write_profile_info(const std::string& path, const ProfileFacts& facts, std::ostream& out);

}  // namespace korv_cli
