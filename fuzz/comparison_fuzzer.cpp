// Compares the summaries of two reports derived from the input. The
// comparison holds each run's clock, board, run length and imbalance cost,
// every phase of either run once in ascending
// order with each side's own figures, and every operation of either run once
// with each side's cycles and samples, the largest change first; the same
// summaries in any other order compare the same. Then one of the
// comparison's outputs, picked by the input, is written and read back.

#include "fuzz_checks.hpp"
#include "report_input.hpp"

#include <korv_view/profile_comparison.hpp>
#include <korv_view/profile_summary.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using korv_fuzz::check;
using korv_analysis::OperationChange;
using korv_analysis::ProfileComparison;
using korv_analysis::ProfileSummary;

std::uint64_t change(const OperationChange& c) {
    return c.before_cycles > c.after_cycles ? c.before_cycles - c.after_cycles : c.after_cycles - c.before_cycles;
}

void check_comparison(const ProfileSummary& before, const ProfileSummary& after, const ProfileComparison& comparison) {
    check(comparison.before_clock_hz == before.clock_hz && comparison.after_clock_hz == after.clock_hz);
    check(comparison.before == before.board && comparison.after == after.board);
    check(comparison.before_run_cycles == before.run_cycles && comparison.after_run_cycles == after.run_cycles);
    check(comparison.before_imbalance_cycles == before.imbalance_cycles &&
          comparison.after_imbalance_cycles == after.imbalance_cycles);

    std::map<std::uint32_t, std::pair<std::optional<korv_analysis::PhaseSummary>, std::optional<korv_analysis::PhaseSummary>>>
        phases;
    for (const korv_analysis::PhaseSummary& phase : before.phases) {
        phases[phase.phase].first = phase;
    }
    for (const korv_analysis::PhaseSummary& phase : after.phases) {
        phases[phase.phase].second = phase;
    }
    check(comparison.phases.size() == phases.size());
    auto expected_phase = phases.begin();
    for (const korv_analysis::PhaseChange& phase : comparison.phases) {
        check(phase.phase == expected_phase->first && phase.before == expected_phase->second.first &&
              phase.after == expected_phase->second.second);
        ++expected_phase;
    }

    using Key = std::pair<std::string, korv_package::ProfileStepKind>;
    std::map<Key, OperationChange> operations;
    const auto entry = [&](const korv_analysis::OperationSummary& o) -> OperationChange& {
        return operations.try_emplace(Key{o.name, o.kind}, OperationChange{o.name, o.kind, 0, 0, 0, 0}).first->second;
    };
    for (const korv_analysis::OperationSummary& o : before.operations) {
        entry(o).before_cycles = o.cycles;
        entry(o).before_samples = o.samples;
    }
    for (const korv_analysis::OperationSummary& o : after.operations) {
        entry(o).after_cycles = o.cycles;
        entry(o).after_samples = o.samples;
    }
    check(comparison.operations.size() == operations.size());
    for (std::size_t i = 0; i < comparison.operations.size(); ++i) {
        const OperationChange& c = comparison.operations[i];
        const auto found = operations.find(Key{c.name, c.kind});
        check(found != operations.end() && found->second == c);
        if (i > 0) {
            const OperationChange& p = comparison.operations[i - 1];
            check(change(p) > change(c) ||
                  (change(p) == change(c) && Key{p.name, p.kind} < Key{c.name, c.kind}));
        }
    }
}

// `summary` with its phases and operations in another order, picked by the input.
ProfileSummary shuffled(FuzzedDataProvider& input, ProfileSummary summary) {
    const auto shuffle = [&](auto& items) {
        for (std::size_t i = items.size(); i > 1; --i) {
            std::swap(items[i - 1], items[input.ConsumeIntegralInRange<std::size_t>(0, i - 1)]);
        }
    };
    shuffle(summary.phases);
    shuffle(summary.operations);
    return summary;
}

void check_text(FuzzedDataProvider& input, const ProfileComparison& comparison) {
    std::ostringstream out;
    check(korv_view::write_profile_comparison(comparison, out, input.ConsumeIntegralInRange<std::size_t>(0, 12))
              .has_value());
    check(korv_fuzz::is_terminal_text(out.str(), 100));
}

// The comparison's outputs, one per input: each writer's own checks. A new
// output (the comparison as a JSON document) is one more entry.
constexpr void (*outputs[])(FuzzedDataProvider&, const ProfileComparison&) = {check_text};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const auto output = outputs[input.ConsumeIntegralInRange<std::size_t>(0, std::size(outputs) - 1)];
    korv_package::ProfileReport before_report = korv_fuzz::report_from(input);
    korv_package::ProfileReport after_report = korv_fuzz::report_from(input);
    // The readers' errors are the summary target's: here every run compares.
    for (korv_package::ProfileReport* report : {&before_report, &after_report}) {
        report->clock_hz = std::max<std::uint64_t>(report->clock_hz, 1);
        std::ranges::sort(report->tiles, {}, &korv_package::TileProfile::physical_tile);
        const auto [end, last] = std::ranges::unique(report->tiles, {}, &korv_package::TileProfile::physical_tile);
        report->tiles.erase(end, last);
    }
    const ProfileSummary before = korv_analysis::summarize_profile(before_report).value();
    const ProfileSummary after = korv_analysis::summarize_profile(after_report).value();
    const ProfileComparison comparison = korv_analysis::compare_profiles(before, after);
    check_comparison(before, after, comparison);
    if (input.ConsumeBool()) {
        check(korv_analysis::compare_profiles(shuffled(input, before), shuffled(input, after)) == comparison);
    }
    output(input, comparison);
    return 0;
}
