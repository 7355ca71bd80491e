// The plain-text report of a ProfileComparison, for a terminal.
//
// A change is printed as its sign and exact magnitude ("+120", "-7", "0"),
// from the unsigned magnitude, so it holds any pair of 64-bit figures. A
// percentage is always a share of the before figure: "-" when that is 0,
// and past +99999.9 % it reads ">+99999.9 %".

#include <korv_view/profile_comparison.hpp>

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

constexpr std::uint64_t max64 = std::numeric_limits<std::uint64_t>::max();

std::uint64_t saturated_total(const KindCycles& cycles) noexcept {
    const Wide total = Wide{cycles.compute} + cycles.idle + cycles.synchronization + cycles.exchange;
    return total > max64 ? max64 : static_cast<std::uint64_t>(total);
}

// The kinds' names as korv summary writes them, and "?" for a value that
// names no kind (a made-up comparison's).
std::string_view kind_name(ProfileStepKind kind) noexcept {
    switch (kind) {
        case ProfileStepKind::Compute: return "Compute";
        case ProfileStepKind::Idle: return "Idle";
        case ProfileStepKind::Synchronization: return "Synchronization";
        case ProfileStepKind::Exchange: return "Exchange";
    }
    return "?";
}

struct BoardRow {
    std::string name;
    std::uint64_t before, after;
};

std::vector<BoardRow> board_rows(const ProfileComparison& comparison) {
    const KindCycles& b = comparison.before;
    const KindCycles& a = comparison.after;
    const auto kind = [](ProfileStepKind k) { return std::string(korv_package::to_string(k)); };
    return {{kind(ProfileStepKind::Compute), b.compute, a.compute},
            {kind(ProfileStepKind::Synchronization), b.synchronization, a.synchronization},
            {kind(ProfileStepKind::Exchange), b.exchange, a.exchange},
            {kind(ProfileStepKind::Idle), b.idle, a.idle},
            {"total", saturated_total(b), saturated_total(a)}};
}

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
        times.add_row({row.name, time_text(cycles_to_ns(row.before, comparison.before_clock_hz)),
                       time_text(cycles_to_ns(row.after, comparison.after_clock_hz))});
    }
    out += "\nThe run, in cycles\n";
    write_table(out, cycles);
    out += "run length: the board's span; imbalance cost: the synchronizations' lateness summed, each the\n"
           "last tile's arrival less the mean arrival\n";
    out += "\nThe same as times, each run at its own clock\n";
    write_table(out, times);
}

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
    if (std::ranges::any_of(rows, [](const BoardRow& row) { return row.before == max64 || row.after == max64; })) {
        out += std::to_string(max64) + " = 2^64 - 1: a sum stops there rather than wrap\n";
    }
}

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
    if (!before) {
        return std::to_string(*after) + " " + std::string(is_new);
    }
    if (!after) {
        return std::to_string(*before) + " " + std::string(is_gone);
    }
    if (*before == *after) {
        return std::to_string(*before);
    }
    marked = true;
    return std::to_string(*before) + " -> " + std::to_string(*after) + " *";
}

std::string slowest_tile_text(const PhaseChange& phase, bool& marked) {
    const auto tile = [](const std::optional<PhaseSummary>& side) {
        return side ? std::optional(side->longest_tile) : std::nullopt;
    };
    return waited_tile_text(tile(phase.before), tile(phase.after), "(new phase)", "(phase gone)", marked);
}

void write_phases(std::string& out, const ProfileComparison& comparison, std::size_t top) {
    const auto change = [](const PhaseChange& phase) {
        return magnitude(longest_of(phase.before), longest_of(phase.after));
    };
    const std::vector<std::size_t> shown =
        detail::top_indices(comparison.phases, top, [&](const PhaseChange& a, const PhaseChange& b) {
            const std::uint64_t change_a = change(a);
            const std::uint64_t change_b = change(b);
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
        const auto cycles = [](const std::optional<PhaseSummary>& side) {
            return side ? std::to_string(side->longest_cycles) : std::string("-");
        };
        table.add_row({std::to_string(phase.phase), cycles(phase.before), cycles(phase.after),
                       change_text(longest_of(phase.before), longest_of(phase.after)),
                       slowest_tile_text(phase, marked)});
    }
    write_title(out, "Phases by change of their slowest tile's busy cycles (all but Synchronization)", shown.size(), comparison.phases.size());
    write_table(out, table, 4);
    if (marked) {
        out += "* the phase now waits for another tile\n";
    }
}

std::uint64_t lateness_of(const std::optional<SyncSummary>& sync) noexcept {
    return sync ? sync->lateness_cycles : 0;
}

std::string last_tile_text(const SyncChange& sync, bool& marked) {
    const auto tile = [](const std::optional<SyncSummary>& side) {
        return side ? std::optional(side->last_tile) : std::nullopt;
    };
    return waited_tile_text(tile(sync.before), tile(sync.after), "(new)", "(gone)", marked);
}

void write_synchronizations(std::string& out, const ProfileComparison& comparison, std::size_t top) {
    const auto change = [](const SyncChange& sync) { return magnitude(lateness_of(sync.before), lateness_of(sync.after)); };
    const std::vector<std::size_t> shown =
        detail::top_indices(comparison.synchronizations, top, [&](const SyncChange& a, const SyncChange& b) {
            const std::uint64_t change_a = change(a);
            const std::uint64_t change_b = change(b);
            if (change_a != change_b) {
                return change_a > change_b;
            }
            return a.phase != b.phase ? a.phase < b.phase : a.ordinal < b.ordinal;
        });
    TextTable table({{"phase", Align::Right},
                     {"sync", Align::Right},
                     {"lateness before", Align::Right},
                     {"lateness after", Align::Right},
                     {"change", Align::Right},
                     {"last tile", Align::Left}});
    bool marked = false;
    for (const std::size_t index : shown) {
        const SyncChange& sync = comparison.synchronizations[index];
        const auto lateness = [](const std::optional<SyncSummary>& side) {
            return side ? std::to_string(side->lateness_cycles) : std::string("-");
        };
        table.add_row({std::to_string(sync.phase), std::to_string(sync.ordinal), lateness(sync.before),
                       lateness(sync.after), change_text(lateness_of(sync.before), lateness_of(sync.after)),
                       last_tile_text(sync, marked)});
    }
    write_title(out, "Synchronizations by change of lateness, in cycles", shown.size(),
                comparison.synchronizations.size());
    write_table(out, table, 4);
    out += "lateness: the last tile's arrival less the mean arrival; sync: the phase's n-th, from 0\n";
    if (marked) {
        out += "* another tile now arrives last\n";
    }
}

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
        const bool is_gone = operation.after_samples == 0 && operation.before_samples != 0;
        std::string share = change_share_text(operation.before_cycles, operation.after_cycles);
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

}  // namespace

korv_runtime::Result<void> write_profile_comparison(const ProfileComparison& comparison, std::ostream& out,
                                                    std::size_t top) {
    if (comparison.before_clock_hz == 0 || comparison.after_clock_hz == 0) {
        return std::unexpected(korv_runtime::Error("profile clock rate is zero"));
    }
    std::string text = "Profile comparison: before at " + std::to_string(comparison.before_clock_hz) +
                       " Hz, after at " + std::to_string(comparison.after_clock_hz) + " Hz\n";
    if (comparison.before_clock_hz != comparison.after_clock_hz) {
        text += "warning: the clock rates differ; cycles are compared as cycles, times each at their run's clock\n";
    }
    if (const std::string differences = detail::board_difference_text(comparison); !differences.empty()) {
        text += "warning: different boards: " + differences + "\n";
    }
    write_run(text, comparison);
    write_board(text, comparison);
    write_phases(text, comparison, top);
    write_synchronizations(text, comparison, top);
    write_operations(text, comparison, top);
    return detail::write_report(out, text, "comparison output failed");
}

}  // namespace korv_view
