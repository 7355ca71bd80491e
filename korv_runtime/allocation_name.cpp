/*
 * Derives a readable label for an allocation by trying sources in a fixed order: binding names,
 * the command that writes the tensor, the command that reads it next, and finally the tensor
 * number. The find functions scan the schedule and return pointers into it, which stay usable only
 * while the schedule is alive and its commands are not moved. allocation_name does no searching:
 * it formats whatever its caller found, so callers with another way of finding commands get the
 * same wording.
 */
#include "allocation_name.hpp"

#include "text_format.hpp"

#include <korv_runtime/allocator_memory_profile.hpp>

#include <algorithm>
#include <limits>
#include <variant>

namespace korv_runtime {
namespace allocation_naming {
namespace {

using korv_compiler::Allocation;
using korv_compiler::AllocationKind;
using korv_compiler::KernelCommand;
using korv_compiler::Phase;

// The "label" entry when present, even if empty; the kernel name otherwise.
const std::string& command_label(const KernelCommand& command) {
    // The result refers to a string inside `command`, so it must not outlive it.
    const auto label = command.metadata.find("label");
    return label != command.metadata.end() ? label->second : command.specialization.operation;
}

// "GEMM accumulator block (r, c)" for a "gemm_" kernel that names its block.
std::optional<std::string> accumulator_block_name(const KernelCommand& producer) {
    // The prefix match is case-sensitive: "GEMM_f32" is named by its label or operation instead.
    if (!producer.specialization.operation.starts_with("gemm_")) {
        return std::nullopt;
    }
    const auto row = producer.metadata.find("output_block_row");
    const auto column = producer.metadata.find("output_block_column");
    // Both keys are required; with only one, the caller falls back to the command's label. The
    // values are inserted as text and never parsed.
    if (row == producer.metadata.end() || column == producer.metadata.end()) {
        return std::nullopt;
    }
    return "GEMM accumulator block (" + row->second + ", " + column->second + ")";
}

}  // namespace

std::optional<std::size_t> consumer_phase(const Allocation& allocation) {
    const auto* staging = std::get_if<AllocationKind::ExchangeStaging>(&allocation.kind);
    // P + 1 would wrap to phase 0 for the largest P.
    if (staging == nullptr || staging->phase == std::numeric_limits<std::size_t>::max()) {
        return std::nullopt;
    }
    return staging->phase + 1;
}

const KernelCommand* find_producer(const korv_compiler::Schedule& schedule, const Allocation& allocation) {
    for (const Phase& phase : schedule.phases) {
        const auto* compute = std::get_if<Phase::Compute>(&phase);
        if (compute == nullptr) {
            continue;
        }
        for (const KernelCommand& command : compute->commands) {
            // The tile must match as well, since the same tensor may be written on several tiles.
            if (command.tile == allocation.tile && command.output == allocation.tensor) {
                return &command;
            }
        }
    }
    return nullptr;
}

const KernelCommand* find_next_consumer(const korv_compiler::Schedule& schedule, const Allocation& allocation) {
    const std::optional<std::size_t> next = consumer_phase(allocation);
    // The range check has to precede the indexing below, as staging for the last phase gives an
    // index equal to the phase count.
    if (!next || *next >= schedule.phases.size()) {
        return nullptr;
    }
    const auto* compute = std::get_if<Phase::Compute>(&schedule.phases[*next]);
    if (compute == nullptr) {
        return nullptr;
    }
    for (const KernelCommand& command : compute->commands) {
        if (command.tile == allocation.tile && std::ranges::find(command.inputs, allocation.tensor) != command.inputs.end()) {
            return &command;
        }
    }
    return nullptr;
}

std::string allocation_name(const Allocation& allocation, std::span<const std::string_view> binding_names,
                            const KernelCommand* producer, const KernelCommand* next_consumer) {
    // Tests the list, not the joined text: a single empty name gives an empty label and still ends
    // the search. Repeated names are kept, so "b", "a", "b" becomes "b, a, b".
    if (!binding_names.empty()) {
        std::string joined(binding_names.front());
        for (const std::string_view name : binding_names.subspan(1)) {
            joined += ", ";
            joined += name;
        }
        return joined;
    }
    if (producer != nullptr) {
        if (std::optional<std::string> block = accumulator_block_name(*producer)) {
            // Moves the string out of the optional instead of copying it.
            return *std::move(block);
        }
        return "output of " + command_label(*producer);
    }
    if (next_consumer != nullptr) {
        return "input to " + command_label(*next_consumer);
    }
    std::string name = "tensor ";
    text::append_decimal(name, allocation.tensor.value);
    if (const auto* staging = std::get_if<AllocationKind::ExchangeStaging>(&allocation.kind)) {
        name += " staging for phase ";
        // Prints the staging allocation's own phase P, not the P + 1 in which its reader was
        // sought.
        text::append_decimal(name, staging->phase);
    } else {
        name += " home";
    }
    return name;
}

}  // namespace allocation_naming

std::string allocation_profile_name(const ExecutableGraph& graph, const korv_compiler::Allocation& allocation,
                                    std::span<const std::string_view> binding_names) {
    // Binding names outrank any command, so both schedule scans are skipped.
    if (!binding_names.empty()) {
        return allocation_naming::allocation_name(allocation, binding_names, nullptr, nullptr);
    }
    const korv_compiler::KernelCommand* producer = allocation_naming::find_producer(graph.schedule, allocation);
    // A reader is sought only without a producer, because allocation_name would ignore it
    // otherwise.
    const korv_compiler::KernelCommand* consumer =
        producer == nullptr ? allocation_naming::find_next_consumer(graph.schedule, allocation) : nullptr;
    return allocation_naming::allocation_name(allocation, binding_names, producer, consumer);
}

}  // namespace korv_runtime
