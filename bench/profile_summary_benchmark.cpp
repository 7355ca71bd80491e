// Summarising a full board's profile report, and its phase-by-tile matrix: at
// 1000 and 2000 samples per tile (the growth should stay linear), beside the
// floor, one pass that only adds up each tile's sample durations, and the text
// report of the summary.
// The board is full_board_report.hpp's.

#include "full_board_report.hpp"

#include <korv_analysis/phase_tile_cycles.hpp>
#include <korv_view/profile_summary.hpp>

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using korv_bench::tile_count;
using korv_package::CycleSample;
using korv_package::ProfileReport;

const ProfileReport& report_with(std::size_t samples_per_tile) {
    static std::map<std::size_t, ProfileReport> reports;
    auto found = reports.find(samples_per_tile);
    if (found == reports.end()) {
        found = reports.emplace(samples_per_tile, korv_bench::make_full_board_report(samples_per_tile)).first;
    }
    return found->second;
}

void set_samples(benchmark::State& state) {
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * tile_count * state.range(0));
}

void summary(benchmark::State& state) {
    const ProfileReport& report = report_with(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        auto result = korv_analysis::summarize_profile(report);
        benchmark::DoNotOptimize(result);
    }
    set_samples(state);
}

// The summary's tally keeping every tile's cycles in every phase as well.
void matrix(benchmark::State& state) {
    const ProfileReport& report = report_with(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        auto result = korv_analysis::phase_tile_cycles(report);
        benchmark::DoNotOptimize(result);
    }
    set_samples(state);
}

// The least any summary does: read every sample's counters once and add up
// each tile's durations (end - start as 32-bit counters: one wrap at most).
void floor_durations(benchmark::State& state) {
    const ProfileReport& report = report_with(static_cast<std::size_t>(state.range(0)));
    std::vector<std::uint64_t> sums(report.tiles.size());
    for (auto _ : state) {
        for (std::size_t t = 0; t < report.tiles.size(); ++t) {
            std::uint64_t sum = 0;
            for (const CycleSample& sample : report.tiles[t].samples) {
                sum += static_cast<std::uint32_t>(sample.end_cycle - sample.start_cycle);
            }
            sums[t] = sum;
        }
        benchmark::DoNotOptimize(sums.data());
        benchmark::ClobberMemory();
    }
    set_samples(state);
}

void summary_text(benchmark::State& state) {
    const korv_analysis::ProfileSummary summary =
        korv_analysis::summarize_profile(report_with(static_cast<std::size_t>(state.range(0)))).value();
    for (auto _ : state) {
        std::ostringstream out;
        benchmark::DoNotOptimize(korv_view::write_profile_summary(summary, out));
    }
}

}  // namespace

BENCHMARK(summary)->Name("summarize_profile/samples_per_tile")->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(matrix)->Name("phase_tile_cycles/samples_per_tile")->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(floor_durations)
    ->Name("floor_add_durations/samples_per_tile")
    ->Arg(1000)
    ->Arg(2000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(summary_text)->Name("write_profile_summary/samples_per_tile")->Arg(1000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
