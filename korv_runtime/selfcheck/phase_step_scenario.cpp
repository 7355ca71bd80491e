/*
 * Puts two commands for one tile into a single compute phase and checks the one profile step that
 * phase_compute_profile_step makes of them. The first command supplies the operation name, and the
 * step records how many commands it stands for.
 */
#include "scenarios.hpp"

#include "metadata_checks.hpp"

#include <korv_runtime/compute_steps.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>

namespace korv_runtime::tests {
namespace {

// The commands differ only in tile and label, so the label shows which one the grouped step was
// built from.
korv_compiler::KernelCommand gelu_command(std::uint16_t tile, std::string label) {
    return korv_compiler::KernelCommand{
        .tile = tile,
        .output = {3},
        .inputs = {{1}, {2}},
        .arguments = {64},
        .specialization = {.operation = "gelu_c16_to_a8", .shape = {64, 64}, .worker_count = 6,
                           .role = "activation", .alignment = 32},
        .metadata = {{"label", std::move(label)}, {"layer", "3"}},
    };
}

}  // namespace

void phase_profile_groups_commands_and_keeps_compact_semantics() {
    const korv_compiler::Schedule schedule{
        .layouts = {},
        .phases = {korv_compiler::Phase::Compute{
            .op = {9}, .commands = {gelu_command(7, "layer 3 GeLU"), gelu_command(7, "second command")}}},
        .allocations = {},
        .tile_count = 8,
        .peak_sram = {},
    };

    // Tile 7 is the last of the schedule's 8 tiles.
    const korv_package::ProfileStep step = phase_compute_profile_step(schedule, 7, 0, 0);

    ASSERT_EQ(step.operation, "layer 3 GeLU");
    ASSERT_EQ(step.kernel, "gelu_c16_to_a8");
    ASSERT_TRUE(has_entry(step, "active_commands", "2")) << "no metadata entry active_commands = \"2\"";
    ASSERT_TRUE(has_entry(step, "layer", "3")) << "no metadata entry layer = \"3\"";
    // The label already serves as the step's operation, so it is not repeated as metadata.
    ASSERT_FALSE(has_name(step, "label")) << "the grouped step carries a \"label\" entry";
}

}  // namespace korv_runtime::tests
