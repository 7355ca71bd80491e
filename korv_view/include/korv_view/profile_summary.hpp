#pragma once

// Where a profiled run's cycles went, board-wide: by step kind, by phase, by
// operation and by tile, and a plain-text report of it.

#include <korv_package/profile_report.hpp>
#include <korv_package/profile_step.hpp>
#include <korv_runtime/error.hpp>

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

namespace korv_view {

struct KindCycles {  // cycles by step kind
    std::uint64_t compute = 0, idle = 0, synchronization = 0, exchange = 0;
    friend bool operator==(const KindCycles&, const KindCycles&) = default;
};

struct TileSummary {
    std::uint32_t physical_tile;
    KindCycles cycles;
    std::uint64_t span_cycles;  // first start to last end; 0 without samples
    std::uint64_t gap_cycles;   // span not covered by any sample
    friend bool operator==(const TileSummary&, const TileSummary&) = default;
};

struct PhaseSummary {
    std::uint32_t phase;            // the steps' `phase`
    std::uint64_t longest_cycles;   // the most cycles one tile spent in the phase
    std::uint32_t longest_tile;     // that tile (the lowest physical number on a tie)
    std::uint64_t mean_cycles;      // mean over the tiles that have steps in the phase, rounded down
    std::size_t tiles;              // how many tiles have steps in the phase
    friend bool operator==(const PhaseSummary&, const PhaseSummary&) = default;
};

struct OperationSummary {
    std::string name;  // the event name the timeline export gives the step
    korv_package::ProfileStepKind kind;
    std::uint64_t cycles;  // over the board
    std::size_t samples;
    friend bool operator==(const OperationSummary&, const OperationSummary&) = default;
};

struct ProfileSummary {
    std::uint64_t clock_hz;
    KindCycles board;                          // sum over tiles
    std::vector<TileSummary> tiles;            // report order
    std::vector<PhaseSummary> phases;          // ascending phase
    std::vector<OperationSummary> operations;  // most cycles first, then by name, then kind
    friend bool operator==(const ProfileSummary&, const ProfileSummary&) = default;
};

korv_runtime::Result<ProfileSummary> summarize_profile(const korv_package::ProfileReport& report);

korv_runtime::Result<void> write_profile_summary(const ProfileSummary& summary, std::ostream& out,
                                                 std::size_t top = 10);

}  // namespace korv_view
