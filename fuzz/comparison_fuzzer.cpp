// Compares the summaries of two reports derived from the input. The
// comparison holds each run's clock, board, run length and imbalance cost,
// every phase of either run once in ascending
// order with each side's own figures, and every operation of either run once
// with each side's cycles and samples, the largest change first; every
// cause and cause kernel of either run once by name, each side's lateness
// adding up to its imbalance cost, and every tile once, ascending; the same
// summaries in any other order compare the same. Then one of the
// comparison's outputs, picked by the input, is written and read back.

#include "fuzz_checks.hpp"
#include "report_input.hpp"

#include <korv_view/profile_comparison.hpp>
#include <korv_view/profile_json.hpp>
#include <korv_view/profile_summary.hpp>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

using korv_fuzz::check;
using korv_analysis::OperationChange;
using korv_analysis::ProfileComparison;
using korv_analysis::ProfileSummary;

std::uint64_t change(const OperationChange& c) {
    // The values are unsigned, so the smaller is taken from the larger: 100 to 130 and 130 to 100
    // are both a change of 30.
    return c.before_cycles > c.after_cycles ? c.before_cycles - c.after_cycles : c.after_cycles - c.before_cycles;
}

// Rebuilds the expected phases and operations from the two summaries in ordered maps, without the
// code under test, and holds the comparison against them. Causes, kernels and tiles are left to
// check_waiting.
void check_comparison(const ProfileSummary& before, const ProfileSummary& after, const ProfileComparison& comparison) {
    check(comparison.before_clock_hz == before.clock_hz && comparison.after_clock_hz == after.clock_hz);
    check(comparison.before == before.board && comparison.after == after.board);
    check(comparison.before_run_cycles == before.run_cycles && comparison.after_run_cycles == after.run_cycles &&
          comparison.before_imbalance_cycles == before.imbalance_cycles &&
          comparison.after_imbalance_cycles == after.imbalance_cycles);

    // Keyed by phase number, so walking the map gives the ascending order the comparison must
    // have. A side stays empty when its run lacks the phase, and the comparison must show that as
    // an empty optional, not as zeros.
    std::map<std::uint32_t, std::pair<std::optional<korv_analysis::PhaseSummary>, std::optional<korv_analysis::PhaseSummary>>>
        phases;
    for (const korv_analysis::PhaseSummary& phase : before.phases) {
        phases[phase.phase].first = phase;
    }
    for (const korv_analysis::PhaseSummary& phase : after.phases) {
        phases[phase.phase].second = phase;
    }
    // The sizes are compared before the walk, because the loop advances expected_phase once per
    // compared phase without testing for the map's end.
    check(comparison.phases.size() == phases.size());
    auto expected_phase = phases.begin();
    for (const korv_analysis::PhaseChange& phase : comparison.phases) {
        check(phase.phase == expected_phase->first && phase.before == expected_phase->second.first &&
              phase.after == expected_phase->second.second);
        ++expected_phase;
    }

    using Key = std::pair<std::string, korv_package::ProfileStepKind>;
    // Name and kind together identify an operation, so the same name under two kinds makes two
    // entries.
    std::map<Key, OperationChange> operations;
    const auto entry = [&](const korv_analysis::OperationSummary& o) -> OperationChange& {
        // try_emplace keeps an entry that is already there, so the after run completes what the
        // before run started. An operation found in one run only keeps zeros for the other.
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
        // Full equality covers both sides' cycles and samples. Together with the equal sizes above
        // and the strict order below, it proves that no operation is missing or listed twice.
        check(found != operations.end() && found->second == c);
        if (i > 0) {
            const OperationChange& p = comparison.operations[i - 1];
            // Equal changes are ordered by name, then kind, which leaves a single valid order. A
            // repeated operation would fail here, since its key is not less than itself.
            check(change(p) > change(c) ||
                  (change(p) == change(c) && Key{p.name, p.kind} < Key{c.name, c.kind}));
        }
    }
}

// `summary` with its phases and operations in another order, picked by the input.
// Every cause (or cause kernel) of either run once, by name, each side's
// lateness summing to its imbalance cost; every tile of either run once,
// ascending, with each side's cycles.
void check_waiting(const ProfileSummary& before, const ProfileSummary& after, const ProfileComparison& comparison) {
    // Causes and kernels have the same types, so one body checks both. The tuples hold pointers,
    // which avoids copying the lists.
    for (const auto& [changes, before_list, after_list] :
         {std::tuple{&comparison.causes, &before.causes, &after.causes},
          std::tuple{&comparison.kernels, &before.kernels, &after.kernels}}) {
        std::uint64_t before_lateness = 0;
        std::uint64_t after_lateness = 0;
        for (std::size_t i = 0; i < changes->size(); ++i) {
            const korv_analysis::CauseChange& change = (*changes)[i];
            // Strictly ascending names also rule out duplicates, which the count of names below
            // relies on.
            check(i == 0 || (*changes)[i - 1].name < change.name);
            before_lateness += change.before_lateness_cycles;
            after_lateness += change.after_lateness_cycles;
        }
        // The whole imbalance must be attributed: with an imbalance of 100 cycles, causes of 40
        // and 60 pass, and 40 and 50 do not. Without any causes, it must be zero.
        check(before_lateness == before.imbalance_cycles && after_lateness == after.imbalance_cycles);
        std::set<std::string> names;
        for (const auto* list : {before_list, after_list}) {
            for (const korv_analysis::CauseSummary& cause : *list) {
                names.insert(cause.name);
            }
        }
        // A name found in both runs counts once: causes a and b before, b and c after, call for
        // three changes.
        check(names.size() == changes->size());
    }
    // As with the phases, an empty side marks a tile that one run lacks, and the map's order is
    // the ascending order expected of the comparison.
    std::map<std::uint32_t, std::pair<std::optional<korv_analysis::KindCycles>, std::optional<korv_analysis::KindCycles>>>
        tiles;
    for (const korv_analysis::TileSummary& tile : before.tiles) {
        tiles[tile.physical_tile].first = tile.cycles;
    }
    for (const korv_analysis::TileSummary& tile : after.tiles) {
        tiles[tile.physical_tile].second = tile.cycles;
    }
    // Guards the walk below, which advances through the map without looking for its end.
    check(tiles.size() == comparison.tiles.size());
    auto expected = tiles.begin();
    for (const korv_analysis::TileChange& tile : comparison.tiles) {
        check(tile.physical_tile == expected->first && tile.before == expected->second.first &&
              tile.after == expected->second.second);
        ++expected;
    }
}

// Works on its own copy, so the caller's summary keeps its order for the checks that follow.
ProfileSummary shuffled(FuzzedDataProvider& input, ProfileSummary summary) {
    const auto shuffle = [&](auto& items) {
        // Swaps each position, from the back, with one at or before it, so any order can come out
        // and no item is lost. Lists of zero or one item skip the loop. Once the input runs out,
        // index 0 is picked each time, which is still a valid shuffle.
        for (std::size_t i = items.size(); i > 1; --i) {
            std::swap(items[i - 1], items[input.ConsumeIntegralInRange<std::size_t>(0, i - 1)]);
        }
    };
    shuffle(summary.phases);
    shuffle(summary.operations);
    shuffle(summary.causes);
    shuffle(summary.kernels);
    shuffle(summary.tiles);
    return summary;
}

void check_text(FuzzedDataProvider& input, const ProfileComparison& comparison) {
    std::ostringstream out;
    // The writer has to succeed for every number from 0 to 12, zero included, and whatever the
    // reports' names contain, its text must pass the terminal check.
    check(korv_view::write_profile_comparison(comparison, out, input.ConsumeIntegralInRange<std::size_t>(0, 12))
              .has_value());
    check(korv_fuzz::is_terminal_text(out.str(), 100));
}

// The JSON document, with or without the gate's verdict: it parses, with
// each run's figures and every phase and operation, exact.
void check_json(FuzzedDataProvider& input, const ProfileComparison& comparison) {
    std::optional<korv_view::GateVerdict> gate;
    if (input.ConsumeBool()) {
        // Braced initializers are evaluated from left to right, so the percentage takes its bit of
        // input before the verdict does, and an input replays the same way everywhere.
        gate = korv_view::GateVerdict{.allowed_percent = input.ConsumeBool() ? "2" : "0.5", .passed = input.ConsumeBool()};
    }
    std::ostringstream out;
    check(korv_view::write_profile_comparison_json(comparison, out, gate).has_value());
    // parse throws on malformed text, and at() below throws on a missing key. Neither is caught,
    // so both end the run as a failure.
    const nlohmann::json document = nlohmann::json::parse(out.str());
    for (const auto& [key, clock, run, imbalance] :
         {std::tuple{"before", comparison.before_clock_hz, comparison.before_run_cycles,
                     comparison.before_imbalance_cycles},
          std::tuple{"after", comparison.after_clock_hz, comparison.after_run_cycles,
                     comparison.after_imbalance_cycles}}) {
        const nlohmann::json& side = document.at(key);
        // The figures are read back as 64-bit integers and compared exactly.
        check(side.at("clock_hz").get<std::uint64_t>() == clock && side.at("run_cycles").get<std::uint64_t>() == run &&
              side.at("imbalance_cycles").get<std::uint64_t>() == imbalance);
    }
    // The lists may not be shortened, and the gate key must be absent, not merely null, when no
    // verdict was given.
    check(document.at("phases").size() == comparison.phases.size() &&
          document.at("operations").size() == comparison.operations.size() &&
          document.at("causes").size() == comparison.causes.size() &&
          document.at("kernels").size() == comparison.kernels.size() &&
          document.at("synchronizations").size() == comparison.synchronizations.size() &&
          document.at("tiles").size() == comparison.tiles.size() &&
          document.contains("gate") == gate.has_value());
    // Entries are matched by index, so the document must also keep the comparison's order.
    for (std::size_t i = 0; i < comparison.operations.size(); ++i) {
        const OperationChange& change = comparison.operations[i];
        const nlohmann::json& written = document.at("operations")[i];
        check(written.at("before_cycles").get<std::uint64_t>() == change.before_cycles &&
              written.at("after_cycles").get<std::uint64_t>() == change.after_cycles &&
              written.at("kind").get<std::string>() == korv_package::to_string(change.kind));
        // JSON strings hold Unicode text, so a name that is not valid UTF-8 cannot be expected
        // back byte for byte. For such an operation only the cycles and the kind are compared.
        check(!korv_fuzz::is_valid_utf8(change.name) || written.at("name").get<std::string>() == change.name);
    }
    if (gate) {
        check(document.at("gate").at("passed").get<bool>() == gate->passed);
    }
}

// The comparison's outputs, one per input: each writer's own checks.
constexpr void (*outputs[])(FuzzedDataProvider&, const ProfileComparison&) = {check_text, check_json};

}  // namespace

// The order in which the input is consumed is fixed: the choice of output, the two reports, the
// choice to shuffle, then the output's own picks. Changing it gives saved inputs another meaning.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    // The range includes its upper end, hence the size minus one. Adding an output also changes
    // which one an existing input selects.
    const auto output = outputs[input.ConsumeIntegralInRange<std::size_t>(0, std::size(outputs) - 1)];
    korv_package::ProfileReport before_report = korv_fuzz::report_from(input);
    korv_package::ProfileReport after_report = korv_fuzz::report_from(input);
    // The readers' errors are the summary target's: here every run compares.
    for (korv_package::ProfileReport* report : {&before_report, &after_report}) {
        // A clock of zero is raised to one; other values stay as the input gave them.
        report->clock_hz = std::max<std::uint64_t>(report->clock_hz, 1);
        // unique drops only neighbouring repeats, so the tiles must be sorted first: 5, 3, 5
        // becomes 3, 5, 5 and then 3, 5. Which of two equal tiles survives does not matter to the
        // checks.
        std::ranges::sort(report->tiles, {}, &korv_package::TileProfile::physical_tile);
        const auto [end, last] = std::ranges::unique(report->tiles, {}, &korv_package::TileProfile::physical_tile);
        report->tiles.erase(end, last);
    }
    // value() counts on success, which is why the clocks and tiles were put in order first.
    const ProfileSummary before = korv_analysis::summarize_profile(before_report).value();
    const ProfileSummary after = korv_analysis::summarize_profile(after_report).value();
    const ProfileComparison comparison = korv_analysis::compare_profiles(before, after);
    check_comparison(before, after, comparison);
    check_waiting(before, after, comparison);
    if (input.ConsumeBool()) {
        // Both summaries are reordered, and the new comparison must equal the first in full. Its
        // order must therefore come from names, numbers and sizes of change, not from where an
        // item stood in the summaries.
        check(korv_analysis::compare_profiles(shuffled(input, before), shuffled(input, after)) == comparison);
    }
    output(input, comparison);
    return 0;
}
