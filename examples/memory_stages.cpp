// The memory's road: the board's program as the runtime receives it, with the
// allocator's placement of every tensor, its memory profile, the fullest tiles
// and the memory map written beside the trace.

#include "board_stages.hpp"
#include "synthetic_board.hpp"

#include <korv_exchange/topology.hpp>
#include <korv_runtime/allocator_memory_profile.hpp>
#include <korv_runtime/executable_graph.hpp>
#include <korv_view/memory_map.hpp>

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <ostream>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace korv_example {

namespace {

using korv_compiler::Allocation;
using korv_compiler::AllocationKind;
using korv_compiler::KernelCommand;
using korv_compiler::Phase;
using korv_package::Binding;
using korv_analysis::TileMemoryUse;

constexpr std::size_t to_the_end = std::numeric_limits<std::size_t>::max();
constexpr std::uint32_t kib = 1024;
constexpr std::uint32_t embedding_size = 120 * kib;
constexpr std::uint32_t activation_slot = 48 * kib;  // the largest activation
constexpr std::uint32_t staging_size = 32 * kib;     // the largest staging buffer

// Where a tile keeps its tensors, from the window's base up: on every 97th
// tile a share of the token embedding; each compute phase's weights, resident
// for the whole program; two slots that outputs take in turn; the buffer the
// exchanges stage their inputs in, one after the other.
struct TileLayout {
    bool embedding;
    std::uint32_t weight_size;
    std::uint32_t weights;
    std::uint32_t activations;
    std::uint32_t staging;

    std::uint32_t weights_of(std::size_t compute_index) const {
        return weights + weight_size * static_cast<std::uint32_t>(compute_index);
    }
};

// The weights take 160 to 352 KiB of a tile, depending on the tile, so that
// the board is unevenly full and the embedding's tiles are the fullest.
TileLayout tile_layout(std::uint16_t tile, std::size_t compute_phases) {
    const std::uint32_t budget = 160 * kib + static_cast<std::uint32_t>(tile * 37U % 9U) * 24 * kib;
    const auto weight_size =
        std::max<std::uint32_t>(64, static_cast<std::uint32_t>(budget / std::max<std::size_t>(compute_phases, 1) / 64 * 64));
    TileLayout layout{.embedding = tile % 97 == 0, .weight_size = weight_size, .weights = 0, .activations = 0, .staging = 0};
    layout.weights = korv_runtime::profile_memory_base + (layout.embedding ? embedding_size : 0);
    layout.activations = layout.weights_of(compute_phases);
    layout.staging = layout.activations + 2 * activation_slot;  // ends at most 600 KiB above the base
    return layout;
}

// Two bytes per element of the output's first two dimensions, at most a slot.
std::uint32_t activation_bytes(const KernelCommand& command) {
    const auto& shape = command.specialization.shape;
    const std::size_t elements = shape.size() < 2 ? 1 : shape[0] * shape[1];
    return static_cast<std::uint32_t>(std::min<std::size_t>(elements * 2, activation_slot));
}

korv_package::RegionSlice slice(std::uint16_t tile, std::uint32_t address, std::uint32_t size) {
    return {.tile = korv_exchange::vela_logical_to_physical(tile), .tile_address = address, .file_offset = 0, .size = size};
}

Binding binding(std::string name) { return {.name = std::move(name), .dtype = "f16", .shape = {}, .slices = {}}; }

}  // namespace

// The synthetic board's schedule with the allocator's placement of every
// tensor a tile holds. Per compute phase: its weights (named by a host-input
// binding), its output (sent by the next exchange and kept until the compute
// phase after that is over; the last one, the logits, to the end) and the
// staging buffer its input arrives in during the exchange before it (the
// first one holds the tokens).
korv_runtime::ExecutableGraph board_graph(const BoardOptions& options) {
    korv_runtime::ExecutableGraph graph{};
    graph.schedule = make_synthetic_board(options.tiles, options.phases).schedule;
    korv_compiler::Schedule& schedule = graph.schedule;
    const std::size_t compute_phases = schedule.phases.size() / 2;
    const std::size_t last_compute = 2 * compute_phases - 1;
    std::vector<TileLayout> layouts;
    layouts.reserve(options.tiles);
    Binding embedding = binding("token embedding");
    for (std::uint16_t tile = 0; tile < options.tiles; ++tile) {
        const TileLayout& layout = layouts.emplace_back(tile_layout(tile, compute_phases));
        if (layout.embedding) {
            schedule.allocations.push_back(Allocation{.tensor = {schedule.phases.size() * 16}, .tile = tile,
                                                      .address = korv_runtime::profile_memory_base,
                                                      .size = embedding_size, .live_from = 0, .live_until = to_the_end,
                                                      .kind = AllocationKind::Home{}});
            embedding.slices.push_back(slice(tile, korv_runtime::profile_memory_base, embedding_size));
        }
    }
    graph.host_inputs.push_back(std::move(embedding));
    Binding tokens = binding("tokens");
    Binding logits = binding("logits");

    for (std::size_t phase = 1; phase <= last_compute; phase += 2) {
        const auto& compute = std::get<Phase::Compute>(schedule.phases[phase]);
        const std::size_t index = phase / 2;
        const auto slot = static_cast<std::uint32_t>(index % 2);
        const std::uint32_t staged_bytes = staging_size >> (index % 3 * 2);
        Binding weights = binding("weights");
        for (const KernelCommand& command : compute.commands) {
            const TileLayout& layout = layouts[command.tile];
            schedule.allocations.push_back(Allocation{.tensor = command.inputs.at(1), .tile = command.tile,
                                                      .address = layout.weights_of(index), .size = layout.weight_size,
                                                      .live_from = 0, .live_until = to_the_end,
                                                      .kind = AllocationKind::Home{}});
            weights.slices.push_back(slice(command.tile, layout.weights_of(index), layout.weight_size));
            const Allocation& output = schedule.allocations.emplace_back(Allocation{
                .tensor = command.output, .tile = command.tile,
                .address = layout.activations + slot * activation_slot, .size = activation_bytes(command),
                .live_from = phase, .live_until = phase == last_compute ? to_the_end : phase + 3,
                .kind = AllocationKind::Home{}});
            if (phase == last_compute) {
                logits.slices.push_back(slice(command.tile, output.address, output.size));
            }
            const Allocation& input = schedule.allocations.emplace_back(Allocation{
                .tensor = command.inputs.at(0), .tile = command.tile, .address = layout.staging,
                .size = staged_bytes, .live_from = phase - 1, .live_until = phase + 1,
                .kind = AllocationKind::ExchangeStaging{.phase = phase - 1}});
            if (phase == 1) {
                tokens.slices.push_back(slice(command.tile, input.address, input.size));
            }
            if (const auto label = command.metadata.find("label"); label != command.metadata.end()) {
                weights.name = "weights of " + label->second;
            }
        }
        graph.host_inputs.push_back(std::move(weights));
    }
    graph.host_inputs.push_back(std::move(tokens));
    graph.host_outputs.push_back(std::move(logits));
    return graph;
}

namespace {

// "95.3%" of the profile's window.
std::string percent_of_window(std::uint64_t bytes) {
    char digits[32];
    const double percent = static_cast<double>(bytes) * 100 / korv_runtime::profile_memory_size;
    char* end = std::to_chars(digits, digits + sizeof digits, percent, std::chars_format::fixed, 1).ptr;
    return std::string(digits, end) + '%';
}

// The `count` tiles with the highest peak, ties to the lower logical tile.
std::vector<TileMemoryUse> fullest(std::vector<TileMemoryUse> uses, std::size_t count) {
    count = std::min(count, uses.size());
    std::ranges::partial_sort(uses, uses.begin() + static_cast<std::ptrdiff_t>(count), [](const auto& a, const auto& b) {
        return a.peak_live_bytes != b.peak_live_bytes ? a.peak_live_bytes > b.peak_live_bytes : a.logical_tile < b.logical_tile;
    });
    uses.resize(count);
    return uses;
}

void print_fullest(std::span<const TileMemoryUse> tiles, std::ostream& log) {
    log << "  fullest tiles (of a " << korv_runtime::profile_memory_size << "-byte window):\n";
    for (const TileMemoryUse& use : tiles) {
        log << "    logical " << use.logical_tile << " (physical " << use.physical_tile << "): peak "
            << use.peak_live_bytes << " bytes live (" << percent_of_window(use.peak_live_bytes) << "), "
            << use.covered_bytes << " bytes covered, " << use.regions << " regions, " << use.outside_bytes
            << " bytes outside the window\n";
    }
}

}  // namespace

korv_package::memory_profile::MemoryProfile run_memory_stages(const BoardOptions& options, std::ostream& log) {
    log << "memory:\n";
    const korv_runtime::ExecutableGraph graph = timed(log, "executable graph", [&] { return board_graph(options); });
    auto profile = timed(log, "memory profile", [&] { return korv_runtime::allocator_memory_profile(graph); });
    if (!profile) {
        throw std::runtime_error("memory profile: " + profile.error().message());
    }
    const std::vector<TileMemoryUse> uses = timed(log, "memory use", [&] { return korv_analysis::memory_use(*profile); });
    log << "  " << profile->tiles.size() << " tiles, " << graph.schedule.allocations.size() << " regions\n";
    print_fullest(fullest(uses, 5), log);

    const std::filesystem::path map_path =
        options.trace_path.parent_path() / (options.trace_path.stem().string() + "_memory.svg");
    timed(log, "memory map", [&] {
        std::ofstream out(map_path, std::ios::binary);
        if (!out) {
            throw std::runtime_error("cannot open " + map_path.string() + " for writing");
        }
        const auto written = korv_view::write_memory_map_svg(*profile, out);
        if (!written) {
            throw std::runtime_error(map_path.string() + ": " + written.error().message());
        }
    });
    log << "  wrote " << map_path.string() << " (" << std::filesystem::file_size(map_path) << " bytes)\n";
    return std::move(*profile);
}

}  // namespace korv_example
