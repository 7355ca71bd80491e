/*
 * Gathers the facts of a saved profile (labels, counts, memory window, the board's span in cycles)
 * along two routes that fill the same SavedProfileInfo: read_profile_info from a file,
 * profile_info from a profile in memory. The file route takes its counts from the tile rows and
 * walks all the steps only when some tile row lacks its span. Both routes end in board_span, which
 * takes parallel vectors with one entry for each tile. A board it refuses fails neither route: the
 * error is stored in span_cycles, beside facts that still stand.
 */
#include <korv_store/saved_profile_summary.hpp>

#include <korv_analysis/counter_timeline.hpp>
#include "profile_file.hpp"
#include "profile_rows.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace korv_store {

namespace {

using detail::Connection;
using detail::TileRow;

// The board's span from each tile's first counter and its own span (both
// none for a tile without samples), as the time axis places them.
korv_runtime::Result<std::uint64_t> board_span(std::uint64_t clock_hz, const std::vector<std::uint32_t>& physical_tiles,
                                               const std::vector<std::optional<std::uint32_t>>& first_counters,
                                               const std::vector<std::uint64_t>& tile_spans) {
    // Comes first, so that no span is worked out for a board that check_board refuses.
    if (auto checked = korv_analysis::check_board(clock_hz, physical_tiles); !checked) {
        return std::unexpected(std::move(checked.error()));
    }
    const std::vector<std::uint64_t> origins = korv_analysis::tile_origins(first_counters);
    std::uint64_t span = 0;
    for (std::size_t i = 0; i < first_counters.size(); ++i) {
        if (first_counters[i]) {
            // The board ends where its last tile ends. With origins 0 and 40 and spans 100 and 80,
            // the tiles end at 100 and 120, so the span is 120. Tiles without a first counter are
            // passed over, and with none left the span is 0.
            span = std::max(span, origins[i] + tile_spans[i]);
        }
    }
    return span;
}

// Each tile's first counter, and its span where the file does not keep it:
// looked up by the first step's id where it does, read through the steps
// once where it does not.
void read_tile_clocks(const Connection& connection, const std::vector<TileRow>& tiles,
                      std::vector<std::optional<std::uint32_t>>& first_counters, std::vector<std::uint64_t>& spans) {
    // Whatever the caller's vectors held, they get one entry for each tile here, so a tile without
    // steps keeps no first counter and board_span ignores it.
    first_counters.assign(tiles.size(), std::nullopt);
    spans.assign(tiles.size(), 0);
    // A single tile without a kept span sends the whole board through the steps. With no tiles at
    // all this is true, and the loop below does nothing.
    const bool kept = std::ranges::all_of(tiles, [](const TileRow& tile) { return tile.span_cycles.has_value(); });
    if (kept) {
        detail::Statement select(connection, "SELECT start_cycle FROM step_data WHERE step_id = ?1");
        detail::ColumnReader row(select.get(), "step_data");
        for (std::size_t i = 0; i < tiles.size(); ++i) {
            spans[i] = tiles[i].span_cycles.value_or(0);  // every tile keeps one here
            if (tiles[i].step_count == 0) {
                continue;
            }
            // One prepared statement serves all tiles: it is bound to the tile's first step,
            // stepped once, and reset at the end of the loop, because SQLite refuses to bind a
            // statement that is still in the middle of a run.
            detail::bind_integer(select.get(), 1, tiles[i].first_step);
            if (!select.step()) {
                throw detail::Damaged("step_data has no row " + std::to_string(tiles[i].first_step) +
                                      ", where tile_data row " + std::to_string(i) + "'s steps begin");
            }
            row.at_row(static_cast<std::int64_t>(tiles[i].first_step));
            first_counters[i] = static_cast<std::uint32_t>(row.number(0, 32));
            sqlite3_reset(select.get());
        }
        return;
    }
    // The steps' operation names point into these texts, so the vector has to stay alive and
    // unchanged for the whole walk.
    const std::vector<std::string> texts = detail::read_texts(connection);
    const std::size_t lists = detail::read_metadata_lists(connection, texts, nullptr);
    detail::StepCursor cursor(connection, tiles, texts, lists);
    // The 0 is only a starting value: each tile's first step replaces the unwrapper before it is
    // used.
    korv_analysis::CounterUnwrap unwrap(0);
    std::size_t tile = 0;
    detail::for_each_step(
        cursor, tiles.size(), [&](std::size_t index) { tile = index; },
        [&](const detail::StepRow& step) {
            // A tile's first step restarts the unwrapping at its own start, so that wraps counted
            // for the previous tile do not carry over.
            if (!first_counters[tile]) {
                first_counters[tile] = step.start_cycle;
                unwrap = korv_analysis::CounterUnwrap(step.start_cycle);
            }
            // The result is dropped but the call is needed: the unwrapper follows the counter from
            // reading to reading, and the gap between two steps has to be followed too. A tile
            // that starts at 4294967290 and ends at 5 has passed 2^32 once and spans 11 cycles.
            unwrap(step.start_cycle);
            // Overwritten at each step, so what remains is the end of the tile's last step,
            // counted from its first start.
            spans[tile] = unwrap(step.end_cycle);
        });
}

// The sample counts are the tile rows' own step counts, added up; step_data is read only for the
// clocks.
SavedReportInfo report_info(const Connection& connection, std::uint64_t clock_hz, detail::RowBudget& budget) {
    const std::vector<TileRow> tiles = detail::read_tile_rows(connection, budget);
    SavedReportInfo info{
        .clock_hz = clock_hz, .tiles = tiles.size(), .tiles_with_samples = 0, .samples = 0, .span_cycles = 0};
    std::vector<std::uint32_t> physical_tiles;
    physical_tiles.reserve(tiles.size());
    for (const TileRow& tile : tiles) {
        info.tiles_with_samples += tile.step_count == 0 ? 0U : 1U;
        info.samples += tile.step_count;
        physical_tiles.push_back(tile.physical_tile);
    }
    std::vector<std::optional<std::uint32_t>> first_counters;
    std::vector<std::uint64_t> spans;
    read_tile_clocks(connection, tiles, first_counters, spans);
    info.span_cycles = board_span(clock_hz, physical_tiles, first_counters, spans);
    return info;
}

SavedProfileInfo read_info(const Connection& connection) {
    detail::check_tables(connection);
    // One budget is shared by the report's tile rows and the memory profile's, so both draw on the
    // same allowance, the report first.
    detail::RowBudget budget(connection);
    const detail::Header header = detail::read_header(connection);
    SavedProfileInfo info{
        .format_version = format_version, .labels = detail::read_labels(connection), .report = {}, .memory = {}};
    // The header decides which parts the file has. A part it does not announce must have empty
    // tables, so stray rows are reported rather than silently ignored.
    if (header.clock_hz) {
        info.report = report_info(connection, *header.clock_hz, budget);
    } else {
        detail::check_empty(connection, "tile_data", "a report");
        detail::check_empty(connection, "step_data", "a report");
    }
    if (header.memory_window) {
        const std::vector<detail::MemoryTileRow> tiles = detail::read_memory_tile_rows(connection, budget);
        std::size_t regions = 0;
        for (const detail::MemoryTileRow& tile : tiles) {
            // Regions are counted from what the memory tiles' rows state, without reading the
            // regions themselves into memory.
            regions += tile.region_count;
        }
        info.memory = SavedMemoryInfo{.memory_base = header.memory_window->first,
                                      .memory_size = header.memory_window->second,
                                      .tiles = tiles.size(),
                                      .regions = regions};
    } else {
        detail::check_empty(connection, "memory_tile_data", "a memory profile");
        detail::check_empty(connection, "memory_region_data", "a memory profile");
    }
    return info;
}

}  // namespace

korv_runtime::Result<SavedProfileInfo> read_profile_info(const std::filesystem::path& path) {
    return detail::read_saved(path, read_info);
}

// Returns plain info rather than a Result: the only thing that can go wrong is the board's span,
// and span_cycles holds that error itself.
SavedProfileInfo profile_info(const SavedProfile& profile) {
    SavedProfileInfo info{.format_version = format_version, .labels = profile.labels, .report = {}, .memory = {}};
    if (const auto& report = profile.report) {
        SavedReportInfo facts{.clock_hz = report->clock_hz,
                              .tiles = report->tiles.size(),
                              .tiles_with_samples = 0,
                              .samples = 0,
                              .span_cycles = 0};
        std::vector<std::uint32_t> physical_tiles;
        std::vector<std::optional<std::uint32_t>> first_counters;
        std::vector<std::uint64_t> spans;
        // Each pass adds one entry to all three vectors, for tiles without samples too; skipping
        // those would shift the indexes that board_span relies on.
        for (const korv_package::TileProfile& tile : report->tiles) {
            facts.tiles_with_samples += tile.samples.empty() ? 0U : 1U;
            facts.samples += tile.samples.size();
            physical_tiles.push_back(tile.physical_tile);
            first_counters.push_back(tile.samples.empty() ? std::nullopt
                                                          : std::optional(tile.samples.front().start_cycle));
            std::uint64_t span = 0;
            korv_analysis::for_each_unwrapped(
                tile, [&](const korv_package::CycleSample&, korv_analysis::UnwrappedSample unwrapped) {
                    // The last sample's end is what stays; a tile without samples keeps 0.
                    span = unwrapped.end;
                });
            spans.push_back(span);
        }
        facts.span_cycles = board_span(report->clock_hz, physical_tiles, first_counters, spans);
        info.report = std::move(facts);
    }
    if (const auto& memory = profile.memory) {
        std::size_t regions = 0;
        for (const auto& tile : memory->tiles) {
            regions += tile.regions.size();
        }
        info.memory = SavedMemoryInfo{.memory_base = memory->memory_base,
                                      .memory_size = memory->memory_size,
                                      .tiles = memory->tiles.size(),
                                      .regions = regions};
    }
    return info;
}

}  // namespace korv_store
