#pragma once

// Two runs side by side: what got faster, what got slower, and which tile
// each phase and each synchronization waits for, from the summaries of the
// two runs.

#include <korv_analysis/profile_summary.hpp>
#include <korv_package/profile_step.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace korv_analysis {

struct OperationChange {
    std::string name;  // as in OperationSummary
    korv_package::ProfileStepKind kind;
    std::uint64_t before_cycles, after_cycles;
    std::size_t before_samples, after_samples;  // 0 on the side where the operation is absent
    friend bool operator==(const OperationChange&, const OperationChange&) = default;
};

struct PhaseChange {
    std::uint32_t phase;
    std::optional<PhaseSummary> before, after;  // absent on the side that has no steps in the phase
    friend bool operator==(const PhaseChange&, const PhaseChange&) = default;
};

// One synchronization (`phase`, `ordinal`) of either run.
struct SyncChange {
    std::uint32_t phase;
    std::size_t ordinal;
    std::optional<SyncSummary> before, after;  // absent on the side that has no such synchronization
    friend bool operator==(const SyncChange&, const SyncChange&) = default;
};

// One cause (or cause kernel) of either run: the lateness charged to it.
struct CauseChange {
    std::string name;  // as in CauseSummary
    std::uint64_t before_lateness_cycles, after_lateness_cycles;      // 0 on the side where it is absent
    std::size_t before_synchronizations, after_synchronizations;      // 0 on the side where it is absent
    friend bool operator==(const CauseChange&, const CauseChange&) = default;
};

// One tile of either run: its cycles by kind.
struct TileChange {
    std::uint32_t physical_tile;
    std::optional<KindCycles> before, after;  // absent on the side that does not list the tile
    friend bool operator==(const TileChange&, const TileChange&) = default;
};

struct ProfileComparison {
    std::uint64_t before_clock_hz, after_clock_hz;
    KindCycles before, after;                                       // board sums by kind
    std::uint64_t before_run_cycles, after_run_cycles;              // the runs' lengths on the board axis
    std::uint64_t before_imbalance_cycles, after_imbalance_cycles;  // the sums of the synchronizations' lateness
    std::vector<PhaseChange> phases;                                // ascending phase
    std::vector<OperationChange> operations;  // largest absolute change first, then name, then kind
    // By phase, then ordinal. (Initialized so that g++ accepts designated
    // initializers that leave it out.)
    std::vector<SyncChange> synchronizations = {};  // NOLINT(readability-redundant-member-init)
    // Every cause and every cause kernel of either run, by name (byte order).
    std::vector<CauseChange> causes = {};   // NOLINT(readability-redundant-member-init)
    std::vector<CauseChange> kernels = {};  // NOLINT(readability-redundant-member-init)
    // Every physical tile of either run, ascending.
    std::vector<TileChange> tiles = {};  // NOLINT(readability-redundant-member-init)
    // The boards' sizes, so that a comparison of two different boards says so.
    std::size_t before_tiles = 0, after_tiles = 0;
    std::size_t before_phases = 0, after_phases = 0;  // phases with steps
    friend bool operator==(const ProfileComparison&, const ProfileComparison&) = default;
};

ProfileComparison compare_profiles(const ProfileSummary& before, const ProfileSummary& after);

// The change whose lateness grew the most (the first name on a tie), or null
// when none grew.
const CauseChange* most_grown(const std::vector<CauseChange>& changes) noexcept;

// By how much the lateness changed, the largest first, then by name.
bool by_change_of_lateness(const CauseChange& a, const CauseChange& b) noexcept;

}  // namespace korv_analysis
