// The sections of one run: headline, phases, straggler map, stragglers, tiles
// and operations (html_memory_sections.cpp writes the memory).

#include "html_report_sections.hpp"

#include <korv_analysis/counter_timeline.hpp>
#include "report_colours.hpp"
#include "report_pictures.hpp"
#include <korv_view/encode/text_table.hpp>


#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

namespace korv_view::detail {
namespace {

using korv_package::ProfileStepKind;

// The CSS classes of the kinds, as the style sheet colours them.
std::string_view kind_class(ProfileStepKind kind) {
    // The switch has no default, so a compiler that warns about unhandled enumerators points here
    // when a step kind is added. A value outside the four cases falls through to k-other. The
    // returned views refer to string literals and stay valid for as long as the program runs.
    switch (kind) {
        case ProfileStepKind::Compute: return "k-compute";
        case ProfileStepKind::Idle: return "k-idle";
        case ProfileStepKind::Synchronization: return "k-sync";
        case ProfileStepKind::Exchange: return "k-exchange";
    }
    return "k-other";
}

// Takes 64-bit counts; the totals held as Wide are written with decimal instead.
std::string text_of(std::uint64_t value) { return std::to_string(value); }

// A kind's board cycles as the time the mean tile spent on it, rounded to
// the nearest nanosecond, halves up (as `korv summary` gives it); 0 without tiles.
korv_analysis::Nanoseconds mean_time_per_tile(std::uint64_t cycles, const korv_analysis::ProfileSummary& summary) {
    // The divisor is the count of all tiles in the summary, not of those that spent cycles on the
    // kind, so a tile with none of it still lowers the mean.
    return korv_analysis::mean_tile_ns(cycles, summary.tiles.size(), summary.clock_hz);
}

// Both sides become double before the division, since an integer division would cut nearly every
// share down to 0. An empty whole gives 0, so a run without cycles draws nothing instead of
// passing NaN on to the pictures.
double ratio(Wide part, Wide whole) { return whole == 0 ? 0.0 : static_cast<double>(part) / static_cast<double>(whole); }

// Whole CSS pixels of a grid's picture: at least `least` and at most `most`
// pixels a cell, and no wider than the page.
double cell_pixels(std::size_t cells, double room, double least, double most) {
    // Returning early keeps the division below away from zero.
    if (cells == 0) {
        return most;
    }
    // Flooring gives cells of whole pixels, so they all come out equally wide. With room 1000 and
    // limits 1 to 16, 50 cells give 20, cut to 16, and 300 cells give 3. For 2000 cells the floor
    // is 0 and the lower limit wins: 1 pixel a cell, 2000 pixels in all. The clamp needs least to
    // be no greater than most.
    return std::clamp(std::floor(room / static_cast<double>(cells)), least, most);
}

// The viewBox strings further down spell these sizes out as plain numbers: 1000 wide, and 228 high
// for the phase chart, which is chart_top 8 plus chart_height 200 plus 20 for the labels. A change
// here has to be made there too, or the drawing is scaled or cut off.
constexpr double chart_width = 1000;
constexpr double chart_height = 200;
constexpr double chart_top = 8;

}  // namespace

void append_number(std::string& out, double value) {
    // NaN and infinity would be written as words, which are not valid in path data, so they become
    // 0.
    if (!std::isfinite(value)) {
        value = 0;
    }
    // to_chars ignores the locale, so the decimal separator is a point whatever the user's
    // settings; a comma would be read as a separator between two coordinates.
    std::array<char, 64> digits{};
    const auto written = std::to_chars(digits.data(), digits.data() + digits.size(), value, std::chars_format::fixed, 2);
    std::string_view text(digits.data(), static_cast<std::size_t>(written.ptr - digits.data()));
    // The fixed format with two decimals puts a point before the last two digits, so this loop
    // stops there at the latest and leaves the zeros of the whole part alone: 100.00 becomes 100.
    // and then, with the point removed below, 100.
    while (text.ends_with('0')) {
        text.remove_suffix(1);
    }
    if (text.ends_with('.')) {
        text.remove_suffix(1);
    }
    // A small negative value loses its digits but keeps its sign: -0.001 is written as -0.00,
    // trimmed to -0, and replaced by 0 here.
    out += text == "-0" ? "0" : text;
}

// Draws a colour bar with three labels above a line that says what is measured. The bar refers to
// its gradient by id, so the id has to be unique in the finished page; with a repeated id a legend
// could show another legend's colours.
void scale_legend(ReportPage& page, std::string_view id, std::span<const Rgb8> palette, std::string_view low,
                  std::string_view middle, std::string_view high, std::string_view what) {
    HtmlWriter& html = page.html();
    html.element("svg", {{"class", "legend"}, {"width", 420.0}, {"height", 48.0}, {"role", "img"},
                         {"aria-label", std::string(low) + " to " + std::string(high) + ": " + std::string(what)}},
                 [&] {
                     html.element("defs", {}, [&] {
                         html.element("linearGradient", {{"id", id}}, [&] {
                             // Nine stops sample the palette evenly and the browser blends between
                             // them. The last one, i = 8, reads palette[scale_steps], so the
                             // palette must hold at least scale_steps + 1 entries.
                             for (std::size_t i = 0; i <= 8; ++i) {
                                 const std::size_t entry = i * scale_steps / 8;
                                 html.empty_element("stop", {{"offset", static_cast<double>(i) / 8},
                                                             {"stop-color", colour_text(palette[entry])}});
                             }
                         });
                     });
                     html.empty_element("rect", {{"x", 10.0}, {"y", 2.0}, {"width", 400.0}, {"height", 12.0},
                                                 {"fill", "url(#" + std::string(id) + ")"}, {"class", "frame"}});
                     html.text_element("text", {{"x", 10.0}, {"y", 28.0}}, low);
                     html.text_element("text", {{"x", 210.0}, {"y", 28.0}, {"text-anchor", "middle"}}, middle);
                     html.text_element("text", {{"x", 410.0}, {"y", 28.0}, {"text-anchor", "end"}}, high);
                     html.text_element("text", {{"x", 10.0}, {"y", 44.0}}, what);
                 });
}

// Writes one key entry: a small coloured square followed by its text. The colour comes from the
// style sheet through the class, and the square is hidden from screen readers because the text
// beside it carries the meaning.
void swatch(ReportPage& page, std::string_view css_class, std::string_view text) {
    HtmlWriter& html = page.html();
    html.element("span", {{"class", "key"}}, [&] {
        html.element("svg", {{"width", 12.0}, {"height", 12.0}, {"aria-hidden", "true"}},
                     [&] { html.empty_element("rect", {{"class", css_class}, {"width", 12.0}, {"height", 12.0}}); });
        html.text(text);
    });
}

// Writes the run's main figures as a list of names and values, then a paragraph that defines the
// two that are not self-evident. The imbalance cost is also given as a share of run_cycles, so it
// can be read as the part of the run lost to waiting.
void write_run_headline(ReportPage& page, const RunView& view) {
    const korv_analysis::ProfileSummary& summary = view.run.summary;
    HtmlWriter& html = page.html();
    html.block("dl", {{"class", "facts"}}, [&] {
        // Writes a dt and its dd together, so a name cannot end up without its value or next to
        // another one's.
        const auto fact = [&](std::string_view name, const std::string& value) {
            html.text_element("dt", {}, name);
            html.text_element("dd", {}, value);
        };
        fact("clock", std::to_string(summary.clock_hz) + " Hz");
        fact("tiles", std::to_string(summary.tiles.size()));
        fact("phases", std::to_string(summary.phases.size()));
        fact("synchronizations", std::to_string(summary.synchronizations.size()));
        fact("samples", decimal(view.figures.samples));
        fact("run length", page.cycles_and_time(summary.run_cycles));
        fact("imbalance cost", page.cycles_and_time(summary.imbalance_cycles) + ", " +
                                   share_text(summary.imbalance_cycles, summary.run_cycles) + " of the run length");
    });
    page.paragraph(
        "Run length: from the earliest tile's first counter to the last sample's end, the run's time on the board. "
        "Imbalance cost: at each synchronization, how much later the last tile arrived than the mean arrival, summed "
        "over the synchronizations: how much sooner the run would end had the work before each one been balanced.");
}

// Shows the same four totals twice, as a stacked bar and as a table, both looping over one array
// so that their order agrees. The bar and the share column work on cycles summed over the tiles,
// while the time column is a mean per tile, so the times do not add up to the board's cycles.
void write_kinds(ReportPage& page, const korv_analysis::ProfileSummary& summary) {
    struct Kind {
        ProfileStepKind kind;
        std::uint64_t cycles;
    };
    // This order sets both the segments from left to right and the rows from top to bottom. A kind
    // added to the board's totals needs an entry here as well, or the segments stop short of the
    // right edge and the rows no longer add up to the total.
    const std::array<Kind, 4> kinds = {{{ProfileStepKind::Compute, summary.board.compute},
                                        {ProfileStepKind::Synchronization, summary.board.synchronization},
                                        {ProfileStepKind::Exchange, summary.board.exchange},
                                        {ProfileStepKind::Idle, summary.board.idle}}};
    const Wide total = total_of(summary.board);
    HtmlWriter& html = page.html();
    const std::string caption = "The board's cycles by kind, summed over its " + std::to_string(summary.tiles.size()) +
                                " tiles (100 % = every tile's cycles); the table's time is the mean time per tile";
    page.figure(caption, [&] {
        html.element("svg", {{"class", "kinds"}, {"width", chart_width}, {"height", 24.0}, {"viewBox", "0 0 1000 24"},
                             {"role", "img"}, {"aria-label", "the board's cycles by kind; the table below lists them"}},
                     [&] {
                         // Edges come from the running sum rather than from each kind's own share,
                         // so a segment starts where the one before it ended and rounding opens no
                         // gaps. With 600, 200, 150 and 50 cycles of 1000, the segments start at
                         // 0, 600, 800 and 950 and the last one ends at 1000.
                         Wide before = 0;
                         for (const Kind& kind : kinds) {
                             const double x = ratio(before, total) * chart_width;
                             before += kind.cycles;
                             const double width = ratio(before, total) * chart_width - x;
                             // A kind without cycles gets no rectangle, though it keeps its row in
                             // the table. With a total of 0 every ratio is 0 and the bar stays
                             // empty.
                             if (width > 0) {
                                 html.empty_element("rect", {{"class", kind_class(kind.kind)}, {"x", x}, {"y", 0.0},
                                                             {"width", width}, {"height", 24.0}});
                             }
                         }
                     });
        page.table({.id = "kinds", .caption = "Cycles by kind, summed over tiles"},
                   {{"kind", false}, {"cycles, summed over tiles"}, {"mean time per tile"},
                    {"share of the board's cycles"}},
                   [&](TableRows& rows) {
                       // The total's time adds up the column, as in the text summary;
                       // a run without tiles has no mean tile.
                       const auto time = [&](korv_analysis::Nanoseconds ns) {
                           return summary.tiles.empty() ? std::string("-") : time_text(ns);
                       };
                       // Adding the rounded rows can give another result than rounding the whole:
                       // 1.4 ns and 1.4 ns show as 1 and 1 and add up to 2, while 2.8 ns would
                       // round to 3. The column is meant to add up as printed.
                       korv_analysis::Nanoseconds total_ns = 0;
                       for (const Kind& kind : kinds) {
                           const korv_analysis::Nanoseconds ns = mean_time_per_tile(kind.cycles, summary);
                           total_ns += ns;
                           rows.add({{std::string(korv_package::to_string(kind.kind))},
                                     {text_of(kind.cycles)},
                                     {time(ns)},
                                     {share_text(kind.cycles, total)}});
                       }
                       rows.add({{"total"}, {decimal(total)}, {time(total_ns)}, {share_text(total, total)}});
                   });
    });
}

// Draws the phases as a chart and lists them in a folded table. Both read view.figures.least by
// position in summary.phases, so that list must run parallel to the phases and be at least as
// long.
void write_phases(ReportPage& page, const RunView& view) {
    const korv_analysis::ProfileSummary& summary = view.run.summary;
    HtmlWriter& html = page.html();
    page.section("phases", "Phases", [&] {
        // The code below divides by the number of phases and takes the first and the last one, so
        // an empty run has to leave here. The return ends just this section's body.
        if (summary.phases.empty()) {
            page.paragraph("The run has no phases.");
            return;
        }
        // Starting at 1 keeps the scale above zero when no phase has busy cycles. The label at the
        // top of the chart prints this same value.
        std::uint64_t most = 1;
        for (const korv_analysis::PhaseSummary& phase : summary.phases) {
            most = std::max(most, phase.longest_cycles);
        }
        // The columns share the full width whatever their number: 4 phases get 250 units each, and
        // 3000 phases a third of a unit each.
        const double width = chart_width / static_cast<double>(summary.phases.size());
        // SVG's y grows downwards, so more cycles give a smaller y. Zero lies on the baseline at
        // 208 and the largest phase at 8; with most at 400, a phase of 100 cycles lies at 208 - 50
        // = 158.
        const auto y = [&](std::uint64_t cycles) {
            return chart_top + chart_height - ratio(cycles, most) * chart_height;
        };
        // Each string collects the shapes of all phases, so the chart needs three path elements
        // however many phases there are, instead of several elements per phase.
        std::string balanced;
        std::string gap;
        std::string least;
        for (std::size_t p = 0; p < summary.phases.size(); ++p) {
            const korv_analysis::PhaseSummary& phase = summary.phases[p];
            // Computed from the index and not by adding widths to the rounded text, so the
            // rounding to two decimals does not build up along the chart.
            const double x = static_cast<double>(p) * width;
            // Capping the mean at the slowest tile's cycles keeps the orange bar above the blue
            // one; a larger mean would turn the orange bar upside down, over the blue.
            const std::uint64_t mean = std::min(phase.mean_cycles, phase.longest_cycles);
            // Appends one closed rectangle: move to the bottom left, up to the top, right by the
            // width, down to the bottom, close. The third of 4 phases with its top at half height
            // gives M500 208V108h250V208Z.
            const auto bar = [&](std::string& path, double top, double bottom) {
                path += 'M';
                append_number(path, x);
                path += ' ';
                append_number(path, bottom);
                path += 'V';
                append_number(path, top);
                path += 'h';
                append_number(path, width);
                path += 'V';
                append_number(path, bottom);
                path += 'Z';
            };
            // The two bars meet at y(mean): the blue one stands on the baseline and the orange one
            // continues to the slowest tile, so the pair together is as high as longest_cycles. A
            // perfectly even phase has an orange bar of no height.
            bar(balanced, y(mean), chart_top + chart_height);
            bar(gap, y(phase.longest_cycles), y(mean));
            // An open line across the column, without V or Z, because it marks a level and
            // encloses no area.
            least += 'M';
            append_number(least, x);
            least += ' ';
            append_number(least, y(view.figures.least[p]));
            least += 'h';
            append_number(least, width);
        }
        page.figure(
            "Each phase's busy cycles (every kind but Synchronization: the work, not the waiting), one column per "
            "phase in order: the mean over the phase's tiles in blue, from the mean up to the slowest tile (the "
            "imbalance) shaded orange, the least busy tile marked by a black line. The table below lists every phase.",
            [&] {
                html.element("div", {{"class", "chart"}, {"id", "phase-chart"}}, [&] {
                    // Without a fixed aspect ratio the drawing stretches along each axis by
                    // itself, so the element can be made wider without growing taller. The 20
                    // units under the baseline hold the phase labels.
                    html.element("svg", {{"width", chart_width}, {"height", chart_height + chart_top + 20},
                                         {"viewBox", "0 0 1000 228"}, {"preserveAspectRatio", "none"}, {"role", "img"},
                                         {"aria-label", "slowest, mean and least busy cycles of each phase"}},
                                 [&] {
                                     html.empty_element("path", {{"class", "balanced"}, {"d", balanced}});
                                     html.empty_element("path", {{"class", "gap"}, {"d", gap}});
                                     html.empty_element("path", {{"class", "least"}, {"d", least}});
                                     html.text_element("text", {{"x", 4.0}, {"y", 20.0}},
                                                       std::to_string(most) + " busy cycles of a tile");
                                     // The labels at both ends use the phases' own numbers, which
                                     // need not start at 0 or match their positions in the list.
                                     html.text_element("text", {{"x", 4.0}, {"y", 224.0}},
                                                       "phase " + std::to_string(summary.phases.front().phase));
                                     html.text_element("text", {{"x", 996.0}, {"y", 224.0}, {"text-anchor", "end"}},
                                                       "phase " + std::to_string(summary.phases.back().phase));
                                 });
                });
            });
        page.folded("phase-details", "Every phase (" + std::to_string(summary.phases.size()) + "): show the table", [&] {
            page.table(
                {.id = "phase-table",
                 .caption = "Every phase in busy cycles: its slowest tile and that tile's busy cycles, the mean and "
                            "least over the tiles with steps in the phase, the imbalance (slowest less mean), the "
                            "synchronization cycles summed over the tiles, and the operation the slowest tile spent "
                            "most busy cycles on (- when it only waited)",
                 .sortable = true},
                {{"phase"}, {"slowest tile"}, {"its busy cycles"}, {"mean"}, {"least"}, {"imbalance"},
                 {"imbalance, % of its busy cycles"}, {"synchronization cycles, summed over tiles"},
                 {"operation", false}},
                [&](TableRows& rows) {
                    for (std::size_t p = 0; p < summary.phases.size(); ++p) {
                        const korv_analysis::PhaseSummary& phase = summary.phases[p];
                        // The share in the row below divides by the slowest tile's cycles, not by
                        // the mean: with the slowest at 400 and the mean at 300, the imbalance is
                        // 100 and the share 25 %.
                        const std::uint64_t imbalance = imbalance_of(phase);
                        rows.add({{text_of(phase.phase)},
                                  {text_of(phase.longest_tile)},
                                  {text_of(phase.longest_cycles)},
                                  {text_of(phase.mean_cycles)},
                                  {text_of(view.figures.least[p])},
                                  {text_of(imbalance)},
                                  {share_text(imbalance, phase.longest_cycles)},
                                  {text_of(phase.wait_cycles)},
                                  {phase.operation.empty() ? std::string("-") : terminal_text(phase.operation)}});
                    }
                });
        });
    });
}

// Maps every phase and tile at once, so the pattern over time shows that the phase table and the
// straggler table sum up. The grid's size comes from view.run.cycles, while the summary is passed
// along to the picture for the colours.
void write_straggler_map(ReportPage& page, const RunView& view) {
    const korv_analysis::ProfileSummary& summary = view.run.summary;
    const korv_analysis::PhaseTileCycles& cycles = view.run.cycles;
    page.section("straggler-map", "Straggler map", [&] {
        // A grid without rows or without columns has no pixels to encode, so either one being
        // empty ends the section with a sentence.
        if (cycles.phases.empty() || cycles.tiles.empty()) {
            page.paragraph("The run has no cells to map.");
            return;
        }
        const double column = cell_pixels(cycles.phases.size(), chart_width, 1, 16);
        // Rows and columns are sized separately, so cells need not be square. With 100 tiles a row
        // is floor(7.2) = 7 pixels and the map 700 high; with more than 720 tiles it is 1 pixel
        // and the map grows beyond 720.
        const double row = cell_pixels(cycles.tiles.size(), 720, 1, 12);
        page.figure("Who the board waited for: one row per tile (in the summary's order), one column per phase. A "
                    "cell's colour is the tile's busy cycles in the phase above the phase's mean, as a share of the "
                    "phase's imbalance (slowest less mean): the palest at or below the mean, the darkest for the "
                    "phase's slowest tile, so that a tile that holds the board up phase after phase shows as a line. "
                    "Hover a cell for its figures, its waiting included. The phase table above and the stragglers "
                    "below sum the map up.",
                    [&] {
                        page.html().element("div", {{"class", "map"}, {"data-map", "straggler"}}, [&] {
                            page.png("straggler-cells", straggler_map(summary, cycles), sequential_palette(),
                                     "straggler map: each tile's busy cycles above its phase's mean, as a share of "
                                     "the phase's imbalance",
                                     column * static_cast<double>(cycles.phases.size()),
                                     row * static_cast<double>(cycles.tiles.size()));
                        });
                        page.html().element("div", {{"class", "keys"}}, [&] {
                            scale_legend(page, "straggler-map-scale", sequential_palette(), "0 % (the mean or less)",
                                         "50 %", "100 % (the slowest)",
                                         "busy cycles above the phase's mean, % of the phase's imbalance");
                            // Cells without cycles need their own key, since the palest end of the
                            // scale already stands for a tile that did work but no more than the
                            // mean.
                            swatch(page, "absent", "no cycles in the phase");
                        });
                    });
    });
}

// Ranks tiles by how long the board waited for them, first as a picture of the board and then as a
// table limited to top rows. The picture covers the whole board, the table just tiles that arrived
// last at least once.
void write_stragglers(ReportPage& page, const RunView& view, std::size_t top) {
    const korv_analysis::ProfileSummary& summary = view.run.summary;
    const RunFigures& figures = view.figures;
    page.section("stragglers", "Stragglers", [&] {
        if (summary.tiles.empty()) {
            page.paragraph("The run has no tiles.");
            return;
        }
        // Collected in the same pass: the largest lateness, which labels the dark end of the
        // legend, and the candidates for the table.
        std::uint64_t most = 0;
        std::vector<std::size_t> waited_for;  // the tiles that arrived last at a synchronization
        for (std::size_t t = 0; t < summary.tiles.size(); ++t) {
            most = std::max(most, summary.tiles[t].lateness_cycles);
            // The count of last arrivals decides, not the lateness, so a tile that was last with a
            // lateness of 0 still qualifies.
            if (summary.tiles[t].last_arrivals != 0) {
                waited_for.push_back(t);
            }
        }
        const IndexedImage board = straggler_board(view.board_order, summary);
        // One size serves both directions, which keeps the tiles square. A board 64 tiles wide
        // gets 15 pixels a tile, 960 in all; one 300 wide would get 3 but is held at 4, which
        // makes it 1200 wide.
        const double cell = cell_pixels(board.width, chart_width, 4, 15);
        page.figure("Who the board waited for: the board by physical tile number, row by row as the memory map lays "
                    "it out, each tile coloured by its lateness: at every synchronization it arrived last at, how "
                    "much later than the mean arrival, summed. Hover a tile for its figures.",
                    [&] {
                        page.html().element("div", {{"class", "map"}, {"data-map", "board"}}, [&] {
                            page.png("straggler-board", board, sequential_palette(),
                                     "the board, each tile coloured by its lateness at the synchronizations",
                                     cell * board.width, cell * board.height);
                        });
                        page.html().element("div", {{"class", "keys"}}, [&] {
                            scale_legend(page, "straggler-scale", sequential_palette(), "0", "",
                                         std::to_string(most) + " cycles",
                                         "lateness: cycles after the mean arrival, summed");
                        });
                    });
        // Checked after the figure, so a run without synchronizations still shows its board and
        // leaves out just the table.
        if (waited_for.empty()) {
            page.paragraph("No tile arrived last at a synchronization: the run has none.");
            return;
        }
        const std::vector<std::size_t> shown =
            top_indices(waited_for, top, [&](std::size_t ia, std::size_t ib) {
                const korv_analysis::TileSummary& a = summary.tiles[ia];
                const korv_analysis::TileSummary& b = summary.tiles[ib];
                if (a.lateness_cycles != b.lateness_cycles) {
                    return a.lateness_cycles > b.lateness_cycles;
                }
                // Equal lateness is settled by the physical tile number, so the order of the rows
                // does not vary between reports of the same run.
                return a.physical_tile < b.physical_tile;
            });
        page.table({.id = "straggler-table",
                    .caption = "Tiles the board waited for, by lateness (top " + std::to_string(shown.size()) +
                               " of the " + std::to_string(waited_for.size()) +
                               " that arrived last at a synchronization), with the phases of uneven work in which "
                               "each was the slowest in busy cycles",
                    .sortable = true},
                   {{"tile"}, {"synchronizations as last"}, {"lateness cycles"}, {"lateness, % of the run length"},
                    {"phases as the slowest"}, {"synchronization cycles"}},
                   [&](TableRows& rows) {
                       for (const std::size_t k : shown) {
                           const std::size_t t = waited_for[k];
                           const korv_analysis::TileSummary& tile = summary.tiles[t];
                           rows.add({{text_of(tile.physical_tile)},
                                     {std::to_string(tile.last_arrivals)},
                                     {text_of(tile.lateness_cycles)},
                                     {share_text(tile.lateness_cycles, summary.run_cycles)},
                                     {text_of(figures.slowest_count[t])},
                                     {text_of(tile.cycles.synchronization)}});
                       }
                   });
    });
}

// The picture and the table both follow view.column_order, so the table's rows are the leftmost
// columns of the picture. The order holds positions in summary.tiles, not physical tile numbers,
// and is used as given without sorting again.
void write_tiles(ReportPage& page, const RunView& view, std::size_t top) {
    const korv_analysis::ProfileSummary& summary = view.run.summary;
    page.section("tiles", "Tiles", [&] {
        if (summary.tiles.empty()) {
            page.paragraph("The run has no tiles.");
            return;
        }
        page.figure("Every tile's cycles over the run by kind as a stacked column, tiles sorted by total cycles, most first: compute "
                    "at the bottom, then exchange, synchronization and idle. Hover a column for its figures.",
                    [&] {
                        page.html().element("div", {{"class", "map"}, {"data-map", "columns"}}, [&] {
                            // The picture is stretched or squeezed to the chart's width whatever
                            // the number of tiles, while its height is exactly doubled.
                            page.png("tile-columns", tile_columns(summary, view.column_order), kind_palette(),
                                     "every tile's cycles by kind, sorted by total", chart_width,
                                     static_cast<double>(tile_column_height) * 2);
                        });
                        page.html().element("div", {{"class", "keys"}}, [&] {
                            // The keys take their colours from the style sheet but the picture
                            // takes them from kind_palette(), so a colour changed in one has to be
                            // changed in the other. They are listed in the order in which the
                            // columns are stacked, from the bottom up.
                            swatch(page, "k-compute", "Compute");
                            swatch(page, "k-exchange", "Exchange");
                            swatch(page, "k-sync", "Synchronization");
                            swatch(page, "k-idle", "Idle");
                        });
                    });
        // Limits the loop below to the entries that exist when top exceeds the number of tiles.
        const std::size_t shown = std::min(top, view.column_order.size());
        page.table({.id = "tile-table",
                    .caption = "Tiles by total cycles over the run (top " + std::to_string(shown) + " of " +
                               std::to_string(summary.tiles.size()) + ")",
                    .sortable = true},
                   {{"tile"}, {"compute"}, {"exchange"}, {"synchronization"}, {"idle"}, {"total"},
                    {"synchronization, % of the tile's cycles"}},
                   [&](TableRows& rows) {
                       for (std::size_t k = 0; k < shown; ++k) {
                           const korv_analysis::TileSummary& tile = summary.tiles[view.column_order[k]];
                           rows.add({{text_of(tile.physical_tile)},
                                     {text_of(tile.cycles.compute)},
                                     {text_of(tile.cycles.exchange)},
                                     {text_of(tile.cycles.synchronization)},
                                     {text_of(tile.cycles.idle)},
                                     {decimal(total_of(tile.cycles))},
                                     {share_text(tile.cycles.synchronization, total_of(tile.cycles))}});
                       }
                   });
    });
}

// Lists the operations in the order the summary holds them, each with a bar that compares it with
// the first. A run without operations gets the table's header and no rows.
void write_operations(ReportPage& page, const korv_analysis::ProfileSummary& summary, std::size_t top) {
    page.section("operations", "Operations", [&] {
        const std::size_t shown = std::min(top, summary.operations.size());
        // Shares are taken of all the board's cycles and not of the operations listed, so the rows
        // shown need not add up to 100 %.
        const Wide total = total_of(summary.board);
        // The first operation sets the full length of the bars, which relies on the summary
        // listing operations by falling cycles; in another order a fraction could exceed 1. With
        // 800 cycles first, an operation of 200 gets a bar of 0.25. The check for an empty list is
        // needed because front() on an empty vector is undefined.
        const std::uint64_t most = summary.operations.empty() ? 0 : summary.operations.front().cycles;
        page.table({.id = "operation-table",
                    .caption = "Operations by cycles, summed over the board's tiles (top " + std::to_string(shown) + " of " +
                               std::to_string(summary.operations.size()) + "); click a header to sort",
                    .sortable = true,
                    .bar_header = "cycles, against the most"},
                   {{"operation", false}, {"kind", false}, {"samples"}, {"cycles"}, {"share of the board's cycles"}},
                   [&](TableRows& rows) {
                       for (std::size_t i = 0; i < shown; ++i) {
                           const korv_analysis::OperationSummary& operation = summary.operations[i];
                           rows.add({{terminal_text(operation.name)},
                                     {std::string(korv_package::to_string(operation.kind))},
                                     {std::to_string(operation.samples)},
                                     {text_of(operation.cycles)},
                                     {share_text(operation.cycles, total)}},
                                    Bar{.fraction = ratio(operation.cycles, most), .kind = kind_class(operation.kind)});
                       }
                   });
    });
}

}  // namespace korv_view::detail
