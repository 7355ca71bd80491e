#pragma once

// Where a profiled run's cycles went, board-wide: by step kind, by phase, by
// operation and by tile.

#include <korv_package/profile_report.hpp>
#include <korv_package/profile_step.hpp>
#include <korv_runtime/error.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace korv_analysis {

struct KindCycles {  // cycles by step kind
    std::uint64_t compute = 0, idle = 0, synchronization = 0, exchange = 0;
    friend bool operator==(const KindCycles&, const KindCycles&) = default;
};

struct TileSummary {
    std::uint32_t physical_tile;
    KindCycles cycles;
    std::uint64_t span_cycles;          // first start to last end; 0 without samples
    std::uint64_t gap_cycles;           // span not covered by any sample
    std::size_t last_arrivals = 0;      // synchronizations at which this tile arrived last
    std::uint64_t lateness_cycles = 0;  // the sum of those synchronizations' lateness
    friend bool operator==(const TileSummary&, const TileSummary&) = default;
};

// A phase's figures count busy cycles: a tile's cycles of every kind but
// Synchronization, which is waiting for the others rather than work.
struct PhaseSummary {
    std::uint32_t phase;            // the steps' `phase`
    std::uint64_t longest_cycles;   // the most busy cycles one tile spent in the phase
    std::uint32_t longest_tile;     // that tile (the lowest physical number on a tie)
    std::uint64_t mean_cycles;      // mean busy cycles over the tiles with steps in the phase, rounded down
    std::size_t tiles;              // how many tiles have steps in the phase
    std::uint64_t wait_cycles = 0;  // the phase's Synchronization cycles summed over tiles
    // Where longest_tile spent most busy cycles (ties: byte order); "" when that
    // tile has no step but Synchronization in the phase. (Initialized so that
    // g++ accepts designated initializers that leave it out.)
    std::string operation = {};  // NOLINT(readability-redundant-member-init)
    friend bool operator==(const PhaseSummary&, const PhaseSummary&) = default;
};

struct OperationSummary {
    std::string name;  // the event name the timeline export gives the step
    korv_package::ProfileStepKind kind;
    std::uint64_t cycles;  // over the board
    std::size_t samples;
    friend bool operator==(const OperationSummary&, const OperationSummary&) = default;
};

// One synchronization: the Synchronization steps of `phase` that are each
// tile's `ordinal`-th of that phase. Times are on the board axis (cycles from
// the earliest first counter, as the timeline places samples).
struct SyncSummary {
    std::uint32_t phase;
    std::size_t ordinal;  // from 0, in recording order
    std::size_t tiles;
    std::uint64_t first_arrival, last_arrival, mean_arrival;  // the steps' starts; the mean rounded down
    std::uint64_t release;          // the latest step end
    std::uint32_t last_tile;        // arrived last (the lowest physical number on a tie)
    std::uint64_t wait_cycles;      // the steps' cycles summed
    std::uint64_t lateness_cycles;  // last_arrival - mean_arrival: how much sooner a balanced board releases
    // What the last tile was doing in its superstep before the synchronization
    // (its steps since its previous Synchronization step, or since its first
    // step): the event name on which it spent the most busy cycles, and the
    // nonempty kernel on which it did, each counted on its own (ties: byte
    // order; "" when there is none). (Initialized as PhaseSummary::operation.)
    std::string cause = {};         // NOLINT(readability-redundant-member-init)
    std::string cause_kernel = {};  // NOLINT(readability-redundant-member-init)
    friend bool operator==(const SyncSummary&, const SyncSummary&) = default;
};

// The synchronizations charged to one cause (an event name) or one cause
// kernel.
struct CauseSummary {
    std::string name;                   // "" for waits charged to nothing
    std::size_t synchronizations;       // charged to it
    std::uint64_t lateness_cycles;      // their lateness summed
    std::size_t tiles;                  // their distinct last tiles
    friend bool operator==(const CauseSummary&, const CauseSummary&) = default;
};

enum class FindingKind { Imbalance, Straggler };

// What to look at first: a kernel whose uneven work the board waited for, or
// a tile that arrived last more than once.
struct Finding {
    FindingKind kind;
    std::string kernel;               // Imbalance: the cause kernel
    std::uint32_t physical_tile;      // Straggler: the tile
    std::uint64_t cycles;             // the lateness charged to it
    std::size_t synchronizations;     // charged to it
    // Imbalance: the causes of its synchronizations, by lateness (then byte
    // order), the first few; Straggler: the causes it arrived last for.
    std::vector<CauseSummary> operations = {};  // NOLINT(readability-redundant-member-init)
    friend bool operator==(const Finding&, const Finding&) = default;
};

struct ProfileSummary {
    std::uint64_t clock_hz;
    KindCycles board;                          // sum over tiles
    std::vector<TileSummary> tiles;            // report order
    std::vector<PhaseSummary> phases;          // ascending phase
    std::vector<OperationSummary> operations;  // most cycles first, then by name, then kind
    // By phase, then ordinal. (Initialized as `operation` above.)
    std::vector<SyncSummary> synchronizations = {};  // NOLINT(readability-redundant-member-init)
    std::uint64_t run_cycles = 0;                    // the latest sample end on the board axis; 0 without samples
    std::uint64_t imbalance_cycles = 0;              // the sum of the synchronizations' lateness
    // The synchronizations' lateness charged to their causes and to their
    // cause kernels: by lateness, then byte order; each list's lateness sums to
    // imbalance_cycles.
    std::vector<CauseSummary> causes = {};   // NOLINT(readability-redundant-member-init)
    std::vector<CauseSummary> kernels = {};  // NOLINT(readability-redundant-member-init)
    // Every kernel with lateness above 0 and every tile that arrived last at
    // two synchronizations or more: by cycles, then imbalance first, then
    // kernel bytes or tile number.
    std::vector<Finding> findings = {};  // NOLINT(readability-redundant-member-init)
    friend bool operator==(const ProfileSummary&, const ProfileSummary&) = default;
};

korv_runtime::Result<ProfileSummary> summarize_profile(const korv_package::ProfileReport& report);

}  // namespace korv_analysis
