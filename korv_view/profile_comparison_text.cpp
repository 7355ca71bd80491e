// The plain-text report of a ProfileComparison, for a terminal.
//
// A change is printed as its sign and exact magnitude ("+120", "-7", "0"),
// from the unsigned magnitude, so it holds any pair of 64-bit figures. A
// percentage is always a share of the before figure: "-" when that is 0,
// and past +99999.9 % it reads ">+99999.9 %".

#include <korv_view/profile_comparison.hpp>

#include "finding_text.hpp"
#include "report_text.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <ios>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace korv_view {
namespace {

using korv_analysis::KindCycles;
using korv_analysis::OperationChange;
using korv_analysis::PhaseChange;
using korv_analysis::PhaseSummary;
using korv_analysis::ProfileComparison;
using korv_analysis::SyncChange;
using korv_analysis::SyncSummary;
using korv_analysis::cycles_to_ns;

using detail::Align;
using detail::change_share_text;
using detail::change_text;
using detail::magnitude;
using detail::TextTable;
using detail::time_text;
using detail::Wide;
using detail::write_table;
using detail::write_title;
using korv_package::ProfileStepKind;

// The largest printable figure: saturated_total stops here, and write_board looks for this value
// to decide whether its footnote is due.
constexpr std::uint64_t max64 = std::numeric_limits<std::uint64_t>::max();

// Adds the four kinds in Wide, so that the sum is formed without wrapping, and only then clamps it
// to 64 bits. With compute and idle both at 2^64 - 1 the result is 2^64 - 1, where plain 64-bit
// addition would wrap round to a smaller figure.
std::uint64_t saturated_total(const KindCycles& cycles) noexcept {
    const Wide total = Wide{cycles.compute} + cycles.idle + cycles.synchronization + cycles.exchange;
    return total > max64 ? max64 : static_cast<std::uint64_t>(total);
}

// The kinds' names as korv summary writes them, and "?" for a value that
// names no kind (a made-up comparison's).
std::string_view kind_name(ProfileStepKind kind) noexcept {
    // There is no default label, so a compiler that warns of unhandled enumerators can point here
    // when a kind is added. A value outside the enumerators matches no case and falls through to
    // the "?" below.
    switch (kind) {
        case ProfileStepKind::Compute: return "Compute";
        case ProfileStepKind::Idle: return "Idle";
        case ProfileStepKind::Synchronization: return "Synchronization";
        case ProfileStepKind::Exchange: return "Exchange";
    }
    return "?";
}

// One labelled figure of both runs, shared by write_run and write_board. The change and its share
// are not stored: they are worked out from the pair when the row is printed.
struct BoardRow {
    std::string name;
    std::uint64_t before, after;
};

// The order here is the order on the page. Each side's total is clamped on its own, so one may
// stop at 2^64 - 1 while the other is exact.
std::vector<BoardRow> board_rows(const ProfileComparison& comparison) {
    const KindCycles& b = comparison.before;
    const KindCycles& a = comparison.after;
    // Only named enumerators are passed in below, so no fallback for an unknown kind is needed
    // here, unlike in kind_name.
    const auto kind = [](ProfileStepKind k) { return std::string(korv_package::to_string(k)); };
    return {{kind(ProfileStepKind::Compute), b.compute, a.compute},
            {kind(ProfileStepKind::Synchronization), b.synchronization, a.synchronization},
            {kind(ProfileStepKind::Exchange), b.exchange, a.exchange},
            {kind(ProfileStepKind::Idle), b.idle, a.idle},
            {"total", saturated_total(b), saturated_total(a)}};
}

// Fills two tables from one list of rows, which keeps the cycles and the times in step. The times
// table has no change column, and the cycle figures are compared without regard to the clocks.
void write_run(std::string& out, const ProfileComparison& comparison) {
    const BoardRow rows[] = {{"run length", comparison.before_run_cycles, comparison.after_run_cycles},
                             {"imbalance cost", comparison.before_imbalance_cycles,
                              comparison.after_imbalance_cycles}};
    TextTable cycles({{"figure", Align::Left},
                      {"before", Align::Right},
                      {"after", Align::Right},
                      {"change", Align::Right},
                      {"% of before", Align::Right}});
    TextTable times({{"figure", Align::Left}, {"before time", Align::Right}, {"after time", Align::Right}});
    for (const BoardRow& row : rows) {
        cycles.add_row({row.name, std::to_string(row.before), std::to_string(row.after),
                        change_text(row.before, row.after), change_share_text(row.before, row.after)});
        // Each count is converted at its own run's clock: 530 cycles are 0.530 µs at 1 GHz but
        // 0.265 µs at 2 GHz. Both rates are nonzero by now, since write_profile_comparison returns
        // an error for a zero one first.
        times.add_row({row.name, time_text(cycles_to_ns(row.before, comparison.before_clock_hz)),
                       time_text(cycles_to_ns(row.after, comparison.after_clock_hz))});
    }
    out += "\nThe run, in cycles\n";
    write_table(out, cycles);
    // This text goes straight into `out` and not through write_table, so its line break is placed
    // by hand to keep it within the report's width.
    out += "run length: the board's span; imbalance cost: the synchronizations' lateness summed, each the\n"
           "last tile's arrival less the mean arrival\n";
    out += "\nThe same as times, each run at its own clock\n";
    write_table(out, times);
}

// Takes no `top`: the four kinds and their total are printed in full whatever limit the ranked
// sections are given.
void write_board(std::string& out, const ProfileComparison& comparison) {
    const std::vector<BoardRow> rows = board_rows(comparison);
    TextTable cycles({{"kind", Align::Left},
                      {"before", Align::Right},
                      {"after", Align::Right},
                      {"change", Align::Right},
                      {"% of before", Align::Right}});
    for (const BoardRow& row : rows) {
        cycles.add_row({row.name, std::to_string(row.before), std::to_string(row.after),
                        change_text(row.before, row.after), change_share_text(row.before, row.after)});
    }
    out += "\nBoard cycles by kind, summed over tiles\n";
    write_table(out, cycles);
    // The test is on the value, for the kinds as well as the total, so a figure of exactly 2^64 -
    // 1 brings up the note whether or not saturated_total was what clamped it.
    if (std::ranges::any_of(rows, [](const BoardRow& row) { return row.before == max64 || row.after == max64; })) {
        out += std::to_string(max64) + " = 2^64 - 1: a sum stops there rather than wrap\n";
    }
}

// A side without the phase counts as 0 cycles. A new phase of 30 cycles thus ranks and prints as
// "+30", and a vanished one of 50 as "-50".
std::uint64_t longest_of(const std::optional<PhaseSummary>& phase) noexcept {
    return phase ? phase->longest_cycles : 0;
}

// The tile a phase or a synchronization waits for on each side ("-" where
// that side has none): "4", or "4 -> 9 *" when it changed, which sets
// `marked`; `is_new` or `is_gone` follows the tile of a side the other lacks.
std::string waited_tile_text(std::optional<std::uint32_t> before, std::optional<std::uint32_t> after,
                             std::string_view is_new, std::string_view is_gone, bool& marked) {
    if (!before && !after) {
        return "-";  // only in a made-up comparison
    }
    // The two one-sided cases return before the comparison below, so a new or vanished entry never
    // sets `marked` and never gets a star.
    if (!before) {
        return std::to_string(*after) + " " + std::string(is_new);
    }
    if (!after) {
        return std::to_string(*before) + " " + std::string(is_gone);
    }
    // Both optionals hold a value from here on, so they can be dereferenced freely.
    if (*before == *after) {
        return std::to_string(*before);
    }
    // The flag is set here and never cleared, so one variable passed along for a whole table tells
    // at the end whether some row has a star. The caller has to start it at false.
    marked = true;
    return std::to_string(*before) + " -> " + std::to_string(*after) + " *";
}

std::string slowest_tile_text(const PhaseChange& phase, bool& marked) {
    // Wrapping the tile in std::optional gives both arms of the conditional a common type; a bare
    // number and std::nullopt have none.
    const auto tile = [](const std::optional<PhaseSummary>& side) {
        return side ? std::optional(side->longest_tile) : std::nullopt;
    };
    return waited_tile_text(tile(phase.before), tile(phase.after), "(new phase)", "(phase gone)", marked);
}

// Ranks phases by the size of their change whatever its sign, so one that got 68 cycles faster
// stands above one that got 60 slower. The rows are reached through indices, and the comparison
// itself is left in its own order.
void write_phases(std::string& out, const ProfileComparison& comparison, std::size_t top) {
    const auto change = [](const PhaseChange& phase) {
        return magnitude(longest_of(phase.before), longest_of(phase.after));
    };
    const std::vector<std::size_t> shown =
        detail::top_indices(comparison.phases, top, [&](const PhaseChange& a, const PhaseChange& b) {
            const std::uint64_t change_a = change(a);
            const std::uint64_t change_b = change(b);
            // Equal changes fall back to the phase number. Without it the order of ties would be
            // undefined; with it two identical runs list their phases as 0, 1, 2.
            return change_a != change_b ? change_a > change_b : a.phase < b.phase;
        });
    TextTable table({{"phase", Align::Right},
                     {"busy before", Align::Right},
                     {"busy after", Align::Right},
                     {"change", Align::Right},
                     {"slowest tile", Align::Left}});
    bool marked = false;
    for (const std::size_t index : shown) {
        const PhaseChange& phase = comparison.phases[index];
        // A missing side is shown as "-" although the change column counts it as 0, so a vanished
        // phase reads "50", "-", "-50".
        const auto cycles = [](const std::optional<PhaseSummary>& side) {
            return side ? std::to_string(side->longest_cycles) : std::string("-");
        };
        table.add_row({std::to_string(phase.phase), cycles(phase.before), cycles(phase.after),
                       change_text(longest_of(phase.before), longest_of(phase.after)),
                       slowest_tile_text(phase, marked)});
    }
    write_title(out, "Phases by change of their slowest tile's busy cycles (all but Synchronization)", shown.size(), comparison.phases.size());
    // The 4 is the index of the "slowest tile" column, so a column added before it means changing
    // the number too.
    write_table(out, table, 4);
    // Only the rows shown could set the flag, so the legend is not printed for a changed tile that
    // fell below the `top` cut.
    if (marked) {
        out += "* the phase now waits for another tile\n";
    }
}

// As in longest_of, a side without the synchronization counts as 0, so its whole lateness becomes
// the change.
std::uint64_t lateness_of(const std::optional<SyncSummary>& sync) noexcept {
    return sync ? sync->lateness_cycles : 0;
}

std::string last_tile_text(const SyncChange& sync, bool& marked) {
    const auto tile = [](const std::optional<SyncSummary>& side) {
        return side ? std::optional(side->last_tile) : std::nullopt;
    };
    return waited_tile_text(tile(sync.before), tile(sync.after), "(new)", "(gone)", marked);
}

// What the last tile ran before the synchronization, in the after run (the
// before run's for one that is gone): "layer 4 mlp (gemm_f16)".
std::string sync_cause_text(const SyncChange& sync) {
    // Both arms are members of `sync`, so the reference names one of them directly and stays valid
    // as long as `sync` does.
    const std::optional<SyncSummary>& side = sync.after ? sync.after : sync.before;
    if (!side) {
        return "-";
    }
    // The names go through terminal_text because a line feed or an escape character in one would
    // break the row. The brackets are put round the kernel after that, and left out when no kernel
    // is named, which gives plain "conv".
    std::string text = detail::terminal_text(detail::cause_text(side->cause));
    if (!side->cause_kernel.empty()) {
        text += " (" + detail::terminal_text(side->cause_kernel) + ')';
    }
    return text;
}

// Built like write_phases, but over synchronizations, whose rank is the size of their change in
// lateness. The lateness in each row is the synchronization's own, while the cause comes from the
// after run where there is one.
void write_synchronizations(std::string& out, const ProfileComparison& comparison, std::size_t top) {
    const auto change = [](const SyncChange& sync) { return magnitude(lateness_of(sync.before), lateness_of(sync.after)); };
    const std::vector<std::size_t> shown =
        detail::top_indices(comparison.synchronizations, top, [&](const SyncChange& a, const SyncChange& b) {
            const std::uint64_t change_a = change(a);
            const std::uint64_t change_b = change(b);
            if (change_a != change_b) {
                return change_a > change_b;
            }
            // The phase alone would not settle a tie, because one phase can hold several
            // synchronizations; the ordinal tells them apart.
            return a.phase != b.phase ? a.phase < b.phase : a.ordinal < b.ordinal;
        });
    TextTable table({{"phase", Align::Right},
                     {"ordinal", Align::Right},
                     {"lateness before", Align::Right},
                     {"lateness after", Align::Right},
                     {"change", Align::Right},
                     {"last tile", Align::Left},
                     {"its cause", Align::Left}});
    bool marked = false;
    for (const std::size_t index : shown) {
        const SyncChange& sync = comparison.synchronizations[index];
        const auto lateness = [](const std::optional<SyncSummary>& side) {
            return side ? std::to_string(side->lateness_cycles) : std::string("-");
        };
        table.add_row({std::to_string(sync.phase), std::to_string(sync.ordinal), lateness(sync.before),
                       lateness(sync.after), change_text(lateness_of(sync.before), lateness_of(sync.after)),
                       last_tile_text(sync, marked), sync_cause_text(sync)});
    }
    write_title(out, "Synchronizations by change of lateness, in cycles", shown.size(),
                comparison.synchronizations.size());
    // The 6 is the index of "its cause", the column that holds operation and kernel names.
    write_table(out, table, 6);
    out += "lateness: the last tile's arrival less the mean arrival; ordinal: the phase's n-th, from 0\n";
    if (marked) {
        out += "* another tile now arrives last\n";
    }
}

// Does no ranking of its own, so it depends on the order of `comparison.operations`. A `top`
// beyond the end of the list shows the whole list.
void write_operations(std::string& out, const ProfileComparison& comparison, std::size_t top) {
    // The comparison lists its operations largest change first.
    const std::size_t shown = std::min(top, comparison.operations.size());
    TextTable table({{"operation", Align::Left},
                     {"kind", Align::Left},
                     {"before", Align::Right},
                     {"after", Align::Right},
                     {"change", Align::Right},
                     {"% of before", Align::Right}});
    for (std::size_t index = 0; index < shown; ++index) {
        const OperationChange& operation = comparison.operations[index];
        // Absent on one side; a made-up operation absent on both shows its figures.
        const bool is_new = operation.before_samples == 0 && operation.after_samples != 0;
        // Presence goes by samples and not by cycles, so an operation that ran but took 0 cycles
        // keeps its 0. With no samples on either side both flags stay false, and 5 cycles against
        // 0 print as "5", "0", "-5", "-100.0 %".
        const bool is_gone = operation.after_samples == 0 && operation.before_samples != 0;
        std::string share = change_share_text(operation.before_cycles, operation.after_cycles);
        // With 0 cycles on the absent side the share would read "-" for a new operation and
        // "-100.0 %" for a vanished one; the word says what happened instead.
        if (is_new || is_gone) {
            share = is_new ? "new" : "gone";
        }
        table.add_row({detail::terminal_text(operation.name), std::string(kind_name(operation.kind)),
                       is_new ? "-" : std::to_string(operation.before_cycles),
                       is_gone ? "-" : std::to_string(operation.after_cycles),
                       change_text(operation.before_cycles, operation.after_cycles), std::move(share)});
    }
    write_title(out, "Operations by change, in cycles over the board", shown, comparison.operations.size());
    write_table(out, table, 0, 1);  // the kind is cut only when the figures alone nearly fill the line
}

// The causes (kernels or operations) of either run, largest change of the
// lateness charged to it first: the first `top` of them.
void write_cause_changes(std::string& out, const std::vector<korv_analysis::CauseChange>& changes,
                         std::string_view what, std::string_view title, std::size_t top) {
    // Pointers are sorted so that the const list stays as it is and no names are copied. They
    // point into `changes`, which outlives them, and the comparison below dereferences them so as
    // not to order by address.
    std::vector<const korv_analysis::CauseChange*> ranked;
    ranked.reserve(changes.size());
    for (const korv_analysis::CauseChange& change : changes) {
        ranked.push_back(&change);
    }
    std::ranges::sort(ranked, [](const auto* a, const auto* b) { return korv_analysis::by_change_of_lateness(*a, *b); });
    // The full count is kept before the cut because the title states both numbers. The new size is
    // never above the old one, so resize adds no null pointers for the loop below to follow.
    const std::size_t count = ranked.size();
    ranked.resize(std::min(top, count));
    TextTable table({{std::string(what), Align::Left},
                     {"before", Align::Right},
                     {"after", Align::Right},
                     {"change", Align::Right},
                     {"syncs before", Align::Right},
                     {"syncs after", Align::Right}});
    for (const korv_analysis::CauseChange* change : ranked) {
        // An empty name is a cause of its own, holding the lateness charged to nothing named, and
        // appears as "-" rather than as a blank cell.
        table.add_row({change->name.empty() ? std::string("-") : detail::terminal_text(change->name),
                       std::to_string(change->before_lateness_cycles), std::to_string(change->after_lateness_cycles),
                       change_text(change->before_lateness_cycles, change->after_lateness_cycles),
                       std::to_string(change->before_synchronizations), std::to_string(change->after_synchronizations)});
    }
    write_title(out, title, ranked.size(), count);
    write_table(out, table, 0);
}

// Every kernel (they are few), and the operations that changed most.
void write_waiting_changes(std::string& out, const ProfileComparison& comparison, std::size_t top) {
    // Passing the list's own length as `top` switches the cut off for kernels.
    write_cause_changes(out, comparison.kernels, "kernel", "Waiting by kernel, by change of lateness in cycles",
                        comparison.kernels.size());
    write_cause_changes(out, comparison.causes, "operation", "Waiting by operation, by change of lateness in cycles",
                        top);
}

// The comparison's headline on waiting: the kernel whose charged lateness
// grew the most.
void write_grown_kernel(std::string& out, const ProfileComparison& comparison) {
    const korv_analysis::CauseChange* grown = korv_analysis::most_grown(comparison.kernels);
    // A null result means there is no kernel to name, and the report then has no headline at all.
    if (grown == nullptr) {
        return;
    }
    const std::string lead = "the board waits longer for ";
    std::string name = grown->name.empty() ? std::string("no kernel") : "kernel " + detail::terminal_text(grown->name);
    // The lead takes 27 columns and the colon after the name one more, so the name may fill
    // line_width - 28. Its width is measured with text_width because it can hold multi-byte
    // characters; the lead is plain ASCII, for which size() gives the same number.
    if (lead.size() + detail::text_width(name) + 1 > detail::line_width) {
        name = detail::truncated_text(name, detail::line_width - lead.size() - 1);
    }
    const std::string figures = change_text(grown->before_lateness_cycles, grown->after_lateness_cycles) +
                                " cycles of lateness (was " + std::to_string(grown->before_lateness_cycles) +
                                ", now " + std::to_string(grown->after_lateness_cycles) + ")";
    // The figures on a line of their own when both do not fit in one: with
    // any names and 64-bit figures each line keeps within the width.
    const bool one_line = lead.size() + detail::text_width(name) + 2 + figures.size() <= detail::line_width;
    // The colon ends the first line even when the figures move to the next one, which is why the
    // cut above leaves room for it in both cases.
    out += lead + name + (one_line ? ": " : ":\n") + figures + '\n';
}

// Reuses saturated_total with synchronization set to 0, so idle cycles do count as busy. A tile
// with 100 cycles of exchange, 380 of compute and 50 of waiting comes out at 480. An absent side
// gives 0.
std::uint64_t busy_of(const std::optional<KindCycles>& cycles) noexcept {
    return cycles ? saturated_total(KindCycles{.compute = cycles->compute, .idle = cycles->idle,
                                               .synchronization = 0, .exchange = cycles->exchange})
                  : 0;
}

// Ranks by busy cycles and prints the waiting beside them, so work that moved between tiles shows
// in both: a tile that goes from 480 to 580 busy cycles may at the same time drop from 50 to 10
// cycles of waiting.
void write_tile_changes(std::string& out, const ProfileComparison& comparison, std::size_t top) {
    const auto change = [](const korv_analysis::TileChange& tile) {
        return magnitude(busy_of(tile.before), busy_of(tile.after));
    };
    const std::vector<std::size_t> shown = detail::top_indices(
        comparison.tiles, top, [&](const korv_analysis::TileChange& a, const korv_analysis::TileChange& b) {
            const std::uint64_t change_a = change(a);
            const std::uint64_t change_b = change(b);
            // Equal changes are listed by physical tile number, which keeps the order definite.
            return change_a != change_b ? change_a > change_b : a.physical_tile < b.physical_tile;
        });
    TextTable table({{"tile", Align::Right},
                     {"busy before", Align::Right},
                     {"busy after", Align::Right},
                     {"change", Align::Right},
                     {"% of before", Align::Right},
                     {"sync before", Align::Right},
                     {"sync after", Align::Right}});
    for (const std::size_t index : shown) {
        const korv_analysis::TileChange& tile = comparison.tiles[index];
        // Looks at the side only to choose between the figure and "-"; the value comes in
        // separately because busy_of gives 0 for an absent side and for an idle-free, work-free
        // one alike.
        const auto figure = [](const std::optional<KindCycles>& side, std::uint64_t value) {
            return side ? std::to_string(value) : std::string("-");
        };
        const std::uint64_t before = busy_of(tile.before);
        const std::uint64_t after = busy_of(tile.after);
        // The inner conditionals are needed even though `figure` tests the side as well: its
        // arguments are evaluated before the call, and dereferencing an empty optional is
        // undefined.
        table.add_row({std::to_string(tile.physical_tile), figure(tile.before, before), figure(tile.after, after),
                       change_text(before, after), change_share_text(before, after),
                       figure(tile.before, tile.before ? tile.before->synchronization : 0),
                       figure(tile.after, tile.after ? tile.after->synchronization : 0)});
    }
    write_title(out, "Tiles by change of busy cycles (all but Synchronization)", shown.size(),
                comparison.tiles.size());
    write_table(out, table);
}

}  // namespace

// Builds the whole report in memory and hands it to the stream in one call at the end, so an error
// found before that leaves `out` untouched. `top` limits the ranked sections, except the one by
// kernel.
korv_runtime::Result<void> write_profile_comparison(const ProfileComparison& comparison, std::ostream& out,
                                                    std::size_t top) {
    // Has to come before the sections are built, because write_run turns cycles into times with
    // both rates.
    if (comparison.before_clock_hz == 0 || comparison.after_clock_hz == 0) {
        return std::unexpected(korv_runtime::Error("profile clock rate is zero"));
    }
    std::string text = "Profile comparison: before at " + std::to_string(comparison.before_clock_hz) +
                       " Hz, after at " + std::to_string(comparison.after_clock_hz) + " Hz\n";
    if (comparison.before_clock_hz != comparison.after_clock_hz) {
        text += "warning: the clock rates differ; cycles are compared as cycles, times each at their run's clock\n";
    }
    // An empty text means the boards do not differ, and the line is then dropped. Different boards
    // are only warned of; the comparison goes on.
    if (const std::string differences = detail::board_difference_text(comparison); !differences.empty()) {
        text += "warning: different boards: " + differences + "\n";
    }
    // The order of the calls is the order on the page. The headline comes first because write_run
    // opens with a blank line: that keeps the title, the warnings and the headline together in one
    // block.
    write_grown_kernel(text, comparison);
    write_run(text, comparison);
    write_board(text, comparison);
    write_phases(text, comparison, top);
    write_synchronizations(text, comparison, top);
    write_waiting_changes(text, comparison, top);
    write_tile_changes(text, comparison, top);
    write_operations(text, comparison, top);
    return detail::write_report(out, text, "comparison output failed");
}

}  // namespace korv_view
