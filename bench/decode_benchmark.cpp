// Decoding a full board's profile against the floor it cannot beat: the deep
// copy of every step into the report. Both sides build the same structure,
// reserved the same way, and both release it outside the timed region.
//
//   build/release/bin/korv_decode_benchmark --benchmark_enable_random_interleaving=true
//       --benchmark_report_aggregates_only=true

#include <korv_package/profile_report.hpp>
#include <korv_package/profile_step.hpp>
#include <korv_runtime/profile_layout.hpp>

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

using korv_package::profile_metadata;
using korv_package::ProfileStep;
using korv_package::TileProfile;
using korv_runtime::ProfileLayout;
using korv_runtime::ProfileTileLayout;

constexpr std::uint32_t board_tiles = 1472;
constexpr std::uint32_t steps_per_tile = 1000;
constexpr std::uint64_t clock_hz = 1850000000;

// A compute step shaped like the builders' output: eight metadata entries,
// some texts long enough to live on the heap.
ProfileStep board_step(std::uint32_t index) {
    const std::string kernel = "matmul_f16_64x64x64";
    return ProfileStep{
        .local_index = index,
        .phase = index * 2,
        .epoch = 0,
        .operation = kernel + " block " + std::to_string(index),
        .kind = korv_package::ProfileStepKind::Compute,
        .kernel = kernel,
        .metadata =
            {
                profile_metadata("role", "lhs_panel"),
                profile_metadata("worker_count", std::uint8_t{6}),
                profile_metadata("shape", "64x64x64"),
                profile_metadata("output_tensor", std::size_t{index}),
                profile_metadata("output_address", "0x1a400"),
                profile_metadata("input_0_tensor", std::size_t{3}),
                profile_metadata("input_0_address", "0x10000"),
                profile_metadata("scheduled_kernel", kernel),
            },
    };
}

// A full board's layout and a host result that holds exactly its counters,
// after some other output.
struct Board {
    ProfileLayout layout;
    std::vector<std::uint8_t> output;

    explicit Board(bool boundary_samples) : layout{.output_offset = 64, .tiles = {}} {
        const std::size_t tile_bytes = boundary_samples ? (steps_per_tile + 1) * 4 : steps_per_tile * 8;
        layout.tiles.reserve(board_tiles);
        for (std::uint32_t tile = 0; tile < board_tiles; ++tile) {
            ProfileTileLayout& entry = layout.tiles.emplace_back(ProfileTileLayout{
                .physical_tile = tile, .file_offset = tile * tile_bytes, .steps = {}, .boundary_samples = boundary_samples});
            entry.steps.reserve(steps_per_tile);
            for (std::uint32_t step = 0; step < steps_per_tile; ++step) {
                entry.steps.push_back(board_step(step));
            }
        }
        output.resize(layout.output_offset + board_tiles * tile_bytes);
        for (std::size_t i = 0; i < output.size(); ++i) {
            output[i] = static_cast<std::uint8_t>(i * 7);
        }
    }
};

// Built once per sample mode and kept for the whole run.
const Board& board(bool boundary_samples) {
    static const Board boundary(true);
    static const Board pairs(false);
    return boundary_samples ? boundary : pairs;
}

// The floor: every step deep-copied into the report's structure, reserved as
// decode reserves it, with no counter read.
std::vector<TileProfile> copy_steps(const ProfileLayout& layout) {
    std::vector<TileProfile> tiles;
    tiles.reserve(layout.tiles.size());
    for (const ProfileTileLayout& tile : layout.tiles) {
        TileProfile& profile = tiles.emplace_back(TileProfile{.physical_tile = tile.physical_tile, .samples = {}});
        profile.samples.reserve(tile.steps.size());
        for (const ProfileStep& step : tile.steps) {
            profile.samples.emplace_back(step, 0U, 0U);
        }
    }
    return tiles;
}

void set_counters(benchmark::State& state) {
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * board_tiles * steps_per_tile);
}

void decode(benchmark::State& state, bool boundary_samples) {
    const Board& full = board(boundary_samples);
    std::optional<korv_runtime::Result<korv_package::ProfileReport>> report;
    for (auto _ : state) {
        report.emplace(full.layout.decode(full.output, clock_hz));
        benchmark::DoNotOptimize(*report);
        state.PauseTiming();
        if (!report->has_value()) {
            state.SkipWithError(report->error().message().c_str());
        }
        report.reset();
        state.ResumeTiming();
    }
    set_counters(state);
}

void copy_steps_only(benchmark::State& state, bool boundary_samples) {
    const Board& full = board(boundary_samples);
    std::optional<std::vector<TileProfile>> tiles;
    for (auto _ : state) {
        tiles.emplace(copy_steps(full.layout));
        benchmark::DoNotOptimize(*tiles);
        state.PauseTiming();
        tiles.reset();
        state.ResumeTiming();
    }
    set_counters(state);
}

// One iteration allocates about a gigabyte, so each case runs one iteration
// per repetition; compare medians, ideally with the repetitions of all four
// cases interleaved (see the command at the top).
#define KORV_FULL_BOARD(function, mode, boundary) \
    BENCHMARK_CAPTURE(function, mode, boundary)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(9)

KORV_FULL_BOARD(decode, start_end_pairs, false);
KORV_FULL_BOARD(copy_steps_only, start_end_pairs, false);
KORV_FULL_BOARD(decode, boundary_samples, true);
KORV_FULL_BOARD(copy_steps_only, boundary_samples, true);

}  // namespace

BENCHMARK_MAIN();
