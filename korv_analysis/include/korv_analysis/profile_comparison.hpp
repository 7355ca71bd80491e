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
    // The boards' sizes, so that a comparison of two different boards says so.
    std::size_t before_tiles = 0, after_tiles = 0;
    std::size_t before_phases = 0, after_phases = 0;  // phases with steps
    friend bool operator==(const ProfileComparison&, const ProfileComparison&) = default;
};

ProfileComparison compare_profiles(const ProfileSummary& before, const ProfileSummary& after);

}  // namespace korv_analysis
