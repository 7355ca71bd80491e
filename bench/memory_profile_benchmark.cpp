// Cost of allocator_memory_profile on a full-board program and on programs two
// and four times its size (allocations, phases and bindings scaled; the board
// stays at 1472 tiles). Linear cost means about 2x per step.

#include <korv_exchange/topology.hpp>
#include <korv_runtime/allocator_memory_profile.hpp>

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>

namespace {

using korv_compiler::Allocation;
using korv_compiler::AllocationKind;
using korv_compiler::KernelCommand;
using korv_compiler::Phase;
using korv_runtime::ExecutableGraph;

// At scale 1: 64 allocations per tile (every fourth one staging), 1000 phases
// alternating exchange and compute with one command per tile, 16 bindings with
// one slice on every tile. Phase 2k is an exchange phase, 2k + 1 a compute
// phase. On each tile, compute phase k produces allocation 4k (mod the count,
// every eighth phase as a GEMM block) and reads staging allocation 4k + 3,
// whose exchange phase is 2k; binding b covers allocation 4b + 1; allocations
// 4j + 2 have no producer. So each naming rule names a quarter of the regions.
ExecutableGraph full_board_graph(std::size_t scale) {
    constexpr std::uint16_t tiles = korv_exchange::vela_tile_count;
    const std::size_t allocations_per_tile = 64 * scale;
    const std::size_t phase_count = 1000 * scale;
    const std::size_t binding_count = 16 * scale;
    const auto tensor = [&](std::size_t tile, std::size_t index) { return tile * allocations_per_tile + index; };

    ExecutableGraph graph{};
    graph.schedule.tile_count = tiles;
    graph.schedule.allocations.reserve(tiles * allocations_per_tile);
    for (std::uint16_t tile = 0; tile < tiles; ++tile) {
        for (std::size_t i = 0; i < allocations_per_tile; ++i) {
            Allocation allocation{.tensor = {tensor(tile, i)},
                                  .tile = tile,
                                  .address = static_cast<std::uint32_t>(0x4c000 + i * 0x100),
                                  .size = 0x100,
                                  .live_from = i,
                                  .live_until = i + 10,
                                  .kind = AllocationKind::Home{}};
            if (i % 4 == 3) {
                allocation.kind = AllocationKind::ExchangeStaging{.phase = 2 * (i / 4)};
            }
            graph.schedule.allocations.push_back(allocation);
        }
    }
    graph.schedule.phases.reserve(phase_count);
    for (std::size_t phase = 0; phase < phase_count; ++phase) {
        if (phase % 2 == 0) {
            graph.schedule.phases.emplace_back(Phase::Exchange{});
            continue;
        }
        const std::size_t k = phase / 2;
        const bool gemm = k % 8 == 0;
        Phase::Compute compute{.op = {k}, .commands = {}};
        compute.commands.reserve(tiles);
        for (std::uint16_t tile = 0; tile < tiles; ++tile) {
            KernelCommand command{
                .tile = tile,
                .output = {tensor(tile, (4 * k) % allocations_per_tile)},
                .inputs = {{tensor(tile, (4 * k + 3) % allocations_per_tile)}},
                .arguments = {},
                .specialization = {.operation = gemm ? "gemm_f32_accumulate" : "add_f32", .shape = {64, 64},
                                   .worker_count = 6, .role = "", .alignment = 8},
                .metadata = {{"label", "op " + std::to_string(k)}},
            };
            if (gemm) {
                command.metadata["output_block_row"] = std::to_string(tile / 46);
                command.metadata["output_block_column"] = std::to_string(tile % 46);
            }
            compute.commands.push_back(std::move(command));
        }
        graph.schedule.phases.emplace_back(std::move(compute));
    }
    graph.host_inputs.reserve(binding_count);
    for (std::size_t b = 0; b < binding_count; ++b) {
        korv_package::Binding binding{.name = "input " + std::to_string(b), .dtype = "f32", .shape = {64}, .slices = {}};
        binding.slices.reserve(tiles);
        for (std::uint16_t tile = 0; tile < tiles; ++tile) {
            binding.slices.push_back({.tile = korv_exchange::vela_logical_to_physical(tile),
                                      .tile_address = static_cast<std::uint32_t>(0x4c000 + (4 * b + 1) * 0x100),
                                      .file_offset = 0,
                                      .size = 0x100});
        }
        graph.host_inputs.push_back(std::move(binding));
    }
    return graph;
}

void allocator_memory_profile_full_board(benchmark::State& state) {
    // Built once per scale: building the graph costs more than profiling it.
    static std::size_t built_scale = 0;
    static std::unique_ptr<ExecutableGraph> graph;
    const auto scale = static_cast<std::size_t>(state.range(0));
    if (built_scale != scale) {
        graph.reset();
        graph = std::make_unique<ExecutableGraph>(full_board_graph(scale));
        built_scale = scale;
    }
    for (auto _ : state) {
        auto profile = korv_runtime::allocator_memory_profile(*graph);
        benchmark::DoNotOptimize(profile);
    }
    state.SetComplexityN(state.range(0));
    state.counters["allocations"] = static_cast<double>(graph->schedule.allocations.size());
}

BENCHMARK(allocator_memory_profile_full_board)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

}  // namespace

int main(int argc, char** argv) {
    // Freed memory stays in the process. Otherwise glibc's adaptive
    // thresholds decide, from the sizes seen so far, whether an iteration
    // faults the pages of the profile it builds back in from the kernel (about
    // 12 us a page on a VM): a cost that depends on the run rather than on the
    // builder, and that would blur the comparison between the scales.
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, std::numeric_limits<int>::max());
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
