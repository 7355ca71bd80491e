// The report's sections on why the board waits: what to look at first, the
// lateness charged to kernels and operations, and its change between runs.

#include "finding_text.hpp"
#include "html_report_sections.hpp"
#include "report_text.hpp"

#include <korv_analysis/memory_summary.hpp>
#include <korv_analysis/profile_comparison.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace korv_view::detail {
namespace {

// Zero is returned for a zero whole because 0.0 / 0.0 would give NaN, which the callers would pass
// on as a bar's width. Both counts are cast before dividing, since integer division would cut a
// part below the whole to 0: 30 of 120 gives 0.25.
double lateness_ratio(std::uint64_t part, std::uint64_t whole) {
    return whole == 0 ? 0.0 : static_cast<double>(part) / static_cast<double>(whole);
}

// An empty name becomes the dash that the paragraph in write_waiting explains; other names go
// through terminal_text first.
std::string name_or_dash(const std::string& name) { return name.empty() ? std::string("-") : terminal_text(name); }

// A table of causes (or cause kernels) with a bar of lateness against the
// most: the bar chart of lateness by cause.
void cause_table(ReportPage& page, std::string_view id, std::string_view what,
                 const std::vector<korv_analysis::CauseSummary>& list, std::uint64_t imbalance, std::size_t top) {
    // Clamping to the list's size keeps the row loop in bounds, and the caption reports the same
    // number: top 10 with 4 causes reads "top 4 of 4".
    const std::size_t shown = std::min(top, list.size());
    // The first entry is taken as the largest, so the list must arrive ordered by lateness, the
    // most first; in another order a fraction could exceed 1. The empty check is needed because
    // front() on an empty vector is undefined.
    const std::uint64_t most = list.empty() ? 0 : list.front().lateness_cycles;
    // An empty list still yields a table, with its caption and no rows, whereas cause_chart draws
    // nothing then.
    page.table({.id = id,
                .caption = "Waiting by " + std::string(what) + ": lateness charged, in cycles (top " +
                           std::to_string(shown) + " of " + std::to_string(list.size()) + "); click a header to sort",
                .sortable = true,
                .bar_header = "lateness, against the most"},
               {{what, false}, {"synchronizations"}, {"last tiles"}, {"lateness"}, {"share of the imbalance cost"}},
               [&](TableRows& rows) {
                   // The bar and the last column measure against different wholes. With 400 cycles
                   // on the first cause and an imbalance of 1000, a cause of 100 gets a bar
                   // fraction of 0.25, while its share is worked out from 100 of 1000.
                   for (std::size_t i = 0; i < shown; ++i) {
                       const korv_analysis::CauseSummary& cause = list[i];
                       rows.add({{name_or_dash(cause.name)},
                                 {std::to_string(cause.synchronizations)},
                                 {std::to_string(cause.tiles)},
                                 {std::to_string(cause.lateness_cycles)},
                                 {share_text(cause.lateness_cycles, imbalance)}},
                                Bar{.fraction = lateness_ratio(cause.lateness_cycles, most), .kind = "k-sync"});
                   }
               });
}

// A bar per cause, its lateness against the most: the chart the table under
// it lists.
void cause_chart(ReportPage& page, const std::vector<korv_analysis::CauseSummary>& list, std::size_t top) {
    // This must agree with the 1000 written out in view_box below, or the drawing would be scaled
    // away from its stated width.
    constexpr double width = 1000;
    constexpr double label_width = 300;  // the causes' names, left of the bars
    constexpr double value_width = 90;   // the lateness, right of them
    constexpr double row = 18;
    const std::size_t shown = std::min(top, list.size());
    // With no causes, or a top of zero, the whole figure is left out. The return also makes the
    // front() call below valid.
    if (shown == 0) {
        return;
    }
    const std::uint64_t most = list.front().lateness_cycles;
    const double height = row * static_cast<double>(shown);
    // The cast drops the decimals that std::to_string would print for a double, so five rows give
    // "0 0 1000 90". It loses nothing while the row height is a whole number.
    const std::string view_box = "0 0 1000 " + std::to_string(static_cast<std::uint64_t>(height));
    HtmlWriter& html = page.html();
    page.figure("Lateness charged to each operation, the most first (top " + std::to_string(shown) + " of " +
                    std::to_string(list.size()) + "); the table below lists the same",
                [&] {
                    html.element("svg", {{"id", "wait-cause-chart"}, {"class", "causes"}, {"width", width},
                                         {"height", height}, {"viewBox", view_box}, {"role", "img"},
                                         {"aria-label", "the lateness charged to each operation, as bars"}},
                                 [&] {
                                     for (std::size_t i = 0; i < shown; ++i) {
                                         const korv_analysis::CauseSummary& cause = list[i];
                                         const double y = row * static_cast<double>(i);
                                         // The first cause fills the 610 units left between labels
                                         // and values (1000 - 300 - 90); one with half its
                                         // lateness gets 305.
                                         const double bar = lateness_ratio(cause.lateness_cycles, most) *
                                                            (width - label_width - value_width);
                                         // The name is cut to a limit of 45 to keep it in the
                                         // label column, as SVG text does not wrap and would run
                                         // on under the bar. The y of a text is its baseline,
                                         // hence 13 down in a row of 18.
                                         html.text_element("text", {{"x", 0.0}, {"y", y + 13}},
                                                           truncated_text(name_or_dash(cause.name), 45));
                                         // A cause with no lateness keeps its name and its 0 but
                                         // gets no rectangle.
                                         if (bar > 0) {
                                             // Starting 3 down and being 6 shorter than the row
                                             // leaves a 12-unit bar with a gap of 3 above and
                                             // below.
                                             html.empty_element("rect", {{"class", "k-sync"}, {"x", label_width},
                                                                         {"y", y + 3}, {"width", bar},
                                                                         {"height", row - 6}});
                                         }
                                         // The number follows the end of its own bar. For the
                                         // longest bar that is 300 + 610 + 6 = 916, which leaves
                                         // 84 units for the digits.
                                         html.text_element("text", {{"x", label_width + bar + 6}, {"y", y + 13}},
                                                           std::to_string(cause.lateness_cycles));
                                     }
                                 });
                });
}

// The findings, each linked to the sections that show it.
void write_finding_list(ReportPage& page, const korv_analysis::ProfileSummary& summary, std::size_t top) {
    HtmlWriter& html = page.html();
    // Having no findings has two meanings, told apart by the imbalance: zero cycles means there
    // was no waiting to explain, otherwise there was waiting but nothing to single out.
    if (summary.findings.empty()) {
        page.paragraph(summary.imbalance_cycles == 0
                           ? "Nothing: no synchronization's last tile arrived after the mean."
                           : "No kernel's work and no tile stands out: the waiting tables say what the board "
                             "waited for.");
        return;
    }
    const std::size_t shown = std::min(top, summary.findings.size());
    // A top of zero would otherwise leave an empty list in the page.
    if (shown == 0) {
        return;
    }
    html.block("ol", {{"id", "finding-list"}}, [&] {
        for (std::size_t i = 0; i < shown; ++i) {
            const korv_analysis::Finding& finding = summary.findings[i];
            html.block("li", {}, [&] {
                // The finding's text is continued by ". See ", so it should not bring its own full
                // stop.
                html.text(terminal_text(finding_text(finding, summary)));
                html.text(". See ");
                // The link targets are fixed strings that must match the ids of the sections they
                // point to; "#waiting" is the one write_waiting opens. Renaming an id there breaks
                // the link without any compile error.
                if (finding.kind == korv_analysis::FindingKind::Imbalance) {
                    html.text_element("a", {{"href", "#phases"}}, "its phases in the phase chart");
                    html.text(", ");
                    html.text_element("a", {{"href", "#straggler-map"}}, "the straggler map");
                    html.text(" and ");
                    html.text_element("a", {{"href", "#waiting"}}, "the waiting by kernel");
                } else {
                    html.text_element("a", {{"href", "#stragglers"}}, "the stragglers");
                }
                html.text(".");
            });
        }
    });
}

// How close the fullest tile comes to its window, linked to the memory section.
void write_fullest_tile_line(ReportPage& page, const korv_analysis::MemorySummary& memory) {
    HtmlWriter& html = page.html();
    html.block("p", {{"id", "finding-memory"}}, [&] {
        if (!memory.fullest) {
            html.text("Memory: the memory profile has no tiles.");
            return;
        }
        // The fullest field holds a position in tiles, not a tile number; the numbers printed come
        // from the entry itself. at() throws if the position is out of range.
        const korv_analysis::TileMemorySummary& fullest = memory.tiles.at(*memory.fullest);
        html.text("Memory: the fullest tile, logical " + std::to_string(fullest.logical_tile) + " (physical " +
                  std::to_string(fullest.physical_tile) + "), peaks at " + std::to_string(fullest.peak_live_bytes) +
                  " live bytes, " + share_text(fullest.peak_live_bytes, memory.memory_size) + " of its " +
                  std::to_string(memory.memory_size) + "-byte window, at moment " +
                  std::to_string(fullest.peak_moment) + ". See ");
        html.text_element("a", {{"href", "#memory"}}, "the memory");
        html.text(".");
    });
}

}  // namespace

// A null memory means there is no memory profile to report, and its line is left out. Otherwise
// the line follows the findings even when that list is empty or top is zero, because the early
// returns leave write_finding_list alone.
void write_findings(ReportPage& page, const korv_analysis::ProfileSummary& summary,
                    const korv_analysis::MemorySummary* memory, std::size_t top, std::string_view title) {
    page.section("findings", title, [&] {
        write_finding_list(page, summary, top);
        if (memory != nullptr) {
            write_fullest_tile_line(page, *memory);
        }
    });
}

void write_waiting(ReportPage& page, const korv_analysis::ProfileSummary& summary, std::size_t top) {
    page.section("waiting", "Why the board waits", [&] {
        page.paragraph(
            "Each synchronization's lateness (its last tile's arrival less the mean arrival) is charged to the "
            "operation and to the kernel on which its last tile spent the most busy cycles since its previous "
            "synchronization; - stands for a superstep with no busy step, or (kernels) with none that names one.");
        // Both tables divide the same lateness, once by kernel and once by operation, so their
        // shares are each taken of the full imbalance and must not be added together.
        cause_table(page, "wait-kernel-table", "kernel", summary.kernels, summary.imbalance_cycles, top);
        // The chart gets the same list and the same top as the table after it, which keeps their
        // rows in step as its caption promises.
        cause_chart(page, summary.causes, top);
        cause_table(page, "wait-cause-table", "operation", summary.causes, summary.imbalance_cycles, top);
    });
}

void write_wait_changes(ReportPage& page, const korv_analysis::ProfileComparison& comparison, std::size_t top) {
    page.section("waiting-changes", "Waiting by change", [&] {
        // One pass per grouping writes both tables into the same section. The tuples carry
        // pointers so that the comparison's vectors are not copied.
        for (const auto& [id, what, list] :
             {std::tuple<std::string_view, std::string_view, const std::vector<korv_analysis::CauseChange>*>{"wait-kernel-changes", "kernel", &comparison.kernels},
              std::tuple<std::string_view, std::string_view, const std::vector<korv_analysis::CauseChange>*>{"wait-cause-changes", "operation", &comparison.causes}}) {
            // The comparison is const, so pointers to its entries are sorted instead of the
            // entries. They stay valid as long as its vectors are not changed.
            std::vector<const korv_analysis::CauseChange*> ranked;
            for (const korv_analysis::CauseChange& change : *list) {
                ranked.push_back(&change);
            }
            // Sorting comes before the cut to top, so the rows kept are the first by change,
            // whatever order the comparison holds them in. The sort is not stable: entries the
            // comparator treats as equal may land in either order.
            std::ranges::sort(ranked, [](const auto* a, const auto* b) {
                return korv_analysis::by_change_of_lateness(*a, *b);
            });
            const std::size_t shown = std::min(top, ranked.size());
            page.table({.id = id,
                        .caption = "Lateness charged by " + std::string(what) + ", by change, in cycles (top " +
                                   std::to_string(shown) + " of " + std::to_string(ranked.size()) + ")",
                        .sortable = true},
                       {{what, false}, {"before"}, {"after"}, {"change"}, {"syncs before"}, {"syncs after"}},
                       [&](TableRows& rows) {
                           for (std::size_t i = 0; i < shown; ++i) {
                               const korv_analysis::CauseChange& change = *ranked[i];
                               // The cells follow the order of the headers above, so a column
                               // added or moved must be changed in both places.
                               rows.add({{name_or_dash(change.name)},
                                         {std::to_string(change.before_lateness_cycles)},
                                         {std::to_string(change.after_lateness_cycles)},
                                         {change_text(change.before_lateness_cycles, change.after_lateness_cycles)},
                                         {std::to_string(change.before_synchronizations)},
                                         {std::to_string(change.after_synchronizations)}});
                           }
                       });
        }
    });
}

}  // namespace korv_view::detail
