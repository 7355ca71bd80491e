// Profiling every tile of a full board: one whole-board call against one
// per-tile call per tile, the whole-board call at twice the phases, and a
// plain copy of the profiles as the floor for any builder of them.
//
// The board: 1472 tiles; phases alternate exchange and compute; each compute
// phase runs one command per tile, each exchange phase has 4 transfers per
// tile (tile t sends to t+1 .. t+4, so it also receives 4).

#include <korv_runtime/profile_steps.hpp>

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

using korv_compiler::KernelCommand;
using korv_compiler::LoweredComputeCommand;
using korv_compiler::LoweredTileProgram;
using korv_compiler::LoweredTileStep;
using korv_compiler::Phase;
using korv_compiler::Schedule;
using korv_compiler::Transfer;
using korv_runtime::ProfileGranularity;

constexpr std::uint16_t tile_count = 1472;
constexpr std::uint16_t transfers_per_tile = 4;

struct Board {
    Schedule schedule;
    std::vector<LoweredTileProgram> programs;
};

Board make_board(std::size_t phase_count) {
    Board board{.schedule = {.layouts = {}, .phases = {}, .allocations = {}, .tile_count = tile_count, .peak_sram = {}},
                .programs = {}};
    for (std::uint16_t tile = 0; tile < tile_count; ++tile) {
        board.programs.push_back(LoweredTileProgram{.tile = tile, .steps = {}});
    }
    for (std::size_t phase = 0; phase < phase_count; ++phase) {
        if (phase % 2 == 0) {
            Phase::Exchange exchange;
            for (std::uint16_t tile = 0; tile < tile_count; ++tile) {
                for (std::uint16_t k = 1; k <= transfers_per_tile; ++k) {
                    exchange.transfers.push_back(Transfer{.source_tile = tile,
                                                          .destination_tile = static_cast<std::uint16_t>((tile + k) % tile_count),
                                                          .tensor = {phase * 8 + k},
                                                          .bytes = 4096});
                }
                board.programs[tile].steps.emplace_back(
                    LoweredTileStep::Exchange{.phase = phase, .epoch = 0, .row = {0x1234, 0x5678}});
            }
            board.schedule.phases.emplace_back(std::move(exchange));
            continue;
        }
        Phase::Compute compute{.op = {phase}, .commands = {}};
        const std::string layer = std::to_string(phase / 2);
        for (std::uint16_t tile = 0; tile < tile_count; ++tile) {
            KernelCommand command{.tile = tile, .output = {phase * 8}, .inputs = {{phase * 8 + 1}, {phase * 8 + 2}},
                                  .arguments = {64},
                                  .specialization = {.operation = "gemm_f32_accumulate", .shape = {64, 64, 64},
                                                     .worker_count = 6, .role = "inner-block-3", .alignment = 32},
                                  .metadata = {{"label", "layer " + layer + " block"}, {"layer", layer}}};
            board.programs[tile].steps.emplace_back(LoweredComputeCommand{
                .op = compute.op, .phase = phase, .output = command.output, .inputs = command.inputs,
                .output_address = 0x80000, .input_addresses = {0x50000, 0x54000}, .arguments = command.arguments,
                .specialization = command.specialization, .metadata = command.metadata});
            compute.commands.push_back(std::move(command));
        }
        board.schedule.phases.emplace_back(std::move(compute));
    }
    return board;
}

const Board& board_with(std::size_t phase_count) {
    static std::map<std::size_t, Board> boards;
    auto found = boards.find(phase_count);
    if (found == boards.end()) {
        found = boards.emplace(phase_count, make_board(phase_count)).first;
    }
    return found->second;
}

ProfileGranularity granularity_of(const benchmark::State& state) {
    return state.range(1) == 0 ? ProfileGranularity::Phase : ProfileGranularity::Step;
}

using Profiles = std::vector<std::pair<std::vector<korv_package::ProfileStep>, std::vector<korv_runtime::ProfileBoundary>>>;

std::size_t step_count(const Profiles& profiles) {
    std::size_t steps = 0;
    for (const auto& profile : profiles) {
        steps += profile.first.size();
    }
    return steps;
}

// Makes the process own, and the kernel map, the memory one board's profiles
// take (see main), so that the timed runs reuse it.
void touch_profile_memory(const Board& board, ProfileGranularity granularity) {
    benchmark::DoNotOptimize(korv_runtime::board_profile_steps(board.schedule, board.programs, granularity).data());
}

// Times `build()`, which returns a whole board's profiles, and counts the
// steps. The profiles are kept until the call returns, as a runtime keeps
// them; freeing them is not timed.
template <class Build>
void time_profiles(benchmark::State& state, const Build& build) {
    std::size_t steps = 0;
    for (auto _ : state) {
        Profiles profiles = build();
        benchmark::DoNotOptimize(profiles.data());
        state.PauseTiming();
        steps += step_count(profiles);
        profiles = {};
        state.ResumeTiming();
    }
    state.counters["steps"] = benchmark::Counter(static_cast<double>(steps), benchmark::Counter::kIsRate);
}

void per_tile_calls(benchmark::State& state) {
    const Board& board = board_with(static_cast<std::size_t>(state.range(0)));
    const ProfileGranularity granularity = granularity_of(state);
    touch_profile_memory(board, granularity);
    time_profiles(state, [&] {
        Profiles profiles;
        profiles.reserve(board.programs.size());
        for (const LoweredTileProgram& program : board.programs) {
            profiles.push_back(korv_runtime::profile_steps(board.schedule, program, granularity));
        }
        return profiles;
    });
}

void whole_board_call(benchmark::State& state) {
    const Board& board = board_with(static_cast<std::size_t>(state.range(0)));
    const ProfileGranularity granularity = granularity_of(state);
    touch_profile_memory(board, granularity);
    time_profiles(state, [&] { return korv_runtime::board_profile_steps(board.schedule, board.programs, granularity); });
}

// The output alone: copying a whole board's profiles makes the same records,
// texts and lists, with the same allocations, and reads nothing of the
// schedule. No builder of these records can be faster than this.
void copy_of_profiles(benchmark::State& state) {
    const Board& board = board_with(static_cast<std::size_t>(state.range(0)));
    const ProfileGranularity granularity = granularity_of(state);
    const Profiles original = korv_runtime::board_profile_steps(board.schedule, board.programs, granularity);
    touch_profile_memory(board, granularity);
    time_profiles(state, [&] { return Profiles(original); });
}

// Arguments: phases, granularity (0 Phase, 1 Step). The per-tile loop takes
// seconds, so it runs once.
BENCHMARK(per_tile_calls)
    ->ArgNames({"phases", "step_granularity"})
    ->Args({400, 0})
    ->Args({400, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(whole_board_call)
    ->ArgNames({"phases", "step_granularity"})
    ->Args({400, 0})
    ->Args({800, 0})
    ->Args({400, 1})
    ->Args({800, 1})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);
BENCHMARK(copy_of_profiles)
    ->ArgNames({"phases", "step_granularity"})
    ->Args({400, 0})
    ->Args({400, 1})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
    // A full board's profiles take hundreds of megabytes. Freed memory stays in
    // the process, and each case touches its memory once before it is timed,
    // so that the figures measure profiling rather than the kernel handing out
    // fresh pages (slow on virtual machines, and paid by whichever run is first).
    mallopt(M_TRIM_THRESHOLD, -1);
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    board_with(400);  // the boards are built before any profile memory
    board_with(800);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
