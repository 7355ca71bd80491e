/*
 * Turns a source and the export options into a checked selection, and reports when a phase range
 * selects nothing. The factory goes from cheap checks on the board and options to parallel
 * vectors, one slot per exported tile, that the header's accessors and reading template index.
 * Every read through that template also records the phases it met in mutable state of the
 * selection. The two phase checks rest on that state, so they give a true answer only for samples
 * already read.
 */
#include "trace_selection.hpp"

#include <algorithm>
#include <span>
#include <string>

namespace korv_view::detail {

namespace {

// Indices into `tiles` of the tiles to export, in report order.
korv_runtime::Result<std::vector<std::size_t>> exported_tiles(std::span<const korv_analysis::TimelineTile> tiles,
                                                              std::span<const std::uint32_t> wanted) {
    std::vector<std::size_t> exported;
    // An empty list means no tile filter, so it selects the whole report rather than nothing.
    if (wanted.empty()) {
        exported.reserve(tiles.size());
        for (std::size_t i = 0; i < tiles.size(); ++i) {
            exported.push_back(i);
        }
        return exported;
    }
    // Physical tile -> report index, sorted for lookup (the tiles are unique).
    std::vector<std::pair<std::uint32_t, std::size_t>> index(tiles.size());
    for (std::size_t i = 0; i < tiles.size(); ++i) {
        index[i] = {tiles[i].physical_tile, i};
    }
    // Pairs order by physical tile first, which the binary search below needs. Report tiles 7, 3,
    // 5 become (3,1), (5,2), (7,0), so looking up 5 yields report index 2.
    std::ranges::sort(index);
    std::vector<bool> chosen(tiles.size(), false);
    for (const std::uint32_t tile : wanted) {
        const auto found = std::ranges::lower_bound(index, tile, {}, &std::pair<std::uint32_t, std::size_t>::first);
        // The search returns the first entry not below the wanted tile, so a hit needs both tests:
        // past the end, or a larger neighbour, means the tile is missing.
        if (found == index.end() || found->first != tile) {
            // Name what the report holds, so that a number off by one or a
            // logical number mistaken for a physical one shows at once.
            std::string holds = "it holds no tiles";
            // The sorted index gives the lowest and highest tile at its ends; tiles between them
            // may still be missing from the report.
            if (index.size() == 1) {
                holds = "it holds physical tile " + std::to_string(index.front().first);
            } else if (index.size() > 1) {
                holds = "it holds physical tiles " + std::to_string(index.front().first) + " to " +
                        std::to_string(index.back().first);
            }
            return std::unexpected(korv_runtime::Error("physical tile " + std::to_string(tile) +
                                                       " is not in the profile report; " + holds));
        }
        // Marking a flag instead of appending makes a tile listed twice export once.
        chosen[found->second] = true;
    }
    // Walking the flags restores report order whatever order the options used: with report tiles
    // 7, 3, 5, a wanted list of 3, 7 gives indices 0, 1.
    for (std::size_t i = 0; i < chosen.size(); ++i) {
        if (chosen[i]) {
            exported.push_back(i);
        }
    }
    return exported;
}

}  // namespace

korv_runtime::Result<TraceSelection> TraceSelection::make(const korv_analysis::TimelineSource& source,
                                                          const TraceExportOptions& options) {
    const std::span<const korv_analysis::TimelineTile> tiles = source.tiles();
    std::vector<std::uint32_t> physical_tiles;
    physical_tiles.reserve(tiles.size());
    for (const korv_analysis::TimelineTile& tile : tiles) {
        physical_tiles.push_back(tile.physical_tile);
    }
    // All of the source's tiles are checked, including those the options leave out.
    if (korv_runtime::Result<void> checked = korv_analysis::check_board(source.clock_hz(), physical_tiles); !checked) {
        return std::unexpected(checked.error());
    }
    korv_runtime::Result<std::vector<std::size_t>> exported = exported_tiles(tiles, options.tiles);
    if (!exported) {
        return std::unexpected(exported.error());
    }
    // Both ends are inclusive, so 4-4 is valid and selects phase 4, while 5-4 is refused.
    if (options.phases && options.phases->first > options.phases->second) {
        return std::unexpected(korv_runtime::Error("phase range " + std::to_string(options.phases->first) + "-" +
                                                   std::to_string(options.phases->second) +
                                                   " is empty: its first phase lies past its last"));
    }
    TraceSelection selection;
    std::vector<std::optional<std::uint32_t>> first_counters;
    first_counters.reserve(exported->size());
    selection.physical_.reserve(exported->size());
    for (const std::size_t i : *exported) {
        first_counters.push_back(tiles[i].first_counter);
        selection.physical_.push_back(tiles[i].physical_tile);
    }
    // Origins come from the exported tiles' first counters alone, in the same order as the other
    // two vectors, so one index serves all three. The loop above must finish before the indices
    // are moved out below.
    selection.origins_ = korv_analysis::tile_origins(first_counters);
    selection.tiles_ = std::move(*exported);
    selection.phases_ = options.phases;
    return selection;
}

korv_runtime::Result<void> TraceSelection::check_phases_selected(korv_analysis::TimelineSource& source) const {
    if (!phases_) {
        return {};
    }
    // The visitor notes a sample before calling the lambda, so returning false at the first
    // selected one leaves any_written set and ends this loop too. With range 4-6, a tile holding
    // phases 0-3 is read whole, and the next stops at its phase 4.
    for (std::size_t i = 0; i < tiles_.size() && !met_.any_written; ++i) {
        korv_runtime::Result<void> read = for_each_written(
            source, i, korv_analysis::TimelineContent::Counters,
            [](const korv_analysis::TimelineSample&, std::uint64_t, std::uint64_t) { return false; });
        if (!read) {
            return read;
        }
    }
    return check_phases_met();
}

korv_runtime::Result<void> TraceSelection::check_phases_met() const {
    if (!phases_ || met_.any_written) {
        return {};
    }
    const auto range_text = [](std::pair<std::uint32_t, std::uint32_t> range) {
        return range.first == range.second ? std::to_string(range.first)
                                           : std::to_string(range.first) + "-" + std::to_string(range.second);
    };
    // Without a met range no sample was read at all. Otherwise the text gives the lowest and
    // highest phase met, not whether those between occur; a single phase prints as "3", not "3-3".
    return std::unexpected(korv_runtime::Error(
        "phase range " + std::to_string(phases_->first) + "-" + std::to_string(phases_->second) +
        " selects no samples: the exported tiles hold " +
        (met_.range ? "phases " + range_text(*met_.range) : std::string("no samples"))));
}

}  // namespace korv_view::detail
