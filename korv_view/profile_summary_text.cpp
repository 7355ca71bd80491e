// The plain-text report of a ProfileSummary, for a terminal.

#include <korv_view/profile_summary.hpp>

#include "finding_text.hpp"
#include "report_text.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <ios>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace korv_view {
namespace {

using korv_analysis::KindCycles;
using korv_analysis::OperationSummary;
using korv_analysis::PhaseSummary;
using korv_analysis::ProfileSummary;
using korv_analysis::TileSummary;
using korv_analysis::cycles_to_ns;

using detail::Align;
using detail::decimal;
using korv_analysis::Nanoseconds;
using detail::share_text;
using detail::TextTable;
using detail::time_text;
using detail::top_indices;
using detail::Wide;
using detail::write_table;
using detail::write_title;

// Widens the first operand before adding, so each later addition is also done in Wide. With
// compute at 2^64 - 1 and idle at 1 the sum is 2^64, where a 64-bit sum would wrap to 0 and spoil
// each share taken of it. A new kind in KindCycles has to be added here as well as to the rows of
// write_kinds, or the rows and the total will disagree.
Wide total_of(const KindCycles& cycles) {
    return Wide{cycles.compute} + cycles.idle + cycles.synchronization + cycles.exchange;
}

void write_run(std::string& out, const ProfileSummary& summary) {
    TextTable table({{"figure", Align::Left},
                     {"cycles", Align::Right},
                     {"time", Align::Right},
                     {"% of run length", Align::Right}});
    // Derives a row's time and share from its cycle count alone. The conversion uses clock_hz,
    // which write_profile_summary has already refused if zero.
    const auto add = [&](std::string name, std::uint64_t cycles) {
        table.add_row({std::move(name), std::to_string(cycles),
                       time_text(cycles_to_ns(cycles, summary.clock_hz)),
                       share_text(cycles, summary.run_cycles)});
    };
    // This row's share is of itself; it is the base for the next row, where 50 cycles of imbalance
    // in a run of 1000 are 5%.
    add("run length", summary.run_cycles);
    add("imbalance cost", summary.imbalance_cycles);
    out += "\nThe run\n";
    write_table(out, table);
    out += "run length: the board's span, from the earliest first counter to the latest sample end\n";
    out += "imbalance cost: over " + std::to_string(summary.synchronizations.size()) +
           " synchronizations, how much later the last tile arrived than the mean tile\n";
}

void write_kinds(std::string& out, const ProfileSummary& summary) {
    struct Row {
        korv_package::ProfileStepKind kind;
        std::uint64_t cycles;
    };
    // Pairs each kind with its own field of the board's cycles and fixes the print order, which is
    // independent of the order in which total_of adds.
    const Row rows[] = {{korv_package::ProfileStepKind::Compute, summary.board.compute},
                        {korv_package::ProfileStepKind::Synchronization, summary.board.synchronization},
                        {korv_package::ProfileStepKind::Exchange, summary.board.exchange},
                        {korv_package::ProfileStepKind::Idle, summary.board.idle}};
    // Serves both as the base of each row's share and as the figure in the last row, so the two
    // can't drift apart.
    const Wide total = total_of(summary.board);
    const std::size_t tiles = summary.tiles.size();
    TextTable table({{"kind", Align::Left},
                     {"cycles", Align::Right},
                     {"time per tile", Align::Right},
                     {"% of all", Align::Right}});
    // The total's time is the sum of the times above it, so that the column
    // adds up (and a made-up summary whose kinds pass 2^64 cycles still prints).
    Nanoseconds total_ns = 0;
    // A mean over no tiles means nothing, so with an empty tile list the column shows a dash in
    // each row, the total included.
    const auto time = [&](Nanoseconds ns) { return tiles == 0 ? std::string("-") : time_text(ns); };
    for (const Row& row : rows) {
        const Nanoseconds ns = korv_analysis::mean_tile_ns(row.cycles, tiles, summary.clock_hz);
        total_ns += ns;
        table.add_row({std::string(korv_package::to_string(row.kind)), std::to_string(row.cycles), time(ns),
                       share_text(row.cycles, total)});
    }
    // Printed through decimal because std::to_string has no overload for a type wider than the
    // built-in integers.
    table.add_row({"total", decimal(total), time(total_ns), share_text(total, total)});
    out += "\nCycles by kind, summed over tiles (time per tile: the mean tile's)\n";
    write_table(out, table);
}

void write_phases(std::string& out, const ProfileSummary& summary, std::size_t top) {
    // A made-up summary may give a mean above the longest: no imbalance then.
    const auto imbalance = [](const PhaseSummary& phase) {
        // The counts are unsigned, so a plain subtraction would wrap to a huge number when the
        // mean is the larger. A longest of 100 with a mean of 80 gives 20; with a mean of 120 the
        // clamp gives 0.
        return phase.longest_cycles - std::min(phase.mean_cycles, phase.longest_cycles);
    };
    // Holds indices into summary.phases, not copies. The largest imbalance comes first and equal
    // ones go by phase number, so that phases 3 and 7, both at 20 cycles, print in that order on
    // each run.
    const std::vector<std::size_t> shown =
        top_indices(summary.phases, top, [&](const PhaseSummary& a, const PhaseSummary& b) {
            const std::uint64_t lost_a = imbalance(a);
            const std::uint64_t lost_b = imbalance(b);
            return lost_a != lost_b ? lost_a > lost_b : a.phase < b.phase;
        });
    // No mean column: the imbalance is the slowest tile's cycles above it,
    // and the line keeps room for the operation.
    TextTable table({{"phase", Align::Right},
                     {"slowest tile", Align::Right},
                     {"its busy cycles", Align::Right},
                     {"above the mean", Align::Right},
                     {"% of busy", Align::Right},
                     {"its operation", Align::Left}});
    for (const std::size_t index : shown) {
        const PhaseSummary& phase = summary.phases[index];
        // The share is of the slowest tile's busy cycles, not of the mean: 100 busy cycles, 20 of
        // them above the mean, give 20%. A phase with no operation name gets a dash so that its
        // cell isn't blank.
        table.add_row({std::to_string(phase.phase), std::to_string(phase.longest_tile),
                       std::to_string(phase.longest_cycles), std::to_string(imbalance(phase)),
                       share_text(imbalance(phase), phase.longest_cycles),
                       phase.operation.empty() ? std::string("-") : detail::terminal_text(phase.operation)});
    }
    write_title(out, "Phases by imbalance of busy cycles (all but Synchronization)", shown.size(),
                summary.phases.size());
    write_table(out, table, 5);
}

void write_operations(std::string& out, const ProfileSummary& summary, std::size_t top) {
    // The summary lists its operations most cycles first.
    const std::size_t shown = std::min(top, summary.operations.size());
    // The base is the cycles of the whole board, not of the rows shown, so the shares needn't add
    // up to 100% when top cuts the list.
    const Wide total = total_of(summary.board);
    TextTable table({{"operation", Align::Left},
                     {"kind", Align::Left},
                     {"samples", Align::Right},
                     {"cycles", Align::Right},
                     {"% of all", Align::Right}});
    for (std::size_t index = 0; index < shown; ++index) {
        const OperationSummary& operation = summary.operations[index];
        table.add_row({detail::terminal_text(operation.name), std::string(korv_package::to_string(operation.kind)),
                       std::to_string(operation.samples), std::to_string(operation.cycles),
                       share_text(operation.cycles, total)});
    }
    write_title(out, "Operations by cycles, summed over tiles", shown, summary.operations.size());
    write_table(out, table, 0);
}

void write_late_tiles(std::string& out, const ProfileSummary& summary, std::size_t top) {
    // Filtered copies of the tiles that arrived last at least once. The indices in shown refer to
    // this vector and not to summary.tiles, and the title counts its size, so tiles that held
    // nobody up aren't reported as left out.
    std::vector<TileSummary> late;
    for (const TileSummary& tile : summary.tiles) {
        if (tile.last_arrivals != 0) {
            late.push_back(tile);
        }
    }
    // Most lateness first; equal lateness goes by tile number to keep the order fixed.
    const std::vector<std::size_t> shown = top_indices(late, top, [](const TileSummary& a, const TileSummary& b) {
        if (a.lateness_cycles != b.lateness_cycles) {
            return a.lateness_cycles > b.lateness_cycles;
        }
        return a.physical_tile < b.physical_tile;
    });
    TextTable table({{"tile", Align::Right},
                     {"synchronizations as last", Align::Right},
                     {"lateness", Align::Right},
                     {"% of run length", Align::Right}});
    for (const std::size_t index : shown) {
        const TileSummary& tile = late[index];
        table.add_row({std::to_string(tile.physical_tile), std::to_string(tile.last_arrivals),
                       std::to_string(tile.lateness_cycles), share_text(tile.lateness_cycles, summary.run_cycles)});
    }
    write_title(out, "Tiles the board waited for, by lateness in cycles", shown.size(), late.size());
    write_table(out, table);
    // The legend explains a column, so it is left out when the table has no rows.
    if (!shown.empty()) {
        out += "lateness: at each synchronization the tile arrived last at, its arrival less the mean arrival\n";
    }
}

void write_tiles(std::string& out, const ProfileSummary& summary, std::size_t top) {
    // Ranks by absolute cycles in synchronization, not by the share printed beside them, so the
    // percentages may not fall steadily down the table. Ties go by tile number.
    const std::vector<std::size_t> shown =
        top_indices(summary.tiles, top, [](const TileSummary& a, const TileSummary& b) {
            if (a.cycles.synchronization != b.cycles.synchronization) {
                return a.cycles.synchronization > b.cycles.synchronization;
            }
            return a.physical_tile < b.physical_tile;
        });
    TextTable table({{"tile", Align::Right},
                     {"synchronization", Align::Right},
                     {"% of its cycles", Align::Right},
                     {"compute", Align::Right},
                     {"exchange", Align::Right}});
    for (const std::size_t index : shown) {
        const TileSummary& tile = summary.tiles[index];
        // The share is of this tile's own cycles, idle ones included although they have no column.
        // With synchronization 30, compute 50, exchange 10 and idle 10 it is 30%, while the
        // columns shown add up to 90.
        table.add_row({std::to_string(tile.physical_tile), std::to_string(tile.cycles.synchronization),
                       share_text(tile.cycles.synchronization, total_of(tile.cycles)),
                       std::to_string(tile.cycles.compute), std::to_string(tile.cycles.exchange)});
    }
    write_title(out, "Tiles by time in synchronization, in cycles", shown.size(),
                summary.tiles.size());
    write_table(out, table);
}

// `text` as lines within the line width, broken at spaces, the first after
// `lead` and the rest indented as far.
void write_wrapped(std::string& out, std::string_view lead, std::string_view text) {
    // As many spaces as the lead has characters, so "10. " indents the following lines by four and
    // the text stays aligned.
    const std::string indent(lead.size(), ' ');
    std::string line(lead);
    std::size_t at = 0;
    bool first_word = true;
    while (at < text.size()) {
        const std::size_t space = text.find(' ', at);
        const std::string_view word = text.substr(at, space == std::string_view::npos ? text.size() - at : space - at);
        // Steps over one space only. A doubled space therefore yields an empty word, which keeps
        // both spaces within a line, and each pass moves forward, so the loop ends.
        at = space == std::string_view::npos ? text.size() : space + 1;
        // The 1 is the joining space: if line_width were 80, a line of 74 would still take a word
        // of 5 but not one of 6. The first_word test lets a word longer than the width stand whole
        // on its line instead of first emitting a line that holds only the lead or indent. Lengths
        // are in bytes, not in columns on screen.
        if (!first_word && line.size() + 1 + word.size() > detail::line_width) {
            out += line + '\n';
            line = indent;
            first_word = true;
        }
        if (!first_word) {
            line += ' ';
        }
        line += word;
        first_word = false;
    }
    // The loop writes a line only when the next word doesn't fit, so the last one is still pending
    // here. Empty text gives the lead alone.
    out += line + '\n';
}

void write_findings(std::string& out, const ProfileSummary& summary, std::size_t top) {
    // Findings are numbered in the order the summary gives them; nothing is ranked here.
    const std::size_t shown = std::min(top, summary.findings.size());
    write_title(out, "What to look at first: where the board waited, by cycles", shown, summary.findings.size());
    for (std::size_t index = 0; index < shown; ++index) {
        write_wrapped(out, std::to_string(index + 1) + ". ",
                      detail::terminal_text(detail::finding_text(summary.findings[index], summary)));
    }
    // Tests the list itself, because a top of zero also shows nothing while there are findings,
    // and the messages below would then be untrue.
    if (shown == 0 && summary.findings.empty()) {
        // Zero imbalance means no waiting to explain; otherwise there was waiting but no finding,
        // and the reader is sent on to the tables.
        out += summary.imbalance_cycles == 0
                   ? "nothing: no synchronization's last tile arrived after the mean\n"
                   : "no kernel's work and no tile stands out: the waiting tables below say what the board waited for\n";
    }
}

// The summary lists its causes and its kernels by lateness.
void write_waiting(std::string& out, const ProfileSummary& summary, std::size_t top,
                   const std::vector<korv_analysis::CauseSummary>& list, std::string_view what,
                   std::string_view title) {
    // Depends on that order, since only the first entries are taken.
    const std::size_t shown = std::min(top, list.size());
    TextTable table({{std::string(what), Align::Left},
                     {"synchronizations", Align::Right},
                     {"last tiles", Align::Right},
                     {"lateness", Align::Right},
                     {"% of imbalance", Align::Right}});
    for (std::size_t index = 0; index < shown; ++index) {
        const korv_analysis::CauseSummary& cause = list[index];
        // An empty name is cycles charged to no operation or kernel; it keeps its row, as a dash.
        // The share is of the imbalance cost, not of the run: lateness 30 of an imbalance of 120
        // is 25%.
        table.add_row({cause.name.empty() ? std::string("-") : detail::terminal_text(cause.name),
                       std::to_string(cause.synchronizations), std::to_string(cause.tiles),
                       std::to_string(cause.lateness_cycles), share_text(cause.lateness_cycles, summary.imbalance_cycles)});
    }
    write_title(out, title, shown, list.size());
    write_table(out, table, 0);
}

void write_waiting_tables(std::string& out, const ProfileSummary& summary, std::size_t top) {
    write_waiting(out, summary, top, summary.kernels, "kernel",
                  "Waiting by kernel, lateness in cycles");
    write_waiting(out, summary, top, summary.causes, "operation", "Waiting by operation, lateness in cycles");
    // One legend serves both tables. It is printed when the operation table has rows, so neither a
    // top of zero nor an empty list of causes brings it out.
    if (std::min(top, summary.causes.size()) != 0) {
        out += "charged: each synchronization's lateness, to the operation and the kernel on which its last tile\n"
               "spent the most busy cycles since its previous synchronization (-: none)\n";
    }
}

}  // namespace

// Builds the whole report in memory and hands it to the stream in one step at the end, so a
// refused summary leaves the stream untouched. The limit top applies to each ranked list
// separately; the run and the cycles by kind are printed in full.
korv_runtime::Result<void> write_profile_summary(const ProfileSummary& summary, std::ostream& out, std::size_t top) {
    // Has to come before the sections, because write_run and write_kinds turn cycles into time
    // with this rate.
    if (summary.clock_hz == 0) {
        return std::unexpected(korv_runtime::Error("profile clock rate is zero"));
    }
    std::string text = "Profile summary of " + std::to_string(summary.tiles.size()) + " tiles, clock " +
                       std::to_string(summary.clock_hz) + " Hz\n";
    // Goes ahead of write_waiting_tables, since its message for an empty list speaks of the
    // waiting tables below.
    write_findings(text, summary, top);
    write_run(text, summary);
    write_kinds(text, summary);
    write_phases(text, summary, top);
    write_late_tiles(text, summary, top);
    write_waiting_tables(text, summary, top);
    write_operations(text, summary, top);
    write_tiles(text, summary, top);
    // The outcome of the write becomes the caller's result, with this message given for a failure.
    return detail::write_report(out, text, "summary output failed");
}

}  // namespace korv_view
