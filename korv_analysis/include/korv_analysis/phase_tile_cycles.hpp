#pragma once

// Every tile's cycles in every phase, by step kind: the matrix behind the
// pictures of where a bulk-synchronous run waited.

#include <korv_analysis/profile_summary.hpp>
#include <korv_package/profile_report.hpp>
#include <korv_runtime/error.hpp>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace korv_analysis {

struct PhaseTileCycles {
    std::vector<std::uint32_t> phases;  // ascending: the phases that have steps (as ProfileSummary::phases)
    std::vector<std::uint32_t> tiles;   // physical tiles in ProfileSummary::tiles order
    std::vector<KindCycles> cells;      // cells[p * tiles.size() + t]: tile t's cycles in phases[p]

    const KindCycles& at(std::size_t phase_index, std::size_t tile_index) const {
        return cells[(phase_index * tiles.size()) + tile_index];
    }
    friend bool operator==(const PhaseTileCycles&, const PhaseTileCycles&) = default;
};

// Counted with the summary's rules: a step's cycles are (end - start) mod
// 2^32 and it belongs to its `phase`. A kind outside the enumeration counts
// in no cell (as in KindCycles of the summary). Fails as summarize_profile
// does ("profile clock rate is zero", a physical tile listed twice).
korv_runtime::Result<PhaseTileCycles> phase_tile_cycles(const korv_package::ProfileReport& report);

}  // namespace korv_analysis
