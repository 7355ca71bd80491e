/*
 * Builds the board's program phase by phase, and later scales cycle counts by the cost noted in a
 * step. A requested change is checked first; then one pass over the phases fills the schedule and
 * every tile's program together, so the two agree on phases, operations and tensors. A changed
 * cost travels as text in a compute command's metadata, and changed_cycles looks it up by the same
 * entry name in the profile step.
 */
#include "synthetic_board.hpp"

#include <korv_exchange/topology.hpp>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korv_example {

namespace {

using korv_compiler::KernelCommand;
using korv_compiler::LoweredComputeCommand;
using korv_compiler::LoweredTileStep;
using korv_compiler::Phase;
using korv_compiler::Transfer;

struct Operation {
    std::string_view name;
    std::string_view block;
    std::string_view kernel;
    std::string_view role;
    // All three extents go into the specialization; the first is also the kernel's single
    // argument.
    std::array<std::size_t, 3> shape;
    std::uint16_t idle_every;  // every n-th tile sits the phase out; 0: none does
};

// One layer, in order.
constexpr std::array<Operation, 8> layer = {{
    {"qkv projection", "attention", "gemm_f16", "inner-block-3", {64, 192, 64}, 0},
    {"attention scores", "attention", "gemm_f16", "outer-block-1", {64, 64, 64}, 0},
    {"softmax", "attention", "softmax_f16", "row", {64, 64, 1}, 4},
    {"attention output", "attention", "gemm_f16", "inner-block-3", {64, 64, 128}, 0},
    {"layer norm", "mlp", "layernorm_f16", "row", {64, 768, 1}, 2},
    {"mlp up", "mlp", "gemm_f16", "inner-block-6", {64, 256, 64}, 0},
    {"gelu", "mlp", "gelu_f16", "elementwise", {64, 256, 1}, 0},
    {"mlp down", "mlp", "gemm_f16", "inner-block-6", {64, 64, 256}, 0},
}};

// The details entry that notes a changed step's cost, in ten-thousandths of
// its usual cost: a percentage of a percentage, so that a faster operation on
// a slower tile stays exact.
constexpr std::string_view cost_entry = "cost_per_10000";
constexpr std::uint64_t usual_cost = 10'000;

// Each tile sends its results to the tiles this far ahead of it.
constexpr std::array<std::uint16_t, 3> neighbours = {1, 2, 46};

// Tensor ids: sixteen per phase, so no two phases share one.
korv_compiler::TensorId tensor(std::size_t phase, std::size_t k) {
    // k must stay below 16 to keep phases apart. Exchanges use 0 to 2 and compute phases 8 and 9:
    // in phase 3, which starts at 48, the output is tensor 56.
    return {phase * 16 + k};
}

Phase::Exchange exchange_phase(std::uint16_t tiles, std::size_t phase) {
    // The size depends on the exchange's position: 2048 bytes in phase 0, 4096 in phase 2, 8192 in
    // phase 4, then 2048 again in phase 6.
    const std::uint32_t bytes = 2048U << (phase / 2 % 3);
    Phase::Exchange exchange;
    for (std::uint16_t tile = 0; tile < tiles; ++tile) {
        for (std::size_t k = 0; k < neighbours.size(); ++k) {
            // Destinations wrap around the board's end. On a small board two distances can meet:
            // with 4 tiles, tile 3 sends to tiles 0, 1 and 1, the last two as separate tensors.
            const auto destination = static_cast<std::uint16_t>((tile + neighbours[k]) % tiles);
            // A distance that is a multiple of the tile count leads back to the sender and is
            // dropped, so a one-tile board has exchanges without transfers.
            if (destination != tile) {
                exchange.transfers.push_back(Transfer{
                    .source_tile = tile, .destination_tile = destination, .tensor = tensor(phase, k), .bytes = bytes});
            }
        }
    }
    return exchange;
}

// The logical tile that `change` slows down, if any.
std::optional<std::uint16_t> slower_logical_tile(const BoardChange& change, std::uint16_t tiles) {
    if (!change.slower_tile) {
        return std::nullopt;
    }
    const std::vector<std::uint16_t> physical = korv_exchange::Topology::vela().logical_to_physical;
    // A board uses the first `tiles` entries of the table, so a physical tile beyond them is
    // rejected even though the topology has it. The minimum keeps the search inside the table.
    const std::size_t used = std::min<std::size_t>(tiles, physical.size());
    for (std::size_t logical = 0; logical < used; ++logical) {
        if (physical[logical] == *change.slower_tile) {
            return static_cast<std::uint16_t>(logical);
        }
    }
    std::string some = "physical tile " + std::to_string(*change.slower_tile) + " is not on a board of " +
                       std::to_string(tiles) + " tiles (it uses";
    constexpr std::size_t listed = 8;
    // The message names at most eight tiles and ends in an ellipsis when more are in use.
    for (std::size_t logical = 0; logical < std::min(used, listed); ++logical) {
        some += (logical == 0 ? " " : ", ") + std::to_string(physical[logical]);
    }
    throw std::invalid_argument(some + (used > listed ? ", ...)" : ")"));
}

void check_faster_operation(const BoardChange& change, std::size_t phases) {
    // Without an operation the percentage is not checked, and make_synthetic_board does not use it
    // either.
    if (change.faster_operation.empty()) {
        return;
    }
    // The cost is computed as 100 minus this percentage in unsigned arithmetic, which would wrap
    // around for anything larger.
    if (change.faster_percent > 100) {
        throw std::invalid_argument("an operation can be at most 100 % faster");
    }
    // Visits just the compute phases this board will run, compute_index i being phase 2 * i + 1.
    // With 5 phases these are phases 1 and 3, so "softmax", the third operation, is refused.
    for (std::size_t compute_index = 0; 2 * compute_index + 1 < phases; ++compute_index) {
        const Operation& operation = layer[compute_index % layer.size()];
        if (change.faster_operation == operation.name ||
            change.faster_operation ==
                "layer " + std::to_string(compute_index / layer.size()) + " " + std::string(operation.name)) {
            return;
        }
    }
    throw std::invalid_argument("no operation \"" + change.faster_operation + "\" on the board");
}

}  // namespace

SyntheticBoard make_synthetic_board(std::uint16_t tiles, std::size_t phases, const BoardChange& change) {
    // Both checks throw before anything is built.
    check_faster_operation(change, phases);
    const std::optional<std::uint16_t> slower_tile = slower_logical_tile(change, tiles);
    SyntheticBoard board{
        .schedule = {.layouts = {}, .phases = {}, .allocations = {}, .tile_count = tiles, .peak_sram = {}},
        .programs = {}};
    board.schedule.phases.reserve(phases);
    board.programs.reserve(tiles);
    // Every tile gets its program up front, in tile order, because the phase loop below reaches
    // them by index.
    for (std::uint16_t tile = 0; tile < tiles; ++tile) {
        board.programs.push_back({.tile = tile, .steps = {}});
        board.programs.back().steps.reserve(phases);
    }
    for (std::size_t phase = 0; phase < phases; ++phase) {
        if (phase % 2 == 0) {
            board.schedule.phases.emplace_back(exchange_phase(tiles, phase));
            for (std::uint16_t tile = 0; tile < tiles; ++tile) {
                board.programs[tile].steps.emplace_back(
                    LoweredTileStep::Exchange{.phase = phase, .epoch = 0, .row = {0x00010000U | tile, 0x2000}});
            }
            continue;
        }
        // Phase 1 is compute 0 and phase 17 is compute 8, which wraps to the table's first
        // operation with layer number 1.
        const std::size_t compute_index = phase / 2;
        const Operation& operation = layer[compute_index % layer.size()];
        const std::string layer_number = std::to_string(compute_index / layer.size());
        const std::string label = "layer " + layer_number + " " + std::string(operation.name);
        const bool faster = !change.faster_operation.empty() &&
                            (change.faster_operation == operation.name || change.faster_operation == label);
        const korv_compiler::OpId op{compute_index};
        Phase::Compute compute{.op = op, .commands = {}};
        for (std::uint16_t tile = 0; tile < tiles; ++tile) {
            // The last tile of each group sits out: with idle_every 4, tiles 3, 7 and 11. It gets
            // an idle step but no command in the schedule's phase, so every program still has one
            // step per phase.
            if (operation.idle_every != 0 && tile % operation.idle_every == operation.idle_every - 1) {
                board.programs[tile].steps.emplace_back(LoweredTileStep::IdleCompute{.op = op, .phase = phase});
                continue;
            }
            KernelCommand command{
                .tile = tile,
                .output = tensor(phase, 8),
                .inputs = {tensor(phase - 1, 0), tensor(phase, 9)},
                .arguments = {static_cast<std::uint32_t>(operation.shape[0])},
                .specialization = {.operation = std::string(operation.kernel),
                                   .shape = {operation.shape.begin(), operation.shape.end()},
                                   .worker_count = 6,
                                   .role = std::string(operation.role),
                                   .alignment = 32},
                .metadata = {{"block", std::string(operation.block)}, {"label", label}, {"layer", layer_number}}};
            // Each factor is a percentage and their product is in ten-thousandths: 50 % faster on
            // a tile 20 % slower gives 50 * 120 = 6000. An empty slower_tile equals no tile, so
            // its factor stays 100.
            const std::uint64_t cost = (faster ? 100 - change.faster_percent : 100) *
                                       (slower_tile == tile ? 100 + std::uint64_t{change.slower_percent} : 100);
            // Only a differing cost is noted, so steps without an entry count as usual. Changes
            // that cancel out leave none either: 80 * 125 is 10000.
            if (cost != usual_cost) {
                command.metadata.emplace(std::string(cost_entry), std::to_string(cost));
            }
            // The tile's step takes copies of the command's fields, so it has to be built before
            // the command is moved into the phase.
            board.programs[tile].steps.emplace_back(LoweredComputeCommand{
                .op = op, .phase = phase, .output = command.output, .inputs = command.inputs,
                .output_address = 0x80000, .input_addresses = {0x50000, 0x54000}, .arguments = command.arguments,
                .specialization = command.specialization, .metadata = command.metadata});
            compute.commands.push_back(std::move(command));
        }
        board.schedule.phases.emplace_back(std::move(compute));
    }
    return board;
}

std::uint64_t changed_cycles(const korv_package::ProfileStep& step, std::uint64_t cycles) {
    const auto entry = std::ranges::find(step.metadata, cost_entry, &korv_package::ProfileMetadata::name);
    if (entry == step.metadata.end()) {
        return cycles;
    }
    // from_chars leaves its target alone when it cannot parse a number, so an unreadable entry
    // keeps the usual cost and the cycles come back unchanged.
    std::uint64_t cost = usual_cost;
    std::from_chars(entry->value.data(), entry->value.data() + entry->value.size(), cost);
    // Multiplying first keeps the precision, and the division rounds down: 1500 cycles at cost
    // 6000 become 900, and 3 cycles become 1.
    return cycles * cost / usual_cost;
}

}  // namespace korv_example
