// Comparing the summaries of two full-board runs (full_board_report.hpp's
// board, 1000 samples per tile, the second run with other durations and two
// layers more), with 48 and 250 layers: 51 and 253 operations a side, 500
// phases. Beside it the floor, what any comparison must do at least: copy
// both sides' operations and sort them by name and kind to match them; and
// that floor with the phases' part of the result added, one PhaseChange per
// phase, copied without matching. And the text report of the comparison.

#include "full_board_report.hpp"

#include <korv_view/profile_comparison.hpp>
#include <korv_view/profile_summary.hpp>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <sstream>
#include <utility>
#include <vector>

namespace {

using korv_analysis::OperationSummary;
using korv_analysis::ProfileSummary;

// Each benchmark takes its layer count from state.range(0), fetches a cached pair of summaries
// from pair_with before its timed loop, and then times one kind of work on that pair. The floors
// work on copies and leave the shared pair unchanged, so all cases with the same layer count read
// the same input. Building the reports and summaries stays outside the timings.
constexpr std::size_t samples_per_tile = 1000;

struct SummaryPair {
    ProfileSummary before, after;
};

// The library may call a benchmark function several times while it settles the iteration count, so
// each pair is built once and kept for the whole process. References into a std::map survive later
// insertions, so a pair returned for 48 layers stays valid after the one for 250 is added.
const SummaryPair& pair_with(std::size_t layers) {
    static std::map<std::size_t, SummaryPair> pairs;
    auto found = pairs.find(layers);
    if (found == pairs.end()) {
        SummaryPair pair{
            .before = korv_analysis::summarize_profile(korv_bench::make_full_board_report(samples_per_tile, layers)).value(),
            .after =
                korv_analysis::summarize_profile(korv_bench::make_full_board_report(samples_per_tile, layers + 2, 1)).value()};
        found = pairs.emplace(layers, std::move(pair)).first;
    }
    return found->second;
}

// Both counters are totals over the two sides: a phase found in before and after counts twice.
void set_operations(benchmark::State& state, const SummaryPair& pair) {
    state.counters["operations"] = static_cast<double>(pair.before.operations.size() + pair.after.operations.size());
    state.counters["phases"] = static_cast<double>(pair.before.phases.size() + pair.after.phases.size());
}

void comparison(benchmark::State& state) {
    const SummaryPair& pair = pair_with(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        auto result = korv_analysis::compare_profiles(pair.before, pair.after);
        benchmark::DoNotOptimize(result);
    }
    set_operations(state, pair);
}

// Kind decides only between equal names, so ("a", 2) sorts before ("b", 1), and ("a", 1) before
// ("a", 2).
bool by_name_and_kind(const OperationSummary& a, const OperationSummary& b) {
    return a.name != b.name ? a.name < b.name : a.kind < b.kind;
}

void floor_sort_operations(benchmark::State& state) {
    const SummaryPair& pair = pair_with(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        // The copies are made anew in each iteration because the sort works in place; reusing them
        // would time sorting already sorted input.
        std::vector<OperationSummary> before = pair.before.operations;
        std::vector<OperationSummary> after = pair.after.operations;
        std::ranges::sort(before, by_name_and_kind);
        std::ranges::sort(after, by_name_and_kind);
        benchmark::DoNotOptimize(before.data());
        benchmark::DoNotOptimize(after.data());
        // With the data pointers handed to DoNotOptimize, this makes the compiler treat the sorted
        // elements as read, so it cannot drop the work.
        benchmark::ClobberMemory();
    }
    set_operations(state, pair);
}

void floor_sort_operations_copy_phases(benchmark::State& state) {
    const SummaryPair& pair = pair_with(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        std::vector<OperationSummary> before = pair.before.operations;
        std::vector<OperationSummary> after = pair.after.operations;
        std::ranges::sort(before, by_name_and_kind);
        std::ranges::sort(after, by_name_and_kind);
        std::vector<korv_analysis::PhaseChange> phases;
        phases.reserve(pair.before.phases.size());
        for (std::size_t i = 0; i < pair.before.phases.size(); ++i) {
            // Phases are paired by index alone. at(i) throws if after has fewer phases than
            // before, and extra phases in after are left out.
            phases.push_back({.phase = pair.before.phases[i].phase,
                              .before = pair.before.phases[i],
                              .after = pair.after.phases.at(i)});
        }
        benchmark::DoNotOptimize(before.data());
        benchmark::DoNotOptimize(after.data());
        benchmark::DoNotOptimize(phases.data());
        benchmark::ClobberMemory();
    }
    set_operations(state, pair);
}

void comparison_text(benchmark::State& state) {
    const SummaryPair& pair = pair_with(static_cast<std::size_t>(state.range(0)));
    // Compared once before the loop, so that only the writing is timed.
    const korv_analysis::ProfileComparison compared = korv_analysis::compare_profiles(pair.before, pair.after);
    for (auto _ : state) {
        // A new stream for each iteration keeps the text from piling up.
        std::ostringstream out;
        benchmark::DoNotOptimize(korv_view::write_profile_comparison(compared, out));
    }
}

}  // namespace

BENCHMARK(comparison)->Name("compare_profiles/layers")->Arg(48)->Arg(250)->Unit(benchmark::kMicrosecond);
BENCHMARK(floor_sort_operations)
    ->Name("floor_sort_operations/layers")
    ->Arg(48)
    ->Arg(250)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(floor_sort_operations_copy_phases)
    ->Name("floor_sort_operations_copy_phases/layers")
    ->Arg(48)
    ->Arg(250)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(comparison_text)->Name("write_profile_comparison/layers")->Arg(48)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
