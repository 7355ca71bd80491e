/*
 * Builds profile steps for compute work: numbers that place the step, an operation text, and an
 * ordered list of name and value entries. A lowered command becomes a Compute step directly. A
 * scheduled phase becomes either one grouped Compute step for a tile's commands, or an Idle step
 * made in two stages: a summary of the phase first, then the index, op and phase put on it. No
 * schedule is searched and no state is kept here, so the order of entries follows from the order
 * of the pushes and of the metadata map.
 */
#include "compute_step_render.hpp"

#include "step_text.hpp"
#include "text_format.hpp"

#include <korv_compiler/lowered_program.hpp>
#include <korv_runtime/compute_steps.hpp>

#include <algorithm>
#include <cstdint>
#include <utility>
#include <variant>

namespace korv_runtime {

using detail::indexed_name;
using detail::kernel_with_role;
using detail::shape_text;
using korv_compiler::KernelCommand;
using korv_compiler::LoweredComputeCommand;
using korv_compiler::Metadata;
using korv_compiler::OpId;
using korv_compiler::Phase;
using korv_package::profile_metadata;
using korv_package::ProfileMetadata;
using korv_package::ProfileStep;
using korv_package::ProfileStepKind;

namespace {

// Whether every command of the phase has `entry` with exactly its value.
bool shared_by_all(const std::vector<KernelCommand>& commands, const Metadata::value_type& entry) {
    // The first command is compared with itself too, which passes, so a phase with one command
    // shares all its entries. An empty list would also give true; the caller has ruled that out.
    return std::ranges::all_of(commands, [&](const KernelCommand& command) {
        const auto found = command.metadata.find(entry.first);
        return found != command.metadata.end() && found->second == entry.second;
    });
}

// The label when there is one, else the kernel, with its role when it has one.
std::string command_operation(const LoweredComputeCommand& command) {
    // Presence decides, not content: an empty label still names the step.
    if (const auto label = command.metadata.find("label"); label != command.metadata.end()) {
        return label->second;
    }
    const auto& key = command.specialization;
    return key.role.empty() ? key.operation : kernel_with_role(key.operation, key.role);
}

}  // namespace

ProfileStep compute_profile_step(std::size_t local_index, const LoweredComputeCommand& command) {
    const auto& key = command.specialization;
    std::vector<ProfileMetadata> metadata;
    // The shorter list bounds both index accesses below: two inputs with one address give one
    // pair.
    const std::size_t pairs = std::min(command.inputs.size(), command.input_addresses.size());
    // An exact count, so the pushes never reallocate: two pairs, one argument and two metadata
    // entries give 6 + 4 + 1 + 2 = 13.
    metadata.reserve(6 + 2 * pairs + command.arguments.size() + command.metadata.size());
    metadata.push_back(profile_metadata("role", key.role));
    metadata.push_back(profile_metadata("shape", shape_text(key.shape)));
    metadata.push_back(profile_metadata("worker_count", key.worker_count));
    metadata.push_back(profile_metadata("alignment", key.alignment));
    metadata.push_back(profile_metadata("output_tensor", command.output.value));
    metadata.push_back(profile_metadata("output_address", text::address(command.output_address)));
    // Inputs and addresses pair up position by position; an unpaired tail says nothing.
    for (std::size_t i = 0; i < pairs; ++i) {
        metadata.push_back(profile_metadata(indexed_name("input_", i, "_tensor"), command.inputs[i].value));
        metadata.push_back(profile_metadata(indexed_name("input_", i, "_address"), text::address(command.input_addresses[i])));
    }
    for (std::size_t i = 0; i < command.arguments.size(); ++i) {
        metadata.push_back(profile_metadata(indexed_name("argument_", i), command.arguments[i]));
    }
    // All of the command's own entries, "label" included, after the derived ones.
    for (const auto& [name, value] : command.metadata) {
        // A name that repeats a derived one, such as "role", is added as a second entry and
        // replaces nothing.
        metadata.push_back(profile_metadata(name, value));
    }

    // The casts keep the low 32 bits of index and phase.
    return ProfileStep{
        .local_index = static_cast<std::uint32_t>(local_index),
        .phase = static_cast<std::uint32_t>(command.phase),
        .epoch = 0,
        .operation = command_operation(command),
        .kind = ProfileStepKind::Compute,
        .kernel = key.operation,
        .metadata = std::move(metadata),
    };
}

namespace detail {

// The result points into `phase`, so the phase must outlive any use of `scheduled`.
IdleSummary summarize_idle_phase(const Phase& phase) {
    IdleSummary summary;
    summary.metadata.push_back(profile_metadata("active", "false"));
    const auto* compute = std::get_if<Phase::Compute>(&phase);
    // The null test must come first, and front() below needs at least one command.
    if (compute == nullptr || compute->commands.empty()) {
        return summary;
    }
    const KernelCommand& scheduled = compute->commands.front();
    const auto& key = scheduled.specialization;
    summary.scheduled = &scheduled;
    summary.operation = "idle during " + kernel_with_role(key.operation, key.role);
    summary.metadata.push_back(profile_metadata("scheduled_kernel", key.operation));
    summary.metadata.push_back(profile_metadata("scheduled_role", key.role));
    summary.metadata.push_back(profile_metadata("scheduled_shape", shape_text(key.shape)));
    for (const auto& entry : scheduled.metadata) {
        // Only the first command's entries are candidates. With {a=1, b=2} first and {b=2, c=3}
        // second, b alone is kept.
        if (entry.first != "label" && shared_by_all(compute->commands, entry)) {
            summary.metadata.push_back(profile_metadata(entry.first, entry.second));
        }
    }
    return summary;
}

ProfileStep render_idle_step(std::size_t local_index, OpId op, std::size_t phase, IdleSummary summary) {
    std::string operation = std::move(summary.operation);
    // The pointer is only tested here, never followed. Without a scheduled command the text comes
    // from the caller's `op`.
    if (summary.scheduled == nullptr) {
        operation = "idle compute op ";
        text::append_decimal(operation, op.value);
    }
    return ProfileStep{
        .local_index = static_cast<std::uint32_t>(local_index),
        .phase = static_cast<std::uint32_t>(phase),
        .epoch = 0,
        .operation = std::move(operation),
        .kind = ProfileStepKind::Idle,
        .kernel = {},
        .metadata = std::move(summary.metadata),
    };
}

ProfileStep render_phase_compute_step(std::size_t local_index, std::size_t phase, TileCommands commands) {
    // Read without a check, so a tile without commands must go to render_idle_step instead. The
    // step describes this one command; the others show only in the count.
    const KernelCommand& first = *commands.first;
    const auto& key = first.specialization;
    const auto label = first.metadata.find("label");
    std::vector<ProfileMetadata> metadata;
    // Cannot wrap below zero: one is taken off only when a label was found, so the size is at
    // least one.
    metadata.reserve(4 + first.metadata.size() - (label != first.metadata.end() ? 1 : 0));
    metadata.push_back(profile_metadata("role", key.role));
    metadata.push_back(profile_metadata("shape", shape_text(key.shape)));
    metadata.push_back(profile_metadata("worker_count", key.worker_count));
    metadata.push_back(profile_metadata("active_commands", commands.count));
    for (const auto& [name, value] : first.metadata) {
        if (name != "label") {
            metadata.emplace_back(name, value);
        }
    }
    // The label names the group; the role is never appended here.
    return ProfileStep{
        .local_index = static_cast<std::uint32_t>(local_index),
        .phase = static_cast<std::uint32_t>(phase),
        .epoch = 0,
        .operation = label != first.metadata.end() ? label->second : key.operation,
        .kind = ProfileStepKind::Compute,
        .kernel = key.operation,
        .metadata = std::move(metadata),
    };
}

}  // namespace detail
}  // namespace korv_runtime
