// Summarising a full board's profile report: at 1000 and 2000 samples per
// tile (the growth should stay linear), beside the floor, one pass that only
// adds up each tile's sample durations, and the text report of the summary.
//
// The board: 1472 tiles, each running exchange and compute phases in turn.
// An exchange phase records an exchange step and the synchronization after
// it; a compute phase records a labelled command and the idle time until the
// slowest tile is done. Durations vary by tile and phase; every tile's counter
// starts at its own place, so some tiles wrap. Steps carry details as real
// ones do, so that their text lies scattered over the heap.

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

using korv_package::CycleSample;
using korv_package::ProfileReport;
using korv_package::ProfileStep;
using korv_package::ProfileStepKind;

constexpr std::uint32_t tile_count = 1472;
constexpr std::size_t layers = 48;

// A small deterministic generator (splitmix64).
std::uint64_t mix(std::uint64_t x) {
    x += 0x9E3779B97F4A7C15U;
    x = (x ^ (x >> 30U)) * 0xBF58476D1CE4E5B9U;
    x = (x ^ (x >> 27U)) * 0x94D049BB133111EBU;
    return x ^ (x >> 31U);
}

ProfileStep step_of(std::size_t index, std::size_t phase, std::string operation, ProfileStepKind kind) {
    return {.local_index = static_cast<std::uint32_t>(index), .phase = static_cast<std::uint32_t>(phase), .epoch = 0,
            .operation = std::move(operation), .kind = kind, .kernel = "gemm_f32_accumulate",
            .metadata = {korv_package::profile_metadata("active", true),
                         korv_package::profile_metadata("send_bytes", 4096U),
                         korv_package::profile_metadata("next_kernel", "gemm_f32_accumulate")}};
}

ProfileReport make_report(std::size_t samples_per_tile) {
    const std::string exchange = "exchange for gemm_f32_accumulate (inner-block-3)";
    const std::string idle = "idle during gemm_f32_accumulate (inner-block-3)";
    std::vector<std::string> labels;
    labels.reserve(layers);
    for (std::size_t layer = 0; layer < layers; ++layer) {
        labels.push_back("layer " + std::to_string(layer) + " block");
    }
    ProfileReport report{.clock_hz = 1'330'000'000, .tiles = {}};
    report.tiles.reserve(tile_count);
    for (std::uint32_t tile = 0; tile < tile_count; ++tile) {
        korv_package::TileProfile profile{.physical_tile = tile, .samples = {}};
        profile.samples.reserve(samples_per_tile);
        auto counter = static_cast<std::uint32_t>(mix(tile));
        const auto add = [&](ProfileStep step, std::uint64_t cycles) {
            const std::uint32_t start = counter;
            counter += static_cast<std::uint32_t>(cycles);
            profile.samples.push_back(CycleSample{.step = std::move(step), .start_cycle = start, .end_cycle = counter});
        };
        for (std::size_t i = 0; i < samples_per_tile; ++i) {
            const std::size_t phase = i / 2;
            const std::uint64_t random = mix((std::uint64_t{tile} << 32U) | i);
            const bool exchange_phase = phase % 2 == 0;
            const bool first = i % 2 == 0;
            if (exchange_phase) {
                add(step_of(i, phase, exchange, first ? ProfileStepKind::Exchange : ProfileStepKind::Synchronization),
                    first ? 300 + random % 200 : 50 + random % 500);
            } else if (first) {
                add(step_of(i, phase, labels[(phase / 2) % layers], ProfileStepKind::Compute), 2000 + random % 4000);
            } else {
                add(step_of(i, phase, idle, ProfileStepKind::Idle), random % 100);
            }
            counter += static_cast<std::uint32_t>(random >> 60U);  // a few cycles between samples at times
        }
        report.tiles.push_back(std::move(profile));
    }
    return report;
}

const ProfileReport& report_with(std::size_t samples_per_tile) {
    static std::map<std::size_t, ProfileReport> reports;
    auto found = reports.find(samples_per_tile);
    if (found == reports.end()) {
        found = reports.emplace(samples_per_tile, make_report(samples_per_tile)).first;
    }
    return found->second;
}

void set_samples(benchmark::State& state) {
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * tile_count * state.range(0));
}

void summary(benchmark::State& state) {
    const ProfileReport& report = report_with(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        auto result = korv_view::summarize_profile(report);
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
    const korv_view::ProfileSummary summary =
        korv_view::summarize_profile(report_with(static_cast<std::size_t>(state.range(0)))).value();
    for (auto _ : state) {
        std::ostringstream out;
        benchmark::DoNotOptimize(korv_view::write_profile_summary(summary, out));
    }
}

}  // namespace

BENCHMARK(summary)->Name("summarize_profile/samples_per_tile")->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(floor_durations)
    ->Name("floor_add_durations/samples_per_tile")
    ->Arg(1000)
    ->Arg(2000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(summary_text)->Name("write_profile_summary/samples_per_tile")->Arg(1000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
