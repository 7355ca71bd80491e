#pragma once

// The figures of the HTML report (internal to korv_view), worked out from a
// run's summary and its phase-by-tile matrix before anything is drawn: the
// pictures and tables are views of these.

#include "report_text.hpp"

#include <korv_runtime/error.hpp>
#include <korv_view/phase_tile_cycles.hpp>
#include <korv_view/profile_summary.hpp>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

namespace korv_view::detail {

inline constexpr std::size_t no_tile = std::numeric_limits<std::size_t>::max();

Wide total_of(const KindCycles& cycles) noexcept;
// Busy cycles: every kind but Synchronization, which is waiting for the others.
std::uint64_t busy_of(const KindCycles& cycles) noexcept;

// A phase's longest busy cycles less its mean (0 when a made-up summary's mean is larger).
std::uint64_t imbalance_of(const PhaseSummary& phase) noexcept;

// Where a cell sits between its phase's mean and its slowest tile: the busy
// cycles above the mean as a share of the phase's imbalance, 0 at or below
// the mean (and in a phase without imbalance), 1 for the slowest tile.
double straggle_of(std::uint64_t busy, const PhaseSummary& phase) noexcept;

struct RunFigures {
    // Per phase, in the summary's (and the matrix's) order.
    std::vector<std::uint64_t> least;          // fewest busy cycles of a tile with steps in the phase
    std::vector<std::size_t> slowest;          // the matrix's index of the phase's longest_tile, or no_tile
    // Per tile, in the summary's (and the matrix's) order.
    std::vector<std::uint32_t> slowest_count;  // phases with imbalance in which the tile was the slowest
    Wide samples = 0;                          // over the operations
};

// The matrix must describe the summary's run: the same phases in the same
// order, the same tiles in the same order, a cell for each pair. Otherwise the
// error "the phase-by-tile cycles do not match the summary".
korv_runtime::Result<void> check_matrix(const ProfileSummary& summary, const PhaseTileCycles& cycles);

// For a summary and a matrix that check_matrix accepts.
RunFigures run_figures(const ProfileSummary& summary, const PhaseTileCycles& cycles);

// The change map's grid: the after run's tiles (rows) by the phases both runs
// have (columns), each cell the after tile's change of busy cycles against
// the largest change of any cell.
struct ChangeGrid {
    std::vector<std::size_t> after_phases;  // per column: the after matrix's phase index
    std::vector<std::size_t> before_phases;  // per column: the before matrix's phase index
    std::vector<std::size_t> before_tiles;  // per row: the before matrix's tile index, or no_tile
    std::vector<std::uint32_t> new_phases;   // only in the after run
    std::vector<std::uint32_t> gone_phases;  // only in the before run
    std::uint64_t largest_change = 0;       // the largest |after - before| of a cell's busy cycles
};

ChangeGrid change_grid(const PhaseTileCycles& before, const PhaseTileCycles& after);

}  // namespace korv_view::detail
