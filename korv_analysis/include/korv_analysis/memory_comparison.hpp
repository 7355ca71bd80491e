#pragma once

// Two runs' memory side by side (what `korv diff` and the comparison page
// show): the fullest tile's peak on each side, every tile's peak and every
// name's bytes at the peaks before and after.

#include <korv_analysis/memory_summary.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace korv_analysis {

// One side's fullest tile; no tile numbers for a profile without tiles (its
// peak is then 0).
struct FullestPeak {
    std::optional<std::uint16_t> logical_tile;
    std::optional<std::uint16_t> physical_tile;
    std::uint64_t peak_live_bytes;
    std::uint32_t memory_size;  // the window of a tile
    friend bool operator==(const FullestPeak&, const FullestPeak&) = default;
};

struct TilePeakChange {
    std::uint16_t logical_tile;
    std::uint16_t physical_tile;  // the after run's, or the before run's for a tile it alone holds
    std::uint64_t before_peak;    // 0 where the side does not hold the tile
    std::uint64_t after_peak;
    friend bool operator==(const TilePeakChange&, const TilePeakChange&) = default;
};

struct NamePeakChange {
    std::string name;
    std::uint64_t before_peak_bytes;  // 0 where the side has no region of the name
    std::uint64_t after_peak_bytes;
    friend bool operator==(const NamePeakChange&, const NamePeakChange&) = default;
};

struct MemoryComparison {
    FullestPeak before;
    FullestPeak after;
    std::vector<TilePeakChange> tiles;  // every logical tile of either side, ascending
    std::vector<NamePeakChange> names;  // every name of either side, by its bytes ascending
    friend bool operator==(const MemoryComparison&, const MemoryComparison&) = default;
};

// A tile listed twice on one side counts with its first entry, as the
// summary's own lookups do.
MemoryComparison compare_memory(const MemorySummary& before, const MemorySummary& after);

}  // namespace korv_analysis
