#pragma once

// One tile's program after lowering: the steps that tile executes, each tied
// to a phase of the schedule by index.

#include <korv_compiler/ids.hpp>
#include <korv_compiler/schedule.hpp>

#include <cstddef>
#include <cstdint>
#include <variant>
#include <vector>

namespace korv_compiler {

// First word of an exchange row in which the tile takes no part.
inline constexpr std::uint32_t idle_row_marker = 0x40C00000;

// A kernel command lowered to one tile, with its addresses fixed.
struct LoweredComputeCommand {
    OpId op;
    std::size_t phase;
    TensorId output;
    std::vector<TensorId> inputs;
    std::uint32_t output_address;
    std::vector<std::uint32_t> input_addresses;
    std::vector<std::uint32_t> arguments;
    SpecializationKey specialization;
    Metadata metadata;
    friend bool operator==(const LoweredComputeCommand&, const LoweredComputeCommand&) = default;
};

// The tile's part in one epoch of exchange phase `phase`.
struct LoweredExchangeStep {
    std::size_t phase;
    std::size_t epoch;
    std::vector<std::uint32_t> row;
    friend bool operator==(const LoweredExchangeStep&, const LoweredExchangeStep&) = default;
};

// The tile runs nothing during compute phase `phase`, whose operation is `op`.
struct LoweredIdleComputeStep {
    OpId op;
    std::size_t phase;
    friend bool operator==(const LoweredIdleComputeStep&, const LoweredIdleComputeStep&) = default;
};

struct LoweredTileStep : std::variant<LoweredExchangeStep, LoweredComputeCommand, LoweredIdleComputeStep> {
    using Exchange = LoweredExchangeStep;
    using Compute = LoweredComputeCommand;
    using IdleCompute = LoweredIdleComputeStep;
    using variant::variant;
};

struct LoweredTileProgram {
    std::uint16_t tile;
    std::vector<LoweredTileStep> steps;
    friend bool operator==(const LoweredTileProgram&, const LoweredTileProgram&) = default;
};

}  // namespace korv_compiler
