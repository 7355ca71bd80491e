// The data blocks the page's script reads: the figures of phases and tiles as
// JSON, and every cell's exact cycles compressed (report_cell_data.hpp). Data
// blocks are never run as scripts, so the page's policy need not allow them.

#include "html_report_sections.hpp"

#include "json_writer.hpp"
#include "report_cell_data.hpp"
#include "report_pictures.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace korv_view::detail {
namespace {

// Beyond 2^53 a JSON number loses digits in the browser: such figures go as
// text, so that the hover shows them exactly.
constexpr std::uint64_t exact_in_a_double = std::uint64_t{1} << 53U;

// Numbers and strings can be mixed in one array: 2^53 - 1 is written as a number, 2^53 already as
// text. Whoever reads these arrays has to accept both.
void exact(JsonArray& array, std::uint64_t value) {
    if (value < exact_in_a_double) {
        array.value(value);
    } else {
        array.value(std::to_string(value));
    }
}

// The same rule as in `exact`, for a single named figure of an object.
void exact_attribute(JsonObject& object, std::string_view key, std::uint64_t value) {
    if (value < exact_in_a_double) {
        object.attribute(key, value);
    } else {
        object.attribute(key, std::to_string(value));
    }
}

template <class Items, class Value>
void list(JsonObject& object, std::string_view key, const Items& items, Value value) {
    // Entries keep the order of `items`, so lists made from the same container line up index by
    // index. `value` picks the figure out of each item, and `exact` decides whether it is written
    // as a number or as text.
    object.array(key, [&](JsonArray& array) {
        for (const auto& item : items) {
            exact(array, value(item));
        }
    });
}

void data_block(ReportPage& page, std::string_view id, const EncodedFigures& figures) {
    std::string widths;
    for (const unsigned width : figures.widths) {
        // Joins the widths with single spaces, so 2, 0 and 3 become "2 0 3"; the first gets no
        // space in front because `widths` is still empty then.
        widths += (widths.empty() ? "" : " ") + std::to_string(width);
    }
    page.html().block("script", {{"type", "application/octet-stream"}, {"id", id}, {"data-widths", widths}},
                      [&] { page.html().text(figures.base64); });
}

}  // namespace

// Writes one JSON block, then the block of cell cycles, and a third with the earlier run's cells
// only when both `before` and `grid` are given. With either pointer null the report has no
// "change" object and no "before-cells" block, and neither pointer is dereferenced.
void write_report_data(ReportPage& page, const RunView& view, const ReportRun* before, const ChangeGrid* grid) {
    const ProfileSummary& summary = view.run.summary;
    const PhaseTileCycles& cycles = view.run.cycles;
    HtmlWriter& html = page.html();
    html.block("script", {{"type", "application/json"}, {"id", "report-data"}}, [&] {
        // The JSON goes straight to the page's stream, because HTML does not decode character
        // references inside a script element.
        write_json_object(page.out(), [&](JsonObject& data) {
            data.attribute("clock", summary.clock_hz);
            // "phases", "longest", "mean", "slowestTile" and "waits" all walk summary.phases, so
            // entry i of each belongs to the same phase. "lastArrivals", "lateness" and
            // "tileKinds" share the order of summary.tiles in the same way.
            list(data, "phases", summary.phases, [](const PhaseSummary& p) -> std::uint64_t { return p.phase; });
            list(data, "longest", summary.phases, [](const PhaseSummary& p) { return p.longest_cycles; });
            list(data, "mean", summary.phases, [](const PhaseSummary& p) { return p.mean_cycles; });
            list(data, "least", view.figures.least, [](std::uint64_t v) { return v; });
            list(data, "slowestTile", summary.phases, [](const PhaseSummary& p) -> std::uint64_t { return p.longest_tile; });
            list(data, "tiles", cycles.tiles, [](std::uint32_t t) -> std::uint64_t { return t; });
            list(data, "waits", summary.phases, [](const PhaseSummary& p) { return p.wait_cycles; });
            list(data, "slowestCount", view.figures.slowest_count, [](std::uint32_t c) -> std::uint64_t { return c; });
            list(data, "lastArrivals", summary.tiles, [](const TileSummary& t) -> std::uint64_t { return t.last_arrivals; });
            list(data, "lateness", summary.tiles, [](const TileSummary& t) { return t.lateness_cycles; });
            exact_attribute(data, "runCycles", summary.run_cycles);
            data.attribute("synchronizations", std::uint64_t{summary.synchronizations.size()});
            data.array("tileKinds", [&](JsonArray& array) {
                // A flat array with four figures per tile: the figure of kind k for the tile at
                // position t is at 4t + k, so the exchange cycles of position 2 are at index 11.
                // Changing the order of these four lines changes what each index means.
                for (const TileSummary& tile : summary.tiles) {
                    exact(array, tile.cycles.compute);
                    exact(array, tile.cycles.idle);
                    exact(array, tile.cycles.synchronization);
                    exact(array, tile.cycles.exchange);
                }
            });
            data.attribute("boardColumns", std::uint64_t{board_columns});
            list(data, "boardOrder", view.board_order, [](std::size_t i) -> std::uint64_t { return i; });
            list(data, "columnOrder", view.column_order, [](std::size_t i) -> std::uint64_t { return i; });
            if (before != nullptr && grid != nullptr) {
                data.object("change", [&](JsonObject& change) {
                    list(change, "columns", grid->after_phases, [](std::size_t i) -> std::uint64_t { return i; });
                    exact_attribute(change, "largest", grid->largest_change);
                    // The entries of before_phases are positions in the earlier run's phase list,
                    // not phase numbers, and the result has one entry for each of them.
                    list(change, "beforeSlowestTile", grid->before_phases,
                         [&](std::size_t b) -> std::uint64_t { return before->summary.phases[b].longest_tile; });
                    change.array("absentRows", [&](JsonArray& array) {
                        for (std::size_t t = 0; t < grid->before_tiles.size(); ++t) {
                            // Writes the row's position in the grid, since an absent tile has no
                            // index in the earlier run to give.
                            if (grid->before_tiles[t] == no_tile) {
                                array.value(std::uint64_t{t});
                            }
                        }
                    });
                });
            }
        });
    });
    data_block(page, "cells", encoded_cells(cycles));
    if (before != nullptr && grid != nullptr) {
        // The before run's cells on the change map's grid, as four planes
        // (compute, idle, synchronization, exchange) each column by column;
        // 0 for a tile the before run lacks.
        const std::size_t rows = grid->before_tiles.size();
        // One plane holds a figure per grid cell. With 3 phases and 2 tiles it has 6 entries and
        // `values` has 24; phase column 1, tile row 1 has `at` = 3, so its four figures land at 3,
        // 9, 15 and 21.
        const std::size_t plane = grid->before_phases.size() * rows;
        std::vector<std::uint64_t> values(4 * plane, 0);
        for (std::size_t c = 0; c < grid->before_phases.size(); ++c) {
            for (std::size_t t = 0; t < rows; ++t) {
                // no_tile marks a missing tile and is not an index, so it must not reach
                // cycles.at; the skipped entries keep the zeros they were created with.
                if (grid->before_tiles[t] != no_tile) {
                    // The grid translates its own column and row into the earlier run's phase and
                    // tile indices, which may differ from c and t.
                    const KindCycles& cell = before->cycles.at(grid->before_phases[c], grid->before_tiles[t]);
                    const std::size_t at = (c * rows) + t;
                    values[at] = cell.compute;
                    values[plane + at] = cell.idle;
                    values[(2 * plane) + at] = cell.synchronization;
                    values[(3 * plane) + at] = cell.exchange;
                }
            }
        }
        data_block(page, "before-cells", encoded_figures(values, plane));
    }
}

}  // namespace korv_view::detail
