#include "synthetic_board.hpp"

#include <array>
#include <string>
#include <string_view>
#include <utility>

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

// Each tile sends its results to the tiles this far ahead of it.
constexpr std::array<std::uint16_t, 3> neighbours = {1, 2, 46};

// Tensor ids: sixteen per phase, so no two phases share one.
korv_compiler::TensorId tensor(std::size_t phase, std::size_t k) {
    return {phase * 16 + k};
}

Phase::Exchange exchange_phase(std::uint16_t tiles, std::size_t phase) {
    const std::uint32_t bytes = 2048U << (phase / 2 % 3);
    Phase::Exchange exchange;
    for (std::uint16_t tile = 0; tile < tiles; ++tile) {
        for (std::size_t k = 0; k < neighbours.size(); ++k) {
            const auto destination = static_cast<std::uint16_t>((tile + neighbours[k]) % tiles);
            if (destination != tile) {
                exchange.transfers.push_back(Transfer{
                    .source_tile = tile, .destination_tile = destination, .tensor = tensor(phase, k), .bytes = bytes});
            }
        }
    }
    return exchange;
}

}  // namespace

SyntheticBoard make_synthetic_board(std::uint16_t tiles, std::size_t phases) {
    SyntheticBoard board{
        .schedule = {.layouts = {}, .phases = {}, .allocations = {}, .tile_count = tiles, .peak_sram = {}},
        .programs = {}};
    board.schedule.phases.reserve(phases);
    board.programs.reserve(tiles);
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
        const std::size_t compute_index = phase / 2;
        const Operation& operation = layer[compute_index % layer.size()];
        const std::string layer_number = std::to_string(compute_index / layer.size());
        const korv_compiler::OpId op{compute_index};
        Phase::Compute compute{.op = op, .commands = {}};
        for (std::uint16_t tile = 0; tile < tiles; ++tile) {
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
                .metadata = {{"block", std::string(operation.block)},
                             {"label", "layer " + layer_number + " " + std::string(operation.name)},
                             {"layer", layer_number}}};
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

}  // namespace korv_example
