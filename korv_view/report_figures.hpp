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

// A phase's longest cycles less its mean (0 when a made-up summary's mean is larger).
std::uint64_t imbalance_of(const PhaseSummary& phase) noexcept;

struct RunFigures {
    // Per phase, in the summary's (and the matrix's) order.
    std::vector<std::uint64_t> least;          // fewest cycles of a tile with steps in the phase
    std::vector<std::size_t> slowest;          // the matrix's index of the phase's longest_tile, or no_tile
    // Per tile, in the summary's (and the matrix's) order.
    std::vector<std::uint32_t> slowest_count;  // phases in which the tile was the slowest
    Wide critical_cycles = 0;                  // sum over phases of the slowest tile's cycles
    Wide wait_cycles = 0;                      // sum over phases of slowest minus mean
    Wide samples = 0;                          // over the operations
};

// The matrix must describe the summary's run: the same phases in the same
// order, the same tiles in the same order, a cell for each pair. Otherwise the
// error "the phase-by-tile cycles do not match the summary".
korv_runtime::Result<void> check_matrix(const ProfileSummary& summary, const PhaseTileCycles& cycles);

// For a summary and a matrix that check_matrix accepts.
RunFigures run_figures(const ProfileSummary& summary, const PhaseTileCycles& cycles);

// The change map's grid: the after run's tiles (rows) by the phases both runs
// have (columns), each cell the after tile's change of synchronization cycles
// as a share of the before phase's slowest tile's cycles.
struct ChangeGrid {
    std::vector<std::size_t> after_phases;  // per column: the after matrix's phase index
    std::vector<std::size_t> before_phases;  // per column: the before matrix's phase index
    std::vector<std::size_t> before_tiles;  // per row: the before matrix's tile index, or no_tile
    std::vector<std::uint32_t> new_phases;   // only in the after run
    std::vector<std::uint32_t> gone_phases;  // only in the before run
};

ChangeGrid change_grid(const PhaseTileCycles& before, const PhaseTileCycles& after);

}  // namespace korv_view::detail
