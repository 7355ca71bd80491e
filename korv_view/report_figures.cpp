/*
 * Works out the numbers that the report draws: busy cycles per cell, each phase's imbalance and
 * slowest tile, and the grid that compares two runs. check_matrix comes before run_figures, which
 * uses one phase index for both the summary and the matrix. change_grid takes two matrices instead
 * and records, for each column and row, where to look in either of them. Busy cycles are the
 * common measure throughout, while the total only tells whether a cell has cycles at all.
 */
#include "report_figures.hpp"

#include <algorithm>
#include <limits>
#include <string>
#include <unordered_map>

namespace korv_view::detail {

Wide total_of(const KindCycles& cycles) noexcept {
    // Widening the first operand makes the whole sum wide, so four 64-bit counts cannot overflow
    // it.
    return Wide{cycles.compute} + cycles.idle + cycles.synchronization + cycles.exchange;
}

std::uint64_t busy_of(const KindCycles& cycles) noexcept {
    // Saturated: only a made-up cell's kinds exceed 2^64 together.
    const Wide busy = Wide{cycles.compute} + cycles.idle + cycles.exchange;
    return busy > std::numeric_limits<std::uint64_t>::max() ? std::numeric_limits<std::uint64_t>::max()
                                                             : static_cast<std::uint64_t>(busy);
}

std::uint64_t imbalance_of(const PhaseSummary& phase) noexcept {
    // The min keeps the unsigned subtraction from wrapping round when the mean is above the
    // longest.
    return phase.longest_cycles - std::min(phase.mean_cycles, phase.longest_cycles);
}

double straggle_of(std::uint64_t busy, const PhaseSummary& phase) noexcept {
    const std::uint64_t imbalance = imbalance_of(phase);
    // The first test avoids a division by zero, the second an unsigned subtraction below zero.
    // With mean 100 and longest 150, a busy figure of 125 gives 25 / 50 = 0.5.
    if (imbalance == 0 || busy <= phase.mean_cycles) {
        return 0.0;
    }
    return std::min(1.0, static_cast<double>(busy - phase.mean_cycles) / static_cast<double>(imbalance));
}

korv_runtime::Result<void> check_matrix(const ProfileSummary& summary, const PhaseTileCycles& cycles) {
    // The sizes are compared before the contents, and the cell count must be phases times tiles.
    // Equality is by position, so the same tiles in another order are refused.
    const bool matches =
        cycles.phases.size() == summary.phases.size() && cycles.tiles.size() == summary.tiles.size() &&
        cycles.cells.size() == cycles.phases.size() * cycles.tiles.size() &&
        std::ranges::equal(cycles.phases, summary.phases, {}, {}, &PhaseSummary::phase) &&
        std::ranges::equal(cycles.tiles, summary.tiles, {}, {}, &TileSummary::physical_tile);
    if (!matches) {
        return std::unexpected(korv_runtime::Error("the phase-by-tile cycles do not match the summary"));
    }
    return {};
}

RunFigures run_figures(const ProfileSummary& summary, const PhaseTileCycles& cycles) {
    RunFigures figures;
    const std::size_t tiles = cycles.tiles.size();
    std::unordered_map<std::uint32_t, std::size_t> tile_index;
    tile_index.reserve(tiles);
    for (std::size_t t = 0; t < tiles; ++t) {
        // emplace keeps the first position if a tile number occurs twice.
        tile_index.emplace(cycles.tiles[t], t);
    }
    figures.slowest_count.assign(tiles, 0);
    figures.least.reserve(summary.phases.size());
    figures.slowest.reserve(summary.phases.size());
    for (std::size_t p = 0; p < summary.phases.size(); ++p) {
        const PhaseSummary& phase = summary.phases[p];
        // A tile with steps of no cycles at all shows as a cell of 0; the
        // summary counts it among the phase's tiles, so the least is then 0.
        std::size_t with_cycles = 0;
        std::uint64_t least = 0;
        for (std::size_t t = 0; t < tiles; ++t) {
            const KindCycles& cell = cycles.at(p, t);
            if (total_of(cell) != 0) {
                // The first cell with cycles sets the least outright; otherwise the starting 0
                // would win each comparison. Busy figures 40, 25 and 30 leave 25.
                least = with_cycles++ == 0 ? busy_of(cell) : std::min(least, busy_of(cell));
            }
        }
        if (with_cycles < phase.tiles) {
            least = 0;
        }
        // Capped so that the least is not above the phase's longest, even where the matrix and the
        // summary disagree.
        figures.least.push_back(std::min(least, phase.longest_cycles));
        const auto found = tile_index.find(phase.longest_tile);
        // The summary names the tile by its physical number; a number that the matrix lacks
        // becomes no_tile and is not counted below.
        const std::size_t slowest = found == tile_index.end() ? no_tile : found->second;
        figures.slowest.push_back(slowest);
        // In a balanced phase the slowest is only the first of equals.
        if (slowest != no_tile && imbalance_of(phase) != 0) {
            ++figures.slowest_count[slowest];
        }
    }
    for (const OperationSummary& operation : summary.operations) {
        figures.samples += operation.samples;
    }
    return figures;
}

ChangeGrid change_grid(const PhaseTileCycles& before, const PhaseTileCycles& after) {
    ChangeGrid grid;
    std::size_t b = 0;
    std::size_t a = 0;
    // Walks both phase lists in step, which needs each in ascending order. Before 1, 2, 4 and
    // after 2, 3, 4 give 1 as gone, 3 as new, and columns for 2 and 4.
    while (b < before.phases.size() || a < after.phases.size()) {
        // The end of the after list is tested first, so that neither list is read past its end.
        if (a == after.phases.size() || (b < before.phases.size() && before.phases[b] < after.phases[a])) {
            grid.gone_phases.push_back(before.phases[b++]);
        } else if (b == before.phases.size() || after.phases[a] < before.phases[b]) {
            grid.new_phases.push_back(after.phases[a++]);
        } else {
            grid.before_phases.push_back(b++);
            grid.after_phases.push_back(a++);
        }
    }
    std::unordered_map<std::uint32_t, std::size_t> before_tile;
    before_tile.reserve(before.tiles.size());
    for (std::size_t t = 0; t < before.tiles.size(); ++t) {
        before_tile.emplace(before.tiles[t], t);
    }
    grid.before_tiles.reserve(after.tiles.size());
    for (const std::uint32_t tile : after.tiles) {
        const auto found = before_tile.find(tile);
        // Rows follow the after run, and a tile that it alone has keeps its row, marked no_tile.
        // Tiles of the before run alone get no row.
        grid.before_tiles.push_back(found == before_tile.end() ? no_tile : found->second);
    }
    for (std::size_t c = 0; c < grid.after_phases.size(); ++c) {
        for (std::size_t t = 0; t < after.tiles.size(); ++t) {
            if (grid.before_tiles[t] != no_tile) {
                // Cells without a counterpart are left out, so they cannot stretch the scale for
                // the others. The largest change stays 0 when nothing can be compared or nothing
                // changed.
                const std::uint64_t was = busy_of(before.at(grid.before_phases[c], grid.before_tiles[t]));
                const std::uint64_t now = busy_of(after.at(grid.after_phases[c], t));
                grid.largest_change = std::max(grid.largest_change, magnitude(was, now));
            }
        }
    }
    return grid;
}

}  // namespace korv_view::detail
