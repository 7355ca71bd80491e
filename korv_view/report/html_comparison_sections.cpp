// The sections of a comparison: the headline of before and after, the phases'
// changes, the change map and the operations by change, with `korv diff`'s
// figures.

#include "html_report_sections.hpp"

#include "report_colours.hpp"
#include "report_pictures.hpp"
#include <korv_view/encode/text_table.hpp>

#include <korv_analysis/counter_timeline.hpp>

#include <algorithm>
#include <cmath>
#include <array>
#include <limits>

namespace korv_view::detail {
namespace {

// A phase missing from one run counts as 0 cycles there, so a new phase appears as slower by its
// full length and a gone one as faster by its full length.
std::uint64_t longest_of(const std::optional<korv_analysis::PhaseSummary>& phase) noexcept {
    return phase ? phase->longest_cycles : 0;
}

// Clamps to the largest 64-bit value where a plain cast would wrap: two kinds at 2^64 - 1 each sum
// to 2^65 - 2, which a cast would turn into 2^64 - 2 and a sum of larger parts into something
// small.
std::uint64_t saturated(Wide value) noexcept {
    constexpr std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
    return value > most ? most : static_cast<std::uint64_t>(value);
}

// A whole of 0 gives 0.0 instead of a NaN or an infinity, which would otherwise end up in path
// data or a bar's length. Both sides are converted before dividing, so 30 of 120 is 0.25 and not
// an integer 0.
double ratio(std::uint64_t part, std::uint64_t whole) {
    return whole == 0 ? 0.0 : static_cast<double>(part) / static_cast<double>(whole);
}

// Which way a change went, as the style sheet colours it.
std::string_view direction_class(std::uint64_t before, std::uint64_t after) {
    if (after > before) {
        return "slower";
    }
    return after < before ? "faster" : "same";
}

// Gives "3, 5" for the phases 3 and 5, and "none" for an empty list so that the sentence around it
// still reads.
std::string phases_text(const std::vector<std::uint32_t>& phases) {
    std::string text;
    for (const std::uint32_t phase : phases) {
        // The text is empty only before the first number, which puts separators between the
        // numbers and none in front.
        text += (text.empty() ? "" : ", ") + std::to_string(phase);
    }
    return text.empty() ? "none" : text;
}

}  // namespace

// Writes from the general to the particular: a warning if the boards differ, the verdict on the
// run length, a note if the clocks differ, and then two tables. The first table has times because
// its figures are durations; the second, summed over tiles, has none.
void write_comparison_headline(ReportPage& page, const korv_analysis::ProfileComparison& comparison) {
    HtmlWriter& html = page.html();
    const std::uint64_t before = comparison.before_run_cycles;
    const std::uint64_t after = comparison.after_run_cycles;
    // Ahead of the verdict, which two different boards would make misleading.
    if (const std::string differences = detail::board_difference_text(comparison); !differences.empty()) {
        page.paragraph("The runs are of different boards: " + differences + ".");
    }
    // The class comes from the same two numbers as the sentence, so colour and wording cannot
    // disagree. A longer run gets the class "verdict slower".
    html.block("p", {{"class", std::string("verdict ") + std::string(direction_class(before, after))}}, [&] {
        html.text("Run length: " + std::to_string(before) + " before, " + std::to_string(after) + " after, " +
                  change_text(before, after) + " (" + change_share_text(before, after) + " of before).");
    });
    // The verdict compares cycles only. A run of 1000 cycles at 1 GHz followed by 1000 cycles at 2
    // GHz is "same" above, although its time has halved, and this note tells the reader so.
    if (comparison.before_clock_hz != comparison.after_clock_hz) {
        page.paragraph("The clock rates differ (" + std::to_string(comparison.before_clock_hz) + " Hz before, " +
                       std::to_string(comparison.after_clock_hz) +
                       " Hz after): cycles are compared as cycles, times each at their run's clock.");
    }
    // One line of either table, always in cycles; a time is worked out only when the run table
    // writes its row.
    struct Row {
        std::string name;
        std::uint64_t before, after;
    };
    // The five cells must stay in the order of the board-change table's headers. The run table
    // cannot use this helper because its rows have two more cells, for the times.
    const auto add = [](TableRows& table, const Row& row) {
        table.add({{row.name},
                   {std::to_string(row.before)},
                   {std::to_string(row.after)},
                   {change_text(row.before, row.after)},
                   {change_share_text(row.before, row.after)}});
    };
    page.table({.id = "run-change",
                .caption = "The run length (the board's time from the first counter to the last sample) and the "
                           "imbalance cost (the last tiles' lateness at the synchronizations, summed), in cycles and "
                           "each at its run's clock"},
               {{"figure", false}, {"before"}, {"after"}, {"change"}, {"change, % of before"}, {"before time"},
                {"after time"}},
               [&](TableRows& table) {
                   // Each side is converted with its own run's clock: 1000 cycles are 1
                   // microsecond at 1 GHz and 0.5 at 2 GHz. Using one clock for both would show a
                   // wrong time whenever the rates differ.
                   for (const Row& row : {Row{"run length", before, after},
                                          Row{"imbalance cost", comparison.before_imbalance_cycles,
                                              comparison.after_imbalance_cycles}}) {
                       table.add({{row.name},
                                  {std::to_string(row.before)},
                                  {std::to_string(row.after)},
                                  {change_text(row.before, row.after)},
                                  {change_share_text(row.before, row.after)},
                                  {time_text(korv_analysis::cycles_to_ns(row.before, comparison.before_clock_hz))},
                                  {time_text(korv_analysis::cycles_to_ns(row.after, comparison.after_clock_hz))}});
                   }
               });
    const korv_analysis::KindCycles& b = comparison.before;
    const korv_analysis::KindCycles& a = comparison.after;
    const auto kind = [](korv_package::ProfileStepKind k) { return std::string(korv_package::to_string(k)); };
    // The total is added up in the wider type first and clamped only when it is put into a Row, so
    // the sum itself cannot wrap. A total beyond 64 bits is shown as the largest 64-bit number.
    const std::array<Row, 5> rows = {{{kind(korv_package::ProfileStepKind::Compute), b.compute, a.compute},
                                      {kind(korv_package::ProfileStepKind::Synchronization), b.synchronization,
                                       a.synchronization},
                                      {kind(korv_package::ProfileStepKind::Exchange), b.exchange, a.exchange},
                                      {kind(korv_package::ProfileStepKind::Idle), b.idle, a.idle},
                                      {"total", saturated(total_of(b)), saturated(total_of(a))}}};
    page.table({.id = "board-change", .caption = "Board cycles by kind, summed over tiles (no time: a sum over tiles "
                                                 "is no duration)"},
               {{"kind", false}, {"before"}, {"after"}, {"change"}, {"change, % of before"}},
               [&](TableRows& table) {
                   for (const Row& row : rows) {
                       add(table, row);
                   }
               });
}

// Shows the same changes twice: as a chart in phase order, to see where in the run they lie, and
// as a folded table by size, to see which matter most. Both take a missing side as 0 through
// longest_of, so bar and row agree.
void write_phase_changes(ReportPage& page, const korv_analysis::ProfileComparison& comparison) {
    HtmlWriter& html = page.html();
    page.section("phase-changes", "Phases: what changed", [&] {
        // The return leaves only this section's callback. It also protects the code below, which
        // divides by the number of phases and calls front() and back() on them.
        if (comparison.phases.empty()) {
            page.paragraph("Neither run has phases.");
            return;
        }
        // Starts at 1 so that the scale is never 0. If no phase changed, the chart has no bars and
        // its labels read +1 and -1.
        std::uint64_t most = 1;
        for (const korv_analysis::PhaseChange& phase : comparison.phases) {
            most = std::max(most, magnitude(longest_of(phase.before), longest_of(phase.after)));
        }
        // Drawing units, not pixels. With the axis at 110 and bars of at most 100 either way, bars
        // stay between 10 and 210; the space above holds the triangles, and the space below, up to
        // 236, the phase numbers.
        constexpr double width_all = 1000;
        constexpr double middle = 110;
        constexpr double half = 100;
        // The columns fill the width without gaps: 4 phases get 250 units each, 2000 phases get
        // half a unit each.
        const double width = width_all / static_cast<double>(comparison.phases.size());
        // Each class collects its shapes in one path string, so the drawing has three path
        // elements however many phases there are.
        std::string slower;
        std::string faster;
        std::string moved;
        for (std::size_t p = 0; p < comparison.phases.size(); ++p) {
            const korv_analysis::PhaseChange& phase = comparison.phases[p];
            const std::uint64_t before = longest_of(phase.before);
            const std::uint64_t after = longest_of(phase.after);
            const double x = static_cast<double>(p) * width;
            // Scaled against the largest change of any phase: with a largest change of 120 cycles,
            // a change of 30 gives a bar 25 units high. The height has no sign; the direction is
            // put in below.
            const double height = ratio(magnitude(before, after), most) * half;
            // An unchanged phase would pick the faster path here, but the test that follows keeps
            // it from adding a shape.
            std::string& path = after > before ? slower : faster;
            if (before != after) {
                // One closed rectangle standing on the axis. SVG's y grows downwards, so a slower
                // phase needs a negative height to rise. The third of 4 phases, slower by half the
                // largest change, is drawn as M500 110 v-50 h250 V110 Z.
                path += 'M';
                append_number(path, x);
                path += ' ';
                append_number(path, middle);
                path += 'v';
                append_number(path, after > before ? -height : height);
                path += 'h';
                append_number(path, width);
                path += 'V';
                append_number(path, middle);
                path += 'Z';
            }
            // Needs the phase in both runs: a new or gone phase has just one slowest tile, so
            // nothing has moved.
            if (phase.before && phase.after && phase.before->longest_tile != phase.after->longest_tile) {
                // The triangle's tip is at height 2 over the middle of the column and its base is
                // 6 units wide at height 7, which keeps it clear of the tallest bar, whose top is
                // at 10.
                moved += 'M';
                append_number(moved, x + width / 2);
                moved += " 2l3 5h-6Z";
            }
        }
        page.figure("The change of each phase's slowest tile's busy cycles (every kind but Synchronization), one "
                    "column per phase in order: up in red where the phase got slower, down in blue where it got "
                    "faster (a new phase counts from 0, a gone one to 0). A triangle on top marks a phase whose "
                    "slowest tile is another one now. The table below lists every phase's change.",
                    [&] {
                        html.element("div", {{"class", "chart"}, {"id", "phase-change-chart"}}, [&] {
                            // The viewBox text repeats width_all and the height as literals, and
                            // the right-hand label's x of 996 depends on the width too, so a
                            // change of size has to be made in all of these places.
                            html.element("svg", {{"width", width_all}, {"height", 236.0}, {"viewBox", "0 0 1000 236"},
                                                 {"preserveAspectRatio", "none"}, {"role", "img"},
                                                 {"aria-label", "change of each phase's slowest tile's busy cycles"}},
                                         [&] {
                                             // SVG draws in document order, so the axis comes
                                             // after the bars to stay visible on their edges. A
                                             // path whose data is empty draws nothing, which
                                             // covers a comparison where no phase got slower, for
                                             // example.
                                             html.empty_element("path", {{"class", "slower"}, {"d", slower}});
                                             html.empty_element("path", {{"class", "faster"}, {"d", faster}});
                                             html.empty_element("path", {{"class", "moved"}, {"d", moved}});
                                             html.empty_element("line", {{"class", "axis"}, {"x1", 0.0}, {"x2", width_all},
                                                                         {"y1", middle}, {"y2", middle}});
                                             // Both ends carry the same figure because up and down
                                             // share one scale. It is the change that a full bar
                                             // of 100 units stands for.
                                             html.text_element("text", {{"x", 4.0}, {"y", 22.0}},
                                                               "+" + std::to_string(most) + " busy cycles");
                                             html.text_element("text", {{"x", 4.0}, {"y", 206.0}},
                                                               "-" + std::to_string(most) + " busy cycles");
                                             html.text_element("text", {{"x", 4.0}, {"y", 232.0}},
                                                               "phase " + std::to_string(comparison.phases.front().phase));
                                             html.text_element("text", {{"x", 996.0}, {"y", 232.0}, {"text-anchor", "end"}},
                                                               "phase " + std::to_string(comparison.phases.back().phase));
                                         });
                        });
                    });
        // Asks for as many indices as there are phases, so this is a full sort that leaves the
        // phases themselves in order. Size counts without direction: 30 to 50 and 50 to 30 tie at
        // 20, and the lower phase number then goes first, which keeps the order the same from run
        // to run.
        const std::vector<std::size_t> order =
            top_indices(comparison.phases, comparison.phases.size(), [&](const korv_analysis::PhaseChange& a, const korv_analysis::PhaseChange& b) {
                const std::uint64_t change_a = magnitude(longest_of(a.before), longest_of(a.after));
                const std::uint64_t change_b = magnitude(longest_of(b.before), longest_of(b.after));
                return change_a != change_b ? change_a > change_b : a.phase < b.phase;
            });
        page.folded("phase-change-details",
                    "Every phase's change (" + std::to_string(comparison.phases.size()) + "): show the table", [&] {
            page.table({.id = "phase-change-table",
                        .caption = "Every phase by change of its slowest tile's busy cycles, largest first",
                        .sortable = true},
                       {{"phase"}, {"busy before"}, {"busy after"}, {"change"}, {"change, % of before"}, {"slowest tile", false}},
                       [&](TableRows& rows) {
                           for (const std::size_t index : order) {
                               const korv_analysis::PhaseChange& phase = comparison.phases[index];
                               // A missing side is a dash, to keep it apart from a phase that is
                               // there with 0 busy cycles.
                               const auto cycles = [](const std::optional<korv_analysis::PhaseSummary>& side) {
                                   return side ? std::to_string(side->longest_cycles) : std::string("-");
                               };
                               // Names the tile that exists if only one side does. When the
                               // slowest tile changed, both are given, as in "12 → 40 (another
                               // tile now)"; when it stayed the same, its number stands alone.
                               std::string tile;
                               if (!phase.before && phase.after) {
                                   tile = std::to_string(phase.after->longest_tile) + " (new phase)";
                               } else if (phase.before && !phase.after) {
                                   tile = std::to_string(phase.before->longest_tile) + " (phase gone)";
                               } else if (phase.before && phase.after) {
                                   tile = std::to_string(phase.before->longest_tile);
                                   if (phase.before->longest_tile != phase.after->longest_tile) {
                                       tile += " \u2192 " + std::to_string(phase.after->longest_tile) + " (another tile now)";
                                   }
                               }
                               const std::uint64_t before = longest_of(phase.before);
                               const std::uint64_t after = longest_of(phase.after);
                               // The change is still a number for a new or gone phase, counted
                               // from or to 0. The percentage is replaced by "new" or "gone",
                               // since a new phase has no cycles before to take a share of.
                               rows.add({{std::to_string(phase.phase)},
                                         {cycles(phase.before)},
                                         {cycles(phase.after)},
                                         {change_text(before, after)},
                                         {phase.before && phase.after ? change_share_text(before, after)
                                                                      : std::string(phase.before ? "gone" : "new")},
                                         {tile}});
                           }
                       });
        });
    });
}

// Rows follow the after run's tiles in both the map and the table, so a tile found only in the
// before run has no row. The grid links the runs: before_tiles holds, for each after tile, its
// index in the before run or no_tile.
void write_change_map(ReportPage& page, const ReportRun& before, const ReportRun& after, const ChangeGrid& grid,
                      std::size_t top) {
    HtmlWriter& html = page.html();
    page.section("change", "Change map", [&] {
        // Also keeps the divisions below from having a zero count of phases or tiles.
        if (grid.after_phases.empty() || after.cycles.tiles.empty()) {
            page.paragraph("The runs have no phase in common: there are no cells to compare.");
        } else {
            // Whole pixels per cell, so that all columns are equally wide: 30 phases would give 33
            // and are held to 16, 300 give 3, and 2000 give 0.5, which floors to 0 and is raised
            // to 1. A map of more than 1000 phases is therefore wider than 1000 pixels. Rows work
            // alike from 720, between 1 and 12.
            const double column = std::clamp(std::floor(1000.0 / static_cast<double>(grid.after_phases.size())), 1.0, 16.0);
            const double row = std::clamp(std::floor(720.0 / static_cast<double>(after.cycles.tiles.size())), 1.0, 12.0);
            page.figure("What the change did to the work: one row per tile of the after run, one column per phase both "
                        "runs have. A cell's colour is the change of the tile's busy cycles in the phase (every kind "
                        "but Synchronization) against the largest change of any cell, " +
                            std::to_string(grid.largest_change) +
                            " cycles: red where the tile works longer (slower), blue where it works less (faster). "
                            "Hover a cell for its figures, its waiting included. The phase table above and the tile "
                            "table below sum the map up.",
                        [&] {
                            html.element("div", {{"class", "map"}, {"data-map", "change"}}, [&] {
                                // The display size is cell size times cell count, so the picture
                                // keeps exact multiples: 300 phases at 3 pixels are 900 wide.
                                page.png("change-map", change_map(before.cycles, after.cycles, grid),
                                         diverging_palette(),
                                         "change map: change of each tile's busy cycles in each phase",
                                         column * static_cast<double>(grid.after_phases.size()),
                                         row * static_cast<double>(after.cycles.tiles.size()));
                            });
                            html.element("div", {{"class", "keys"}}, [&] {
                                // One figure labels both ends, so 0 lies in the middle of the
                                // scale and equal changes up and down are equally strong in
                                // colour.
                                const std::string largest = std::to_string(grid.largest_change);
                                scale_legend(page, "change-scale", diverging_palette(), "-" + largest + " (faster)", "0",
                                             "+" + largest + " (slower)",
                                             "change of a tile's busy cycles in a phase, against the largest change");
                                swatch(page, "absent", "not in both runs, or no cycles in either");
                            });
                        });
        }
        // Written whether or not a map was drawn. With no phase in common, these two lists tell
        // the reader which phases each run had.
        page.paragraph("New phases (only after): " + phases_text(grid.new_phases) + ".");
        page.paragraph("Gone phases (only before): " + phases_text(grid.gone_phases) + ".");

        struct TileChange {
            std::uint32_t tile;
            std::uint64_t before, after;
        };
        std::vector<TileChange> changes;
        changes.reserve(after.summary.tiles.size());
        for (std::size_t t = 0; t < after.summary.tiles.size(); ++t) {
            // The size is checked because before_tiles may have fewer entries than the after run
            // has tiles; a tile past its end is treated like one with no partner.
            const std::size_t b = t < grid.before_tiles.size() ? grid.before_tiles[t] : no_tile;
            // A tile without a partner counts from 0 busy cycles. The figures are the tile's whole
            // run, so they include phases that only one run has and that the map leaves out.
            changes.push_back({.tile = after.summary.tiles[t].physical_tile,
                               .before = b == no_tile ? 0 : busy_of(before.summary.tiles[b].cycles),
                               .after = busy_of(after.summary.tiles[t].cycles)});
        }
        // Has to come before the ranking: the indices below point into this vector, and the
        // caption gives its size as the number of tiles that changed.
        std::erase_if(changes, [](const TileChange& change) { return change.before == change.after; });
        if (changes.empty()) {
            page.paragraph("No tile's busy cycles over the run changed.");
            return;
        }
        // Largest change first, whichever way it went, and equal changes by physical tile number.
        // Without the second rule, tied tiles could swap places or drop out of the top list by
        // chance.
        const std::vector<std::size_t> shown = top_indices(changes, top, [](const TileChange& x, const TileChange& y) {
            const std::uint64_t change_x = magnitude(x.before, x.after);
            const std::uint64_t change_y = magnitude(y.before, y.after);
            return change_x != change_y ? change_x > change_y : x.tile < y.tile;
        });
        page.table({.id = "tile-change-table",
                    .caption = "Tiles by change of their busy cycles over the run (top " +
                               std::to_string(shown.size()) + " of the " + std::to_string(changes.size()) +
                               " whose busy cycles changed)",
                    .sortable = true},
                   {{"tile"}, {"before"}, {"after"}, {"change"}, {"change, % of before"}}, [&](TableRows& rows) {
                       for (const std::size_t i : shown) {
                           const TileChange& change = changes[i];
                           rows.add({{std::to_string(change.tile)},
                                     {std::to_string(change.before)},
                                     {std::to_string(change.after)},
                                     {change_text(change.before, change.after)},
                                     {change_share_text(change.before, change.after)}});
                       }
                   });
    });
}

// Relies on comparison.operations being ordered by change already, largest first. Unlike the phase
// and tile tables it does not sort: it takes the first rows as they come and scales the bars by
// the first entry.
void write_operation_changes(ReportPage& page, const korv_analysis::ProfileComparison& comparison, std::size_t top) {
    page.section("operation-changes", "Operations: what changed", [&] {
        const std::size_t shown = std::min(top, comparison.operations.size());
        // front() is undefined on an empty list, hence the 0, which no row then uses. If the first
        // entry were not the largest change, a later bar's fraction could exceed 1.
        const std::uint64_t most = comparison.operations.empty() ? 0
                                                                 : magnitude(comparison.operations.front().before_cycles,
                                                                             comparison.operations.front().after_cycles);
        page.table({.id = "operation-change-table",
                    .caption = "Operations by change, in cycles over the board (top " + std::to_string(shown) + " of " +
                               std::to_string(comparison.operations.size()) + "); click a header to sort",
                    .sortable = true,
                    .bar_header = "change, against the largest"},
                   {{"operation", false}, {"kind", false}, {"before"}, {"after"}, {"change"}, {"change, % of before"}},
                   [&](TableRows& rows) {
                       for (std::size_t i = 0; i < shown; ++i) {
                           const korv_analysis::OperationChange& operation = comparison.operations[i];
                           // Decided by samples and not by cycles, because an operation can have
                           // been sampled and still have 0 cycles. With samples in neither run it
                           // is neither new nor gone, and its figures are shown as they are.
                           const bool is_new = operation.before_samples == 0 && operation.after_samples != 0;
                           const bool is_gone = operation.after_samples == 0 && operation.before_samples != 0;
                           std::string share = change_share_text(operation.before_cycles, operation.after_cycles);
                           if (is_new || is_gone) {
                               share = is_new ? "new" : "gone";
                           }
                           // The side where the operation is missing gets a dash, while the change
                           // is still counted from or to 0. The bar's length has no sign, so its
                           // direction is passed separately: a change of 30 cycles against a
                           // largest of 120 fills a quarter, coloured as slower or faster.
                           rows.add({{terminal_text(operation.name)},
                                     {std::string(korv_package::to_string(operation.kind))},
                                     {is_new ? "-" : std::to_string(operation.before_cycles)},
                                     {is_gone ? "-" : std::to_string(operation.after_cycles)},
                                     {change_text(operation.before_cycles, operation.after_cycles)},
                                     {std::move(share)}},
                                    Bar{.fraction = ratio(magnitude(operation.before_cycles, operation.after_cycles), most),
                                        .kind = direction_class(operation.before_cycles, operation.after_cycles)});
                       }
                   });
    });
}

}  // namespace korv_view::detail
